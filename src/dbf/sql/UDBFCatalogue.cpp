/*
 * Builds metadata rows for the Tables, Columns, Indexes and IndexColumns kinds from the database's
 * tables, and answers Constraints with no rows. Rows filters by name restrictions, compared
 * ignoring case. It rescans the folder only for table listings and acquires each matching table's
 * data to describe its columns or, through IndexRows, its index tags. IndexRows opens a closed
 * table's handler only long enough to read its index file.
 */
#include "dbf/sql/UDBFCatalogue.h"

#include <vector>

#include "dataaccess/UUniMetaData.h"
#include "dbf/sql/UDBFDatabase.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// The field's type as CREATE TABLE writes it (the type words of the DDL), so that a table's
// description reads like the statement that would make it.
std::string DBFTypeText(char type, std::uint32_t length, unsigned decimals, TDBFFormat format, std::uint8_t flags) {
    // For example, 'N' with length 10 and 2 decimals gives numeric(10,2), and an unknown type
    // letter comes back as that letter alone.
    const std::string n = std::to_string(length);
    const std::string d = std::to_string(decimals);
    switch (type) {
        case 'C': return "char(" + n + ")";
        case 'N': return "numeric(" + n + "," + d + ")";
        case 'F': return "float(" + n + "," + d + ")";
        case 'D': return "date";
        case 'L': return "logical";
        case 'M': return "memo";
        case 'G': return "general";
        // 'B' reads as double in Visual FoxPro tables and as binary in all other formats.
        case 'B': return format == TDBFFormat::dfVisualFoxPro ? "double" : "binary";
        // Both bits 0x04 and 0x08 must be set: flags 0x0C give autoinc, while 0x04 alone gives
        // integer.
        case 'I': return (flags & 0x0C) == 0x0C ? "autoinc" : "integer";  // Visual FoxPro's autoincrement flags
        case '+': return "autoinc";
        case 'O': return "double";
        case '@': return "timestamp";
        case 'T': return "datetime";
        case 'Y': return "currency";
        case 'V': return "varchar(" + n + ")";
        case 'Q': return "varbinary(" + n + ")";
        case 'W': return "blob";
        default: return std::string(1, type);
    }
}

}  // namespace

void TDBFCatalogue::IndexRows(TDBFData& data, const std::string& tableName, bool columns, const std::string& indexName,
                              TDAMetaRows& rows) {
    // The production index is read when the table opens; a table opened only for this is closed
    // again afterwards.
    const std::string& folder = FDatabase.Folder();
    TDBFDBase& h = data.Handler();
    const bool wasOpen = h.IsOpen();
    if (!wasOpen) h.Open(true, false);
    // The guard closes the handler on every exit, including the early return for a table without
    // an index file and any exception while the tags are read.
    struct TCloseAfter {
        TDBFDBase& handler;
        bool close;
        ~TCloseAfter() {
            if (close) handler.Close();
        }
    } closeAfter{h, !wasOpen};
    const TDBFIndexFile* file = h.IndexFile();
    if (!file) return;
    for (int t = 0; t < file->TagCount(); ++t) {
        const TDBFIndexTagInfo& tag = file->Tag(t);
        // An empty INDEX_NAME restriction keeps every tag.
        if (!indexName.empty() && !SameText(indexName, tag.name)) continue;
        TDAMetaRow row{{"TABLE_CATALOG", TDAValue::Text(folder)}, {"TABLE_NAME", TDAValue::Text(tableName)},
                       {"INDEX_CATALOG", TDAValue::Text(folder)}, {"INDEX_NAME", TDAValue::Text(tag.name)}};
        // The Indexes kind gives one row per tag with UNIQUE as 0 or 1; IndexColumns gives the
        // column, its position and the sort order instead.
        if (!columns) {
            row["UNIQUE"] = TDAValue::Int(tag.unique ? 1 : 0);
        } else {
            // A key that is one field names that column; any other expression names none.
            const int fieldNo = h.GetFieldNo(Trim(tag.expression));
            std::string column;
            // The field is mapped back to a column name; if several columns share the field, the
            // last one wins.
            for (int c = 0; fieldNo >= 0 && c < data.ColumnCount(); ++c)
                if (data.FieldNo(c) == fieldNo) column = data.ColumnName(c);
            row["COLUMN_NAME"] = TDAValue::Text(column);
            row["COLUMN_POSITION"] = column.empty() ? TDAValue::Null() : TDAValue::Int(fieldNo);
            row["SORT_ORDER"] = TDAValue::Text(tag.descending ? "DESC" : "ASC");
        }
        rows.push_back(std::move(row));
    }
}

