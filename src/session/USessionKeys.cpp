/*
 * Defines the one table of session keys and the lookups over it. The table is a function-local
 * static vector, built on the first call and shared by every caller. FindSessionKey and
 * SessionKeyNames scan it in order, comparing section and name ignoring case. An entry whose last
 * field names a newer key is an older spelling of that key; both spellings are listed, so a file
 * that uses either one is recognised and its value's form is checked.
 */
#include "session/USessionKeys.h"

#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

using F = TSessionKeyForm;

}  // namespace

const std::vector<TSessionKey>& SessionKeys() {
    // A function-local static is built once, even when the first calls race, and the returned
    // reference stays valid for the rest of the program.
    static const std::vector<TSessionKey> keys = {
        // The convert type
        {kSessionSection, "ConvertType", F::Text, nullptr},
        {kSessionSection, "SourceType", F::Text, nullptr},
        {kSessionSection, "DestType", F::Text, nullptr},
        {kSessionSection, "SourceStoreType", F::Text, nullptr},
        // The folder of source files
        {kSessionSection, "DataFolder", F::Path, nullptr},
        {kSessionSection, "Recursive", F::Flag, nullptr},
        {kSessionSection, "Filter", F::Text, nullptr},
        {kSessionSection, "Ext", F::Text, "Filter"},
        {kSessionSection, "MoveFiles", F::Flag, nullptr},
        {kSessionSection, "MoveToFolder", F::Path, nullptr},
        // The source
        {kSessionSection, "Columns", F::ColumnList, nullptr},
        {kSessionSection, "SelectedColumnNames", F::NameList, nullptr},
        {kSessionSection, "MapColumns", F::Flag, nullptr},
        {kSessionSection, "SourceFile", F::Path, nullptr},
        {kSessionSection, "DataFile", F::Path, "SourceFile"},
        {kSessionSection, "SourceUrl", F::Text, nullptr},
        {kSessionSection, "SourceEncodingName", F::Text, nullptr},
        {kSessionSection, "EncodingName", F::Text, "SourceEncodingName"},
        {kSessionSection, "TxtStartRow", F::Integer, nullptr},
        {kSessionSection, "SourceDelimiter", F::Delimiter, nullptr},
        {kSessionSection, "Delimiter", F::Delimiter, "SourceDelimiter"},
        {kSessionSection, "SourceQuotedBy", F::Text, nullptr},
        {kSessionSection, "QuotedBy", F::Text, "SourceQuotedBy"},
        {kSessionSection, "SourceHeader", F::Flag, nullptr},
        {kSessionSection, "Header", F::Flag, "SourceHeader"},
        {kSessionSection, "SourceMultiLine", F::Flag, nullptr},
        {kSessionSection, "MultiLine", F::Flag, "SourceMultiLine"},
        {kSessionSection, "SourceColumnCount", F::Integer, nullptr},
        {kSessionSection, "ColumnCount", F::Integer, "SourceColumnCount"},
        // The destination
        {kSessionSection, "DestSchema", F::Text, nullptr},
        {kSessionSection, "Schema", F::Text, "DestSchema"},
        {kSessionSection, "DestTable", F::Text, nullptr},
        {kSessionSection, "Table", F::Text, "DestTable"},
        {kSessionSection, "LoadType", F::Integer, nullptr},
        {kSessionSection, "UpdateKey", F::Text, nullptr},
        {kSessionSection, "PackAfterReplace", F::Flag, nullptr},
        {kSessionSection, "SaveToSql", F::Flag, nullptr},
        {kSessionSection, "SaveToSqlFile", F::Path, nullptr},
        {kSessionSection, "SqlToSqlEncoding", F::Text, nullptr},
        {kSessionSection, "DestFields", F::FieldList, nullptr},
        {kSessionSection, "Fields", F::FieldList, "DestFields"},
        // Rows and the run
        {kSessionSection, "LoadRowsType", F::Text, nullptr},
        {kSessionSection, "LoadRows", F::Integer, nullptr},
        {kSessionSection, "SkipRows", F::Integer, nullptr},
        {kSessionSection, "ErrorsToAllow", F::Integer, nullptr},
        {kSessionSection, "LogFile", F::Path, nullptr},
        // The destination logon
        {kTargetDBSection, "SavePassword", F::Flag, nullptr},
        {kTargetDBSection, "PasswordEncrypted", F::Flag, nullptr},
        {kTargetDBSection, "Password", F::Text, nullptr},
        {kTargetDBSection, "UseUnicode", F::Flag, nullptr},
        {kTargetDBSection, "UseSSH", F::Flag, nullptr},
        {kTargetDBSection, "DBType", F::Text, nullptr},
        {kTargetDBSection, "Username", F::Text, nullptr},
        {kTargetDBSection, "Database", F::Path, nullptr},
        {kTargetDBSection, "DBFFormat", F::Text, nullptr},
        {kTargetDBSection, "FileSizeLimit", F::Integer, nullptr},
    };
    return keys;
}

// The scan is linear and returns the first match; the pointer points into the static table, so it
// never dangles.
const TSessionKey* FindSessionKey(const std::string& section, const std::string& name) {
    for (const TSessionKey& key : SessionKeys())
        if (SameText(key.Section, section) && SameText(key.Name, name)) return &key;
    return nullptr;
}

// Names come in table order and include the older spellings, so a "did you mean" hint may suggest
// an older key such as Delimiter.
std::vector<std::string> SessionKeyNames(const std::string& section) {
    std::vector<std::string> names;
    for (const TSessionKey& key : SessionKeys())
        if (SameText(key.Section, section)) names.emplace_back(key.Name);
    return names;
}

const char* SessionKeyFormText(TSessionKeyForm form) {
    // These texts describe a key's form to a reader, for example "flag (0 or 1)" for Flag.
    switch (form) {
        case F::Text: return "text";
        case F::Path: return "path";
        case F::Integer: return "whole number";
        case F::Flag: return "flag (0 or 1)";
        case F::ColumnList: return "column numbers joined by |";
        case F::NameList: return "names joined by |";
        case F::FieldList: return "field list";
        case F::Delimiter: return "delimiter";
    }
    // A value outside the named enumerators falls back to "text".
    return "text";
}

}  // namespace dalvera
