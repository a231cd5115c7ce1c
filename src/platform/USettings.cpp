#include "platform/USettings.h"

#include "platform/UCodePage.h"
#include "platform/UIniFile.h"
#include "platform/UPaths.h"
#include "platform/USettingsStore.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

TAppSettings& AppSettings() {
    static TAppSettings settings;
    return settings;
}

std::string ConfigIniFileName() { return DalveraFolder() + "config.ini"; }

void LoadAppSettings() {
    TAppSettings& s = AppSettings();
    s = TAppSettings();
    try {
        const TIniFile ini(ConfigIniFileName());
        s.NotCreateEmptyExportFile = ini.ReadBool("DBExport", "NotCreateEmptyExportFile", false);
        s.DefaultFieldType = ini.ReadString("DBImport", "DefaultFieldType", "");
        s.ReadBuffer = static_cast<int>(ini.ReadInteger("DBRead", "ReadBuffer", 50));
        if (s.ReadBuffer == 50) s.ReadBuffer = static_cast<int>(ini.ReadInteger("Unload", "ReadBuffer", 50));
        const int codePage = static_cast<int>(ini.ReadInteger("General", "AnsiCodePage", 1252));
        // A code page that cannot be converted leaves the default rather than failing later.
        if (codePage != 1252 && TCodePage::IsSupported(codePage)) s.AnsiCodePage = codePage;
    } catch (...) {
        // An unreadable file leaves what was read so far and the defaults.
    }
    SetAnsiCodePage(s.AnsiCodePage);
    s.NotShowLaunch = TSettingsStore::ReadRegistryText(kRegistryRoot, "NotShowLaunch") == "-1";
}

void SaveDefaultFieldType(const std::string& fieldType) {
    TIniFile ini(ConfigIniFileName());
    ini.WriteString("DBImport", "DefaultFieldType", fieldType);
    ini.UpdateFile();
    AppSettings().DefaultFieldType = fieldType;
}

void SaveNotShowLaunch(bool notShow) {
    TSettingsStore::WriteRegistryText(kRegistryRoot, "NotShowLaunch", notShow ? "-1" : "0");
    AppSettings().NotShowLaunch = notShow;
}

std::string RecentListKey(const std::string& listName) { return std::string(kRegistryRoot) + "\\" + listName; }

}  // namespace dalvera
