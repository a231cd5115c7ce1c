// The program's own per-user settings: the three values of config.ini, the code page that the
// text encoding "Ansi" stands for, and the start-window preference of the settings store.
//
// They are loaded once at start-up, before the application object exists, into one process-wide
// value; a missing or unreadable config.ini leaves the defaults.
//
// config.ini (in the per-user folder):
//   [DBExport] NotCreateEmptyExportFile  flag, default 0
//   [DBImport] DefaultFieldType          text, default empty (the only value ever written)
//   [DBRead]   ReadBuffer                integer, default 50; when it reads 50, [Unload] ReadBuffer
//   [General]  AnsiCodePage              Windows code page of "Ansi", default 1252
#pragma once

#include <string>

namespace dalvera {

inline constexpr const char* kRegistryRoot = "Software\\Ostrevan\\Dalvera";

struct TAppSettings {
    bool NotCreateEmptyExportFile = false;
    std::string DefaultFieldType;
    int ReadBuffer = 50;
    int AnsiCodePage = 1252;
    bool NotShowLaunch = false;
};

// The process-wide settings (defaults until LoadAppSettings runs).
TAppSettings& AppSettings();

// The path of config.ini.
std::string ConfigIniFileName();

// Reads config.ini and the launch preference into AppSettings().
void LoadAppSettings();

// Writes [DBImport] DefaultFieldType to config.ini and into AppSettings(). Raises EInOutError
// when the file cannot be written.
void SaveDefaultFieldType(const std::string& fieldType);

// Writes "NotShowLaunch" ("-1" or "0") to the settings store and into AppSettings().
void SaveNotShowLaunch(bool notShow);

// The recent-list key of a session-file setting: kRegistryRoot + "\" + listName.
std::string RecentListKey(const std::string& listName);

}  // namespace dalvera
