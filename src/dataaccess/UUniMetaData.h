// Catalogue queries: rows of a catalogue kind of the connection's database.
//
// Kinds and their columns:
//   "Tables":       TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("TABLE" or "VIEW")
//   "Columns":      TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, POSITION, DATA_TYPE,
//                   DATA_LENGTH, DATA_PRECISION, DATA_SCALE, NULLABLE (1/0), DEFAULT_VALUE
//   "Indexes":      TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_CATALOG, INDEX_SCHEMA,
//                   INDEX_NAME, UNIQUE (1/0)
//   "IndexColumns": TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_CATALOG, INDEX_SCHEMA,
//                   INDEX_NAME, COLUMN_NAME, COLUMN_POSITION, SORT_ORDER ("ASC"/"DESC")
// Restrictions name a column and the value it must equal (names compare ignoring case). Any
// other kind raises "Unsupported metadata kind".
#pragma once

#include <string>

#include "dataaccess/UUniConnection.h"

namespace dalvera {

class TUniMetaData {
public:
    explicit TUniMetaData(TUniConnection& connection) : FConnection(connection) {}
    TDAMetaRows Rows(const std::string& kind, const TDAOptions& restrictions = {}) {
        return FConnection.Session().MetaData(kind, restrictions);
    }

private:
    TUniConnection& FConnection;
};

// Splits "NUMERIC(10, 2)" into "NUMERIC", 10 and 2 (absent parts are -1).
void SplitDeclaredType(const std::string& declared, std::string& name, long long& length, long long& scale);

}  // namespace dalvera
