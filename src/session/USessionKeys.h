// Every key the session loader reads, with its section and the form of its value.
//
// The table is the one list of what a session file may hold: the loader's validation warns about
// keys that are not in it and checks the form of the values that are, and the reference
// documentation is tested against it. A key added to a loader must be added here too.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

enum class TSessionKeyForm {
    Text,        // any text
    Path,        // a file or folder; a relative path names a place beside the session file
    Integer,     // a whole number
    Flag,        // a whole number: 0 is false, any other number true
    ColumnList,  // 1-based column numbers joined by "|"
    NameList,    // texts joined by "|"
    FieldList,   // "DestFields": NAME#type#format#nullif entries joined by "|"
    Delimiter,   // one character, or TAB, \t, #n (a character code) or WHITESPACE
};

struct TSessionKey {
    const char* Section;  // "Load" or "TargetDB"
    const char* Name;
    TSessionKeyForm Form;
    const char* NewerName;  // for a key of older files: the key that replaced it; else nullptr
};

inline constexpr const char* kSessionSection = "Load";
inline constexpr const char* kTargetDBSection = "TargetDB";

const std::vector<TSessionKey>& SessionKeys();

// The key of that section and name (ignoring case), or nullptr.
const TSessionKey* FindSessionKey(const std::string& section, const std::string& name);

// The names of the keys of a section, for "did you mean" hints.
std::vector<std::string> SessionKeyNames(const std::string& section);

const char* SessionKeyFormText(TSessionKeyForm form);

}  // namespace dalvera
