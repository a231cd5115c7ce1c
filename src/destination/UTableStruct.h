// The working description of the fields one reader produces or one writer consumes.
//
// FieldNames is the writing order: position i is value index i for the writer and the statement
// builder. Lookups by name in the lists ignore letter case; FieldTypes matches names exactly.
// A cleared structure has no names and the load type "Replace".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/UFieldTypes.h"
#include "model/UDataReader.h"
#include "platform/UNameList.h"

namespace dalvera {

class TDBObjectFactory;
class TDBDictionary;
class TDateFormatParser;

class TTableStruct {
public:
    TTableStruct();
    virtual ~TTableStruct();
    TTableStruct(const TTableStruct&) = delete;
    TTableStruct& operator=(const TTableStruct&) = delete;

    std::string DBType;                          // "Dbf" on the destination side, empty on the source
    TNameValueList DateFormats;                  // field -> date format or "auto detect"
    TNameValueList NullIfValues;                 // field -> text written as NULL
    TNameList NumericFields;                     // fields whose samples are all numbers (file outputs)
    TNameList AllFieldNames;                     // every field of the destination table, in table order
    TNameValueList FieldDBTypes;                 // field -> database type text ("varchar(254)")
    std::map<std::string, TFieldType> FieldTypes;  // exact names
    TNameList FieldNames;                        // writing order
    std::string SchemaName;
    std::string TableName;
    std::string LoadType;                        // "Append", "Replace", "Update", "Upsert"
    std::string UpdateKey;

    void Clear();
    // A different kind gets the date parser of that kind ("U" + K + "DateFormatParser"); an
    // empty kind, or one without its own parser, the generic parser.
    void SetDBType(const std::string& kind);
    TDateFormatParser& DateParser() { return *FDateParser; }
    void SetFieldNames(const std::vector<std::string>& names) { FieldNames = TNameList(names); }
    // One "name=TypeName" line per entry of FieldNames, in order. Raises when a name has no type.
    std::vector<std::string> FieldTypeNames() const;
    bool IsDateField(const std::string& name) const;
    // Some date format, lower-cased, is "auto detect".
    bool HasAutoDetectDateFormats() const;

    // Types every field from the sample rows: ftMemo for text of 256 characters or more, a date
    // type when a date format is detected (ftTimeStamp with fractions of seconds) unless it is a
    // spreadsheet serial or "yyyymm"/"yymmdd", else ftInteger, ftFloat or ftString.
    void ReadSourceSampleForFieldTypes(const TSampleRows& rows);
    // Resolves the "auto detect" date formats from the sample rows (source column i = field i).
    void ReadSourceSample(const TSampleRows& rows);
    // For file outputs: detected date formats and the fields whose samples are all numbers.
    void ReadSourceSampleForToFile(const TSampleRows& rows);

private:
    // The detected format of column i when it counts as a date column, else empty.
    std::string DateFormatOfColumn(const TSampleRows& rows, size_t i);
    void CheckColumn(const char* operation, const std::string& name, size_t i, const TSampleRows& rows) const;

    std::unique_ptr<TDateFormatParser> FDateParser;
};

// The destination side: bound to the destination database factory, whose dictionary reads the
// table's fields.
class TDBTableStruct : public TTableStruct {
public:
    void SetFactory(TDBObjectFactory* factory);
    TDBObjectFactory* Factory() const { return FFactory; }

    // Reads the field database types, names and field data types of SchemaName.TableName from
    // the destination. Catalogue and query errors propagate (a missing table fails the item).
    void FillStruct();

private:
    TDBObjectFactory* FFactory = nullptr;  // not owned
};

// Value tests shared by the statement builder and the write executors.
inline bool IsNullText(std::string_view v) { return v == "null" || v == "(null)"; }  // exactly these
bool IsEmptyNumberText(const std::string& v);  // "", "-", "--" or "N/A" in any case
bool IsEmptyDateText(const std::string& v);
bool IsVarcharWithLength(const std::string& t);  // contains "varchar", "(" and ")"

// Column tests on sample rows. Each is false without rows or when column i is beyond the first
// row; empty values and "N/A" (any case) are skipped, and a column of only skipped values is not
// a number column.
bool ColumnIsNumeric(const TSampleRows& rows, int i);  // sign, digits, optional fraction and exponent
bool ColumnIsInteger(const TSampleRows& rows, int i);  // fits 32 bits
bool ColumnIsFloat(const TSampleRows& rows, int i);    // a floating number or a 64-bit integer
bool ColumnHasLongText(const TSampleRows& rows, int i);  // some value of 256 characters or more

}  // namespace dalvera
