/*
 * Checks a session file, read as an INI file, and collects every finding instead of stopping at
 * the first one. TChecker first requires the [Load] section. It then checks each key present in
 * [Load] and [TargetDB] against the session key table: unknown names become warnings and malformed
 * values become errors. Last, it reports the keys a run needs that are missing or empty. All
 * messages go into the caller's TSessionCheckResult, which CheckSessionFile returns.
 */
#include "session/USessionCheck.h"

#include "dbf/core/UDBFTypes.h"
#include "model/UDataConvertModel.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "platform/UStrUtil.h"
#include "platform/UTextEncoding.h"
#include "session/USessionKeys.h"
#include "session/UTableDestOptions.h"
#include "textsource/ULineTextParser.h"

namespace dalvera {

namespace {

// Holds a reference to the caller's file name and to the result it fills. It therefore lives only
// for the single Run made inside CheckSessionFile.
class TChecker {
public:
    TChecker(const std::string& fileName, TSessionCheckResult& result)
        : FFileName(fileName), FFile(fileName), FResult(result) {}

    void Run(bool logonFromCommandLine) {
        // Without [Load], no other check is meaningful, so this one error is the whole result.
        if (!FFile.SectionExists(kSessionSection)) {
            FResult.Errors.push_back("session file " + FFileName +
                                     " has no [Load] section; a session file holds its keys under [Load]");
            return;
        }
        CheckSection(kSessionSection);
        // A missing [TargetDB] is not judged here; CheckRequired decides whether the command line
        // makes it unnecessary.
        if (FFile.SectionExists(kTargetDBSection)) CheckSection(kTargetDBSection);
        CheckRequired(logonFromCommandLine);
    }

private:
    void Problem(std::vector<std::string>& list, const std::string& section, const std::string& key,
                 const std::string& text) {
        // For example: session file a.ldr, [Load] UpdateKey: missing or empty; ...
        list.push_back("session file " + FFileName + ", [" + section + "] " + key + ": " + text);
    }
    void Error(const std::string& section, const std::string& key, const std::string& text) {
        Problem(FResult.Errors, section, key, text);
    }

    // The value of a key or, when it is absent, of the older key it replaced; trimmed.
    std::string Value(const char* key, const char* olderKey = nullptr) const {
        // This always reads [Load]; with an older key, the newer key is read first and the older
        // one is the fallback.
        return Trim(olderKey != nullptr ? ReadWithOlderKey(FFile, kSessionSection, key, olderKey)
                                        : ReadSessionValue(FFile, kSessionSection, key));
    }

    void CheckSection(const char* section) {
        const std::vector<std::string> known = SessionKeyNames(section);
        // Only keys written in the file are visited. An unknown name gets a warning and its value
        // is not examined.
        for (const std::string& name : FFile.ReadSection(section)) {
            const TSessionKey* key = FindSessionKey(section, name);
            if (key == nullptr) {
                Problem(FResult.Warnings, section, name, "unknown key, ignored" + DidYouMean(name, known));
                continue;
            }
            // The value is trimmed before any form check, so " 2 " checks as "2".
            CheckForm(*key, Trim(ReadSessionValue(FFile, section, name)));
        }
    }

    static std::string DidYouMean(const std::string& word, const std::vector<std::string>& names) {
        const std::string nearest = NearestName(word, names);
        // When no near name comes back, the message carries no hint.
        return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
    }

