// The description of a table to create: columns with their types and flags, and indexes.
// Boolean texts are written "-1" (true) and "0" (false) and read as false when unreadable.
#pragma once

#include <string>

#include "platform/UNameList.h"

namespace dalvera {

class TTableInfo {
public:
    std::string SchemaName;
    std::string TableName;
    TNameList Columns;                 // in table order
    TNameValueList ColumnTypes;        // column -> database type text
    TNameValueList NotNullFlags;       // column -> "-1" / "0"
    TNameValueList PrimaryKeyFlags;
    TNameValueList AutoIncrementFlags;
    TNameValueList DefaultValues;      // column -> default value text
    TNameValueList IndexColumns;       // index -> comma-separated column names
    TNameValueList IndexKinds;         // index -> "UNIQUE" / "NON_UNIQUE"

    static std::string BoolText(bool value) { return value ? "-1" : "0"; }
    // Any non-zero whole number is true; anything unreadable is false.
    static bool TextBool(const std::string& text);
};

class TFieldInfo {
public:
    std::string Name;
    std::string DataType;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    std::string DefaultValue;
};

}  // namespace dalvera
