// Field types for a new table: from the source's inferred field types to type texts of the
// destination's DDL, in two steps.
//
// 1. TFieldKindTypeMap: a fixed table from field-type name to type text per destination kind.
//    Only the DBF kind has a table; any other kind selects nothing and maps every name to "".
// 2. The kind's database helper adjusts the texts to what the chosen dialect can hold
//    (TDBHelper::AdjustFieldTypes; for DBF AdjustDBFFieldTypes below).
//
// TTableCreateHelper runs both for the table creation: one name=type line per source column, in
// the source's order.
#pragma once

#include <string>
#include <vector>

#include "platform/UNameList.h"

namespace dalvera {

class TFieldKindTypeMap {
public:
    // Remembers the kind and selects its table: "dbf" (any case, after the kind normalisation of
    // the object factory) selects the DBF table; other kinds select none.
    void SelectKind(const std::string& kind);
    const std::string& Kind() const { return FKind; }
    // The key is the name lower-cased with every "ft" removed ("ftDateTime" -> "datetime").
    static std::string KeyOf(const std::string& fieldTypeName);
    // Empty when no table is selected. A "string" key gives the DefaultFieldType setting when it
    // is set; a key the table lacks gives the "unknown" row.
    std::string MapType(const std::string& fieldTypeName) const;

private:
    std::string FKind;
    const TNameValueList* FTable = nullptr;  // static storage
};

// The DBF dialect adjustment: for every dialect but Visual FoxPro (and "dfAuto", which creates
// Visual FoxPro tables; an empty format counts as another dialect) each value, matched
// lower-cased, becomes:
//   "varchar(255)"                    -> "char(254)"
//   containing "varchar", otherwise   -> the text after its first "var" ("varchar(40)" -> "char(40)")
//   containing "datetime"             -> "date"
//   "integer", "double" or "float"    -> "numeric"
// and is written lower-cased; other values stay exactly as they are.
void AdjustDBFFieldTypes(TNameValueList& types, const std::string& dbfFormat);
// Whether the dialect has the Visual FoxPro types (variable-length text, date-time, integer).
bool DBFFormatHasVisualFoxProTypes(const std::string& dbfFormat);

class TTableCreateHelper {
public:
    std::string SchemaName;
    std::string TableName;
    TNameValueList FieldTypesOut;  // field name -> type text, in source order
    TFieldKindTypeMap TypeMap;

    // types: one "name=TypeName" line per source field (TTableStruct::FieldTypeNames). Maps
    // every line through TypeMap for the kind, then lets the kind's helper adjust the result.
    // Both lists are logged at debug level.
    void BuildFieldTypes(const std::vector<std::string>& types, const std::string& kind);
    // Runs the kind's database helper (made through the class registry) over FieldTypesOut.
    void AdjustForKind(const std::string& kind);
};

}  // namespace dalvera