    void CheckForm(const TSessionKey& key, const std::string& value) {
        // An empty value passes every form check; the missing required keys are reported by
        // CheckRequired instead.
        if (value.empty()) return;
        // The DBF dialect is matched ignoring case, before the generic form checks, which never
        // see this key.
        if (SameText(key.Name, "DBFFormat")) {
            const std::vector<std::string>& dialects = DBFFormatNames();
            for (const std::string& d : dialects)
                if (SameText(d, value)) return;
            Error(key.Section, key.Name,
                  "\"" + value + "\" is no DBF dialect; write one of " + JoinText(dialects, ", ") +
                      DidYouMean(value, dialects));
            return;
        }
        if (SameText(key.Name, "SourceEncodingName") || SameText(key.Name, "EncodingName")) {
            // Any other name reads as the Ansi code page, which garbles UTF-8 or UTF-16 text
            // without a word; older files may rely on it, so this is a warning.
            const std::vector<std::string> names = {kEncodingAutoDetect, kEncodingAnsi, kEncodingAnsiUpper, kEncodingUtf8,
                                                    kEncodingUnicode, kEncodingUnicodeBigEndian};
            // The encoding names are compared exactly, not with SameText, so "utf-8" draws the
            // warning while "UTF-8" passes.
            for (const std::string& n : names)
                if (n == value) return;
            Problem(FResult.Warnings, key.Section, key.Name,
                    "\"" + value + "\" is no encoding name, so the file is read as Ansi; the names are Auto Detect, "
                    "Ansi, UTF-8, Unicode and Unicode Big Endian" + DidYouMean(value, names));
            return;
        }
        // This scratch value is shared by the number, flag and column checks below.
        long long number = 0;
        switch (key.Form) {
            case TSessionKeyForm::Integer:
                if (!TryStrToInt(value, number)) {
                    Error(key.Section, key.Name, "\"" + value + "\" is not a whole number");
                } else if (SameText(key.Name, "LoadType") && (number < 0 || number > 3)) {
                    Error(key.Section, key.Name,
                          value + " is none of 0 (Append), 1 (Replace), 2 (Update), 3 (Upsert)");
                }
                break;
            case TSessionKeyForm::Flag:
                // A flag accepts any whole number, so "2" passes and "yes" is an error.
                if (!TryStrToInt(value, number))
                    Error(key.Section, key.Name, "\"" + value + "\" is not a flag; write 1 for yes and 0 for no");
                break;
            case TSessionKeyForm::ColumnList:
                for (const std::string& item : SplitList(value))
                    if (!TryStrToInt(item, number) || number < 1) {
                        Error(key.Section, key.Name,
                              "\"" + item + "\" is not a column number; list 1-based column numbers joined by |");
                        // This break leaves only the item loop; the break after it leaves the
                        // switch.
                        break;
                    }
                break;
            case TSessionKeyForm::Delimiter: {
                char32_t delimiter = 0;
                // The parser decides which forms count as one delimiter character; the message
                // lists them for the user.
                if (!TryDelimiterFromText(value, delimiter))
                    Error(key.Section, key.Name,
                          "\"" + value + "\" is not one character; write the character itself, TAB or \\t for a "
                          "tab, WHITESPACE for a blank, or #n for the character of code n (#59 is ;)");
                break;
            }
            case TSessionKeyForm::FieldList: CheckFieldList(key, value); break;
            default: break;
        }
    }

    // Each entry needs at least a name, a type and a null-value text (NAME#type#format#nullif).
    void CheckFieldList(const TSessionKey& key, const std::string& value) {
        // The separator inside each entry is taken from the whole value, so every entry is split
        // the same way.
        const char separator = FieldListSeparator(value);
        size_t index = 0;
        for (const std::string& entry : SplitList(value)) {
            ++index;
            // For example, "ID#numeric" has two parts and fails; "ID#numeric#" reaches the three
            // parts the message asks for.
            if (SplitList(entry, separator).size() < 3) {
                Error(key.Section, key.Name,
                      "entry " + std::to_string(index) + " (\"" + entry +
                          "\") is not NAME#type#format#nullif (a field needs at least NAME#type#)");
                // Only the first malformed entry is reported.
                return;
            }
        }
    }

