#include "model/UDataConvertModel.h"

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::string ReadSessionValue(const TIniFile& file, const std::string& section, const std::string& key,
                             const std::string& def) {
    if (!file.ValueExists(section, key)) return def;
    std::string value = file.ReadString(section, key);
    // Cut at a character boundary: count UTF-8 lead bytes.
    size_t chars = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
        if (chars++ == kMaxSessionValueChars) {
            value.resize(i);
            break;
        }
    }
    return value;
}

std::string ReadWithOlderKey(const TIniFile& file, const std::string& section, const std::string& key,
                             const std::string& olderKey, const std::string& def) {
    if (file.ValueExists(section, key)) return ReadSessionValue(file, section, key);
    return ReadSessionValue(file, section, olderKey, def);
}

bool FlagText(const std::string& text, bool def) {
    long long value = 0;
    return TryStrToInt(text, value) ? value != 0 : def;
}

bool ReadFlag(const TIniFile& file, const std::string& section, const std::string& key, bool def) {
    return FlagText(ReadSessionValue(file, section, key), def);
}

long long NumberText(const std::string& text) {
    long long value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

long long ReadNumber(const TIniFile& file, const std::string& section, const std::string& key, long long def) {
    if (!file.ValueExists(section, key)) return def;
    const std::string text = ReadSessionValue(file, section, key);
    return Trim(text).empty() ? def : NumberText(text);
}

std::string SessionPath(const TIniFile& file, const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find("://") != std::string::npos) return path;
    const size_t slash = file.FileName().rfind('/');
    if (slash == std::string::npos) return path;
    return file.FileName().substr(0, slash + 1) + path;
}

std::vector<std::string> SplitList(const std::string& value, char separator) {
    std::vector<std::string> items;
    if (value.empty()) return items;
    size_t start = 0;
    for (size_t pos; (pos = value.find(separator, start)) != std::string::npos; start = pos + 1)
        items.push_back(value.substr(start, pos - start));
    items.push_back(value.substr(start));
    return items;
}

std::string JoinList(const std::vector<std::string>& items, char separator) {
    return JoinText(items, std::string(1, separator));
}

}  // namespace dalvera
