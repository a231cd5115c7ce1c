#include "session/USessionKeys.h"

#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

using F = TSessionKeyForm;
using K = TSessionKind;

}  // namespace

const std::vector<TSessionKey>& SessionKeys() {
    static const std::vector<TSessionKey> keys = {
        // The convert type
        {kSessionSection, "ConvertType", F::Text, "", K::Any, nullptr},
        {kSessionSection, "SourceType", F::Text, "", K::Any, nullptr},
        {kSessionSection, "DestType", F::Text, "", K::Any, nullptr},
        {kSessionSection, "SourceStoreType", F::Text, "", K::Any, nullptr},
        // The folder of source files
        {kSessionSection, "DataFolder", F::Path, "", K::Folder, nullptr},
        {kSessionSection, "Recursive", F::Flag, "0", K::Folder, nullptr},
        {kSessionSection, "Filter", F::Text, "*.*", K::Folder, nullptr},
        {kSessionSection, "Ext", F::Text, "", K::Folder, "Filter"},
        {kSessionSection, "MoveFiles", F::Flag, "0", K::Folder, nullptr},
        {kSessionSection, "MoveToFolder", F::Path, "", K::Folder, nullptr},
        // The source
        {kSessionSection, "Columns", F::ColumnList, "", K::Any, nullptr},
        {kSessionSection, "SelectedColumnNames", F::NameList, "", K::Any, nullptr},
        {kSessionSection, "MapColumns", F::Flag, "0", K::Any, nullptr},
        {kSessionSection, "SourceFile", F::Path, "", K::File, nullptr},
        {kSessionSection, "DataFile", F::Path, "", K::File, "SourceFile"},
        {kSessionSection, "SourceUrl", F::Text, "", K::File, nullptr},
        {kSessionSection, "SourceEncodingName", F::Text, "Auto Detect", K::Any, nullptr},
        {kSessionSection, "EncodingName", F::Text, "Auto Detect", K::Any, "SourceEncodingName"},
        {kSessionSection, "TxtStartRow", F::Integer, "1", K::Any, nullptr},
        {kSessionSection, "SourceDelimiter", F::Delimiter, "", K::Any, nullptr},
        {kSessionSection, "Delimiter", F::Delimiter, "", K::Any, "SourceDelimiter"},
        {kSessionSection, "SourceQuotedBy", F::Text, "", K::Any, nullptr},
        {kSessionSection, "QuotedBy", F::Text, "", K::Any, "SourceQuotedBy"},
        {kSessionSection, "SourceHeader", F::Flag, "0", K::Any, nullptr},
        {kSessionSection, "Header", F::Flag, "0", K::Any, "SourceHeader"},
        {kSessionSection, "SourceMultiLine", F::Flag, "0", K::Any, nullptr},
        {kSessionSection, "MultiLine", F::Flag, "0", K::Any, "SourceMultiLine"},
        {kSessionSection, "SourceColumnCount", F::Integer, "0", K::Any, nullptr},
        {kSessionSection, "ColumnCount", F::Integer, "0", K::Any, "SourceColumnCount"},
        // The destination
        {kSessionSection, "DestSchema", F::Text, "", K::Any, nullptr},
        {kSessionSection, "Schema", F::Text, "", K::Any, "DestSchema"},
        {kSessionSection, "DestTable", F::Text, "", K::Any, nullptr},
        {kSessionSection, "Table", F::Text, "", K::Any, "DestTable"},
        {kSessionSection, "LoadType", F::Integer, "0", K::Any, nullptr},
        {kSessionSection, "UpdateKey", F::Text, "", K::Any, nullptr},
        {kSessionSection, "SaveToSql", F::Flag, "0", K::Any, nullptr},
        {kSessionSection, "SaveToSqlFile", F::Path, "", K::Any, nullptr},
        {kSessionSection, "SqlToSqlEncoding", F::Text, "", K::Any, nullptr},
        {kSessionSection, "DestFields", F::FieldList, "", K::Any, nullptr},
        {kSessionSection, "Fields", F::FieldList, "", K::Any, "DestFields"},
        // Rows and the run
        {kSessionSection, "LoadRowsType", F::Text, "", K::Any, nullptr},
        {kSessionSection, "LoadRows", F::Integer, "0", K::Any, nullptr},
        {kSessionSection, "SkipRows", F::Integer, "0", K::Any, nullptr},
        {kSessionSection, "ErrorsToAllow", F::Integer, "50", K::Any, nullptr},
        {kSessionSection, "LogFile", F::Path, "", K::Any, nullptr},
        // The destination logon
        {kTargetDBSection, "SavePassword", F::Flag, "0", K::Any, nullptr},
        {kTargetDBSection, "PasswordEncrypted", F::Flag, "0", K::Any, nullptr},
        {kTargetDBSection, "Password", F::Text, "", K::Any, nullptr},
        {kTargetDBSection, "UseUnicode", F::Flag, "0", K::Any, nullptr},
        {kTargetDBSection, "UseSSH", F::Flag, "0", K::Any, nullptr},
        {kTargetDBSection, "DBType", F::Text, "DBF", K::Any, nullptr},
        {kTargetDBSection, "Username", F::Text, "", K::Any, nullptr},
        {kTargetDBSection, "Database", F::Path, "", K::Any, nullptr},
        {kTargetDBSection, "DBFFormat", F::Text, "dfdBaseVII", K::Any, nullptr},
    };
    return keys;
}

const TSessionKey* FindSessionKey(const std::string& section, const std::string& name) {
    for (const TSessionKey& key : SessionKeys())
        if (SameText(key.Section, section) && SameText(key.Name, name)) return &key;
    return nullptr;
}

std::vector<std::string> SessionKeyNames(const std::string& section) {
    std::vector<std::string> names;
    for (const TSessionKey& key : SessionKeys())
        if (SameText(key.Section, section)) names.emplace_back(key.Name);
    return names;
}

const char* SessionKeyFormText(TSessionKeyForm form) {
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
    return "text";
}

}  // namespace dalvera
