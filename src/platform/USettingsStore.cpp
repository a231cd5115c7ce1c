#include "platform/USettingsStore.h"

#include <functional>

#include "platform/UFileLock.h"
#include "platform/UIniFile.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::string TSettingsStore::FileName() { return DalveraFolder() + "registry.ini"; }

namespace {

// Runs action on the loaded store under the lock; writes the file back when the action changed
// it. Any failure leaves the store as it was and is not reported.
template <class T>
T WithStore(bool write, T fallback, const std::function<T(TIniFile&)>& action) {
    try {
        const std::string file = TSettingsStore::FileName();
        TLockFile lock(file + ".lock", write ? TLockKind::Exclusive : TLockKind::Shared, true);
        if (!lock.Locked()) return fallback;
        TIniFile ini(file);
        T result = action(ini);
        if (ini.Modified()) ini.UpdateFile(0600);
        return result;
    } catch (...) {
        return fallback;
    }
}

}  // namespace

std::string TSettingsStore::ReadRegistryText(const std::string& key, const std::string& value) {
    return WithStore<std::string>(true, {}, [&](TIniFile& ini) {
        if (!ini.ValueExists(key, value)) ini.WriteString(key, value, "");
        return ini.ReadString(key, value);
    });
}

void TSettingsStore::WriteRegistryText(const std::string& key, const std::string& value, const std::string& text) {
    WithStore<bool>(true, false, [&](TIniFile& ini) {
        if (!ini.ValueExists(key, value) || ini.ReadString(key, value) != text) ini.WriteString(key, value, text);
        return true;
    });
}

bool TSettingsStore::KeyExists(const std::string& key) {
    return WithStore<bool>(false, false, [&](TIniFile& ini) { return ini.SectionExists(key); });
}

bool TSettingsStore::ValueExists(const std::string& key, const std::string& value) {
    return WithStore<bool>(false, false, [&](TIniFile& ini) { return ini.ValueExists(key, value); });
}

std::vector<std::pair<std::string, std::string>> TSettingsStore::Values(const std::string& key) {
    using TValues = std::vector<std::pair<std::string, std::string>>;
    return WithStore<TValues>(false, {}, [&](TIniFile& ini) { return ini.ReadSectionValues(key); });
}

std::vector<std::string> TSettingsStore::SubKeys(const std::string& key) {
    return WithStore<std::vector<std::string>>(false, {}, [&](TIniFile& ini) {
        std::vector<std::string> names;
        const std::string prefix = key + "\\";
        for (const std::string& section : ini.ReadSections()) {
            if (!StartsText(prefix, section) || section.size() == prefix.size()) continue;
            std::string rest = section.substr(prefix.size());
            rest = rest.substr(0, rest.find('\\'));
            bool seen = false;
            for (const std::string& n : names) seen = seen || SameText(n, rest);
            if (!seen) names.push_back(rest);
        }
        return names;
    });
}

void TSettingsStore::DeleteValue(const std::string& key, const std::string& value) {
    WithStore<bool>(true, false, [&](TIniFile& ini) {
        ini.DeleteKey(key, value);
        return true;
    });
}

void TSettingsStore::DeleteKey(const std::string& key) {
    WithStore<bool>(true, false, [&](TIniFile& ini) {
        const std::string prefix = key + "\\";
        for (const std::string& section : ini.ReadSections())
            if (SameText(section, key) || StartsText(prefix, section)) ini.EraseSection(section);
        return true;
    });
}

void TSettingsStore::ReplaceValues(const std::string& key,
                                   const std::vector<std::pair<std::string, std::string>>& values) {
    WithStore<bool>(true, false, [&](TIniFile& ini) {
        if (ini.ReadSectionValues(key) == values) return true;
        for (const std::string& name : ini.ReadSection(key)) ini.DeleteKey(key, name);
        for (const auto& [name, text] : values) ini.WriteString(key, name, text);
        return true;
    });
}

}  // namespace dalvera
