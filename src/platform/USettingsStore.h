// The per-user settings store: a registry of keys and text values kept in one INI file,
// ~/.config/Dalvera/registry.ini. Each key path is a section ("Software\Ostrevan\Dalvera"), each
// value a key of that section; key paths and value names compare without regard to case.
//
// Every change rewrites the whole file through a temporary file and a rename, while holding an
// exclusive lock on "registry.ini.lock" beside it, so concurrent programs never lose each other's
// changes or read half a file. The file is created with mode 0600 (it holds enciphered
// passwords). A store that cannot be read or written behaves as empty: reads give empty texts and
// writes are dropped, without any message.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dalvera {

class TSettingsStore {
public:
    // The file behind the store.
    static std::string FileName();

    // Reads the value; a missing value is created empty and reads as empty.
    static std::string ReadRegistryText(const std::string& key, const std::string& value);
    static void WriteRegistryText(const std::string& key, const std::string& value, const std::string& text);

    static bool KeyExists(const std::string& key);
    static bool ValueExists(const std::string& key, const std::string& value);
    // The values of the key, in stored order.
    static std::vector<std::pair<std::string, std::string>> Values(const std::string& key);
    // Names of the direct subkeys of key, in stored order.
    static std::vector<std::string> SubKeys(const std::string& key);
    static void DeleteValue(const std::string& key, const std::string& value);
    // Deletes the key with all its values and subkeys.
    static void DeleteKey(const std::string& key);
    // Replaces all values of the key with the given ones (one rewrite of the file).
    static void ReplaceValues(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values);
};

}  // namespace dalvera
