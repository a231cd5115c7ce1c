#include "platform/UIniFile.h"

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

static constexpr size_t npos = static_cast<size_t>(-1);

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
    if (FileExists(FFileName)) SetText(ReadFileText(FFileName));
}

TIniFile::TLine TIniFile::ParseLine(std::string raw) {
    TLine line{TLineKind::Other, std::move(raw), {}, {}};
    const std::string t = Trim(line.raw);
    if (t.empty() || t[0] == ';') return line;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        line.kind = TLineKind::Section;
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return line;
    line.kind = TLineKind::Key;
    line.name = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    line.value = std::move(value);
    return line;
}

void TIniFile::SetText(std::string_view text) {
    FLines.clear();
    FHasBom = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
    if (FHasBom) text.remove_prefix(3);
    FLineEnd = "\r\n";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') { FLineEnd = "\n"; break; }
        if (text[i] == '\r') {
            FLineEnd = (i + 1 < text.size() && text[i + 1] == '\n') ? "\r\n" : "\r";
            break;
        }
    }
    for (std::string& raw : SplitLines(text)) FLines.push_back(ParseLine(std::move(raw)));
    FModified = false;
}

std::string TIniFile::Text() const {
    std::string out;
    if (FHasBom) out += "\xEF\xBB\xBF";
    for (const TLine& line : FLines) {
        out += line.raw;
        out += FLineEnd;
    }
    return out;
}

size_t TIniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].kind == TLineKind::Section && SameText(FLines[i].name, section)) return i;
    return npos;
}

size_t TIniFile::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < FLines.size() && FLines[i].kind != TLineKind::Section) ++i;
    return i;
}

size_t TIniFile::FindKey(size_t header, std::string_view key) const {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (FLines[i].kind == TLineKind::Key && SameText(FLines[i].name, key)) return i;
    return npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const size_t header = FindSection(section);
    if (header == npos) return std::string(def);
    const size_t line = FindKey(header, key);
    return line == npos ? std::string(def) : FLines[line].value;
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key, long long def) const {
    long long value;
    return TryStrToInt(ReadString(section, key), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// a + b + c, built by appending (the operator+ chain trips a false -Wrestrict in GCC 12).
static std::string Join3(std::string_view a, std::string_view b, std::string_view c) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}

// The text to write after "key=" so that reading it gives back value.
static std::string StoredValue(std::string_view value) {
    const bool blankEdges = !value.empty() && (static_cast<unsigned char>(value.front()) <= ' ' ||
                                               static_cast<unsigned char>(value.back()) <= ' ');
    const bool quoteEdges = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                            value.back() == value.front();
    if (blankEdges || quoteEdges) return Join3("\"", value, "\"");
    return std::string(value);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    FModified = true;
    const std::string stored = StoredValue(value);
    size_t header = FindSection(section);
    if (header == npos) {
        FLines.push_back(ParseLine(Join3("[", section, "]")));
        FLines.push_back(ParseLine(Join3(key, "=", stored)));
        return;
    }
    const size_t line = FindKey(header, key);
    if (line != npos) {
        FLines[line] = ParseLine(Join3(FLines[line].name, "=", stored));
        return;
    }
    size_t insertAt = SectionEnd(header);
    while (insertAt > header + 1 && Trim(FLines[insertAt - 1].raw).empty()) --insertAt;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  ParseLine(Join3(key, "=", stored)));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    return header != npos && FindKey(header, key) != npos;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const TLine& line : FLines) {
        if (line.kind != TLineKind::Section) continue;
        bool seen = false;
        for (const std::string& n : names) seen = seen || SameText(n, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    for (auto& [name, value] : ReadSectionValues(section)) keys.push_back(name);
    return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> values;
    const size_t header = FindSection(section);
    if (header == npos) return values;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (FLines[i].kind == TLineKind::Key) values.emplace_back(FLines[i].name, FLines[i].value);
    return values;
}

void TIniFile::EraseSection(std::string_view section) {
    for (size_t header; (header = FindSection(section)) != npos;) {
        FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header),
                     FLines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
        FModified = true;
    }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    const size_t header = FindSection(section);
    if (header == npos) return;
    const size_t line = FindKey(header, key);
    if (line == npos) return;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(line));
    FModified = true;
}

void TIniFile::UpdateFile(mode_t mode) {
    WriteFileAtomic(FFileName, Text(), mode);
    FModified = false;
}

}  // namespace dalvera
