// The profile (INI) file engine used by session files, config.ini and the settings store.
//
// It follows the rules of the classic Windows profile functions so that files written there and
// here read the same:
// - section and key names compare without regard to case; the first section of a name wins;
// - names and values are trimmed; a value enclosed in matching double or single quotes loses them;
// - writing an existing key replaces its line in place; a new key goes after the last non-blank
//   line of its section; a new section goes to the end of the file;
// - every line the engine does not change is written back as it was: comments, unknown keys,
//   blank lines and lines outside any section;
// - CR LF, LF and CR line ends are read, and a UTF-8 byte-order mark is skipped; the file is
//   written back with the line end and byte-order mark it had (CR LF and no mark for a new file).
// A value that would not read back as written (surrounding blanks, surrounding quotes) is written
// in double quotes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace dalvera {

class TIniFile {
public:
    TIniFile() = default;
    // Loads the file when it exists; a missing file gives an empty model with that name.
    // Raises EInOutError when the file exists but cannot be read.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }
    void SetText(std::string_view text);
    std::string Text() const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    long long ReadInteger(std::string_view section, std::string_view key, long long def) const;
    // Any whole number other than 0 is true; a missing or non-numeric value gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long long value);
    void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSections() const;                    // distinct, in file order
    std::vector<std::string> ReadSection(std::string_view section) const;  // key names
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

    void EraseSection(std::string_view section);  // every section of that name
    void DeleteKey(std::string_view section, std::string_view key);

    bool Modified() const { return FModified; }
    // Writes the model to its file atomically (temporary file, fsync, rename). Raises EInOutError.
    void UpdateFile(mode_t mode = 0644);

private:
    enum class TLineKind { Section, Key, Other };
    struct TLine {
        TLineKind kind;
        std::string raw;      // the line as read or last written
        std::string name;     // section name or key name
        std::string value;    // key value, quotes removed
    };

    // Index of the header of the first section of that name, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the key line in the section that starts at header, or npos.
    size_t FindKey(size_t header, std::string_view key) const;
    // One past the last line of the section whose header is at header.
    size_t SectionEnd(size_t header) const;

    static TLine ParseLine(std::string raw);

    std::string FFileName;
    std::vector<TLine> FLines;
    const char* FLineEnd = "\r\n";  // a literal: "\r\n", "\n" or "\r"
    bool FHasBom = false;
    bool FModified = false;
};

}  // namespace dalvera