TDAMetaRows TDBFCatalogue::Rows(const std::string& kind, const TDAOptions& restrictions) {
    // A missing restriction reads as empty, which means no filter.
    auto restriction = [&](const char* column) {
        auto it = restrictions.find(column);
        return it == restrictions.end() ? std::string() : it->second;
    };
    const std::string table = restriction("TABLE_NAME");
    TDAMetaRows rows;
    const bool tables = SameText(kind, "Tables"), columns = SameText(kind, "Columns");
    const bool indexes = SameText(kind, "Indexes") || SameText(kind, "IndexColumns");
    if (SameText(kind, "Constraints")) {
        // Constraints still requires TABLE_NAME, but these tables yield no constraint rows.
        if (table.empty()) throw EDalveraError("TABLE_NAME restriction must be set");
        return rows;
    }
    if (!tables && !columns && !indexes) throw EDalveraError("Unsupported metadata kind");
    const std::string& folder = FDatabase.Folder();
    // Only table listings rescan; the other kinds use the names already known.
    if (tables) FDatabase.Rescan();  // a listing shows what the folder holds now
    const std::vector<std::string> names = FDatabase.TableNames();
    // i indexes names, so AcquireAt(i) fetches the table of the same name.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!table.empty() && !SameText(name, table)) continue;
        if (tables) {
            rows.push_back({{"TABLE_CATALOG", TDAValue::Text(folder)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                            {"TABLE_NAME", TDAValue::Text(name)}, {"TABLE_TYPE", TDAValue::Text("TABLE")}});
            // Tables rows need no table data, so the table is never acquired for them.
            continue;
        }
        TDBFData& data = FDatabase.AcquireAt(i);
        if (indexes) {
            IndexRows(data, name, SameText(kind, "IndexColumns"), restriction("INDEX_NAME"), rows);
            continue;
        }
        const std::string column = restriction("COLUMN_NAME");
        for (int c = 0; c < data.ColumnCount(); ++c) {
            if (!column.empty() && !SameText(column, data.ColumnName(c))) continue;
            const TDBFFieldDesc d = data.Handler().DescribeField(data.FieldNo(c));
            std::string typeName;
            long long length, scale;
            // The declared type is split into name, length and scale; only the name is used here.
            SplitDeclaredType(data.DeclaredType(c), typeName, length, scale);
            TDAMetaRow row{{"TABLE_CATALOG", TDAValue::Text(folder)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                           {"TABLE_NAME", TDAValue::Text(name)}, {"COLUMN_NAME", TDAValue::Text(data.ColumnName(c))},
                           {"POSITION", TDAValue::Int(data.FieldNo(c) + 1)}, {"DATA_TYPE", TDAValue::Text(typeName)},
                           {"NULLABLE", TDAValue::Int(d.required ? 0 : 1)}};
            // Decimals above 0 switch the row to precision and scale: numeric(10,2) gives
            // DATA_PRECISION 10, DATA_SCALE 2 and a null DATA_LENGTH, while numeric(10,0) gives
            // DATA_LENGTH 10.
            const bool hasScale = d.decimals > 0;
            const char type = data.Handler().GetFieldType(data.FieldNo(c));
            // Only character, varchar, varbinary and scale-less numeric or float fields report a
            // length; dates, memos and the other types get null.
            const bool carriesLength = type == 'C' || type == 'V' || type == 'Q' || ((type == 'N' || type == 'F') && !hasScale);
            row["DATA_LENGTH"] = carriesLength ? TDAValue::Int(d.length) : TDAValue::Null();
            row["DATA_PRECISION"] = hasScale ? TDAValue::Int(d.length) : TDAValue::Null();
            row["DATA_SCALE"] = hasScale ? TDAValue::Int(d.decimals) : TDAValue::Null();
            // A field without a stored default reports null rather than an empty string.
            row["DEFAULT_VALUE"] = d.defaultValue ? TDAValue::Text(*d.defaultValue) : TDAValue::Null();
            row["DBF_TYPE"] = TDAValue::Text(DBFTypeText(type, d.length, d.decimals, data.Handler().Format(),
                                                         data.Handler().GetFieldFlags(data.FieldNo(c))));
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace dalvera
