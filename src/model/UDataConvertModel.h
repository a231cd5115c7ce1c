// The base of every option object of a session, and the key readers they share.
//
// A model writes its keys into one section of the session file and reads them back from it.
// Reading follows the session-file rules: a value is cut to 307200 characters; a key that was
// renamed is read under its older name only when the current key is absent from the file (an
// empty, false or 0 current value still counts as given).
#pragma once

#include <string>
#include <vector>

#include "platform/UIniFile.h"
#include "platform/URttiUtil.h"

namespace dalvera {

class TDataConvertModel : public TObject {
public:
    virtual void SaveToFile(TIniFile& file, const std::string& section) const = 0;
    virtual void LoadFromFile(const TIniFile& file, const std::string& section) = 0;
    virtual bool Equals(const TDataConvertModel& other) const = 0;
    virtual void AfterLoad() {}
    virtual std::string Description() const { return "DataConvertModel class " + ClassName(); }
};

inline constexpr size_t kMaxSessionValueChars = 307200;

// The value of key (cut to 307200 characters), or def when the key is absent.
std::string ReadSessionValue(const TIniFile& file, const std::string& section, const std::string& key,
                             const std::string& def = {});
// The value of key when present, else of olderKey when present, else def.
std::string ReadWithOlderKey(const TIniFile& file, const std::string& section, const std::string& key,
                             const std::string& olderKey, const std::string& def = {});
// Any non-zero whole number is true; a missing or unreadable value gives def.
bool ReadFlag(const TIniFile& file, const std::string& section, const std::string& key, bool def = false);
bool FlagText(const std::string& text, bool def);
// A whole number; a missing value gives def, a value that is not a number raises EConvertError.
long long ReadNumber(const TIniFile& file, const std::string& section, const std::string& key, long long def);
long long NumberText(const std::string& text);  // raises "'x' is not a valid integer value"

// A path read from a session file: a relative path names a place beside the session file (its
// folder is put in front), so that a folder of sessions and data can be moved as a whole.
// Empty texts, absolute paths and web addresses stay as they are.
std::string SessionPath(const TIniFile& file, const std::string& path);

// Items joined by "|" (no escape). An empty value is an empty list; empty items are kept.
std::vector<std::string> SplitList(const std::string& value, char separator = '|');
std::string JoinList(const std::vector<std::string>& items, char separator = '|');

}  // namespace dalvera
