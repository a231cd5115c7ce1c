// TDBFCatalogue: what the folder holds, as the metadata rows a dictionary reads: its tables, their
// columns (with declared type, length, precision, scale, nullability and default) and the tags of
// their production indexes. Tables are declared to SQLite when their columns or indexes are asked
// for (TDBFDatabase::AcquireAt).
//
// Kinds: "Tables", "Columns", "Indexes", "IndexColumns" and "Constraints" (always empty; it needs
// the TABLE_NAME restriction). Restrictions: TABLE_NAME, COLUMN_NAME (Columns), INDEX_NAME
// (Indexes, IndexColumns), compared ignoring case. Errors: "TABLE_NAME restriction must be set",
// "Unsupported metadata kind" and the handler's own.
#pragma once

#include <string>

#include "dataaccess/UDAProvider.h"

namespace dalvera {

class TDBFData;
class TDBFDatabase;

class TDBFCatalogue {
public:
    explicit TDBFCatalogue(TDBFDatabase& database) : FDatabase(database) {}

    TDAMetaRows Rows(const std::string& kind, const TDAOptions& restrictions);

private:
    // The "Indexes" (or, with columns, "IndexColumns") rows of one table's production index tags.
    void IndexRows(TDBFData& data, const std::string& tableName, bool columns, const std::string& indexName,
                   TDAMetaRows& rows);

    TDBFDatabase& FDatabase;
};

}  // namespace dalvera