    // An Update or Upsert finds each row by its key field, which must be one of the loaded fields.
    void CheckUpdateKey() {
        long long loadType = 0;
        // Only loads 2 (Update) and 3 (Upsert) need a key. A LoadType that does not parse is
        // skipped here because CheckForm already reports it.
        if (!TryStrToInt(Value("LoadType"), loadType) || (loadType != 2 && loadType != 3)) return;
        const std::string key = Value("UpdateKey");
        if (key.empty()) {
            Error(kSessionSection, "UpdateKey",
                  "missing or empty; an Update or Upsert load (LoadType=" + std::to_string(loadType) +
                      ") finds each row by this field, for example UpdateKey=ID");
            return;
        }
        const std::string fields = Value("DestFields", "Fields");
        if (fields.empty()) return;  // reported on its own
        const char separator = FieldListSeparator(fields);
        std::vector<std::string> names;
        for (const std::string& entry : SplitList(fields)) {
            const std::vector<std::string> parts = SplitList(entry, separator);
            // Entries that split into nothing are skipped, and their names are not offered as
            // hints.
            if (parts.empty()) continue;
            names.push_back(Trim(parts.front()));
            // Field names match the key ignoring case, so UpdateKey=id finds ID#numeric##.
            if (SameText(names.back(), key)) return;
        }
        Error(kSessionSection, "UpdateKey",
              "\"" + key + "\" is none of the fields of DestFields" + DidYouMean(key, names));
    }

    void CheckRequired(bool logonFromCommandLine) {
        const std::string sourceType = Value("SourceType");
        // When both SourceType and DestType are set, TxtSet marks a folder session. Otherwise the
        // .ldm extension does, so a .ldr file with SourceType=TxtSet and DestType=Table is still
        // checked as a folder session.
        const bool folder = !sourceType.empty() && !Value("DestType").empty()
                                ? SameText(sourceType, "TxtSet")
                                : SameText(ExtractFileExt(FFileName), ".ldm");
        if (folder) {
            if (Value("DataFolder").empty())
                Error(kSessionSection, "DataFolder",
                      "missing or empty; name the folder of text files to load, for example DataFolder=incoming");
        } else if (Value("SourceFile", "DataFile").empty() && Value("SourceUrl").empty()) {
            Error(kSessionSection, "SourceFile",
                  "missing or empty; name the text file to load, for example SourceFile=orders.csv");
        }
        if (Value("DestTable", "Table").empty())
            Error(kSessionSection, "DestTable",
                  "missing or empty; name the table file in the database folder, for example DestTable=ORDERS");
        // The update key is checked before the missing-DestFields error, and it returns early when
        // the fields are empty.
        CheckUpdateKey();
        if (Value("DestFields", "Fields").empty())
            Error(kSessionSection, "DestFields",
                  "missing or empty; list the destination fields in source column order as NAME#type#format#nullif "
                  "entries joined by |, for example DestFields=ID#numeric##|NAME#varchar##");
        // When the command line gives the logon, neither the [TargetDB] section nor its Database
        // key is required.
        if (logonFromCommandLine) return;
        if (!FFile.SectionExists(kTargetDBSection)) {
            FResult.Errors.push_back("session file " + FFileName +
                                     " has no [TargetDB] section; add one with Database=FOLDER and "
                                     "DBFFormat=NAME, or give dbf_database=FOLDER and dbf_format=NAME on the "
                                     "command line");
        } else if (Trim(ReadSessionValue(FFile, kTargetDBSection, "Database")).empty()) {
            Error(kTargetDBSection, "Database",
                  "missing or empty; name the folder of DBF tables, for example Database=db, or give "
                  "dbf_database=FOLDER on the command line");
        }
    }

    // This references the caller's string rather than copying it.
    const std::string& FFileName;
    TIniFile FFile;
    TSessionCheckResult& FResult;
};

}  // namespace

TSessionCheckResult CheckSessionFile(const std::string& fileName, bool logonFromCommandLine) {
    TSessionCheckResult result;
    TChecker(fileName, result).Run(logonFromCommandLine);
    return result;
}

}  // namespace dalvera
