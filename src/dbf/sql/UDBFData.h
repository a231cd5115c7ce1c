// TDBFData: one table of a folder as SQL sees it: the table-file handler that reads and writes
// it, the columns SQL is shown (every field but the system ones, with their declared SQL types)
// and the local sort indexes built over them for a connection that reads with ikLocal.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf/sql/UDBFConstraint.h"
#include "dbf/sql/UVirtualDBFIndex.h"
#include "dbf/table/UDBFDBase.h"

namespace dalvera {

// The options of a DBF connection the engine hands to every handler.
struct TDBFConnectionOptions {
    TDBFFormat Format = TDBFFormat::dfAuto;
    TDBFOptions Handler;
    bool UseUnicode = false;
    TDBFIndexKind IndexOnReading = TDBFIndexKind::ikNative;
};

// One table of the folder: its handler and the columns SQL sees (system fields left out).
class TDBFData {
public:
    // fileName: the table file's own name in the folder (any letter case, with its extension).
    TDBFData(const std::string& folder, const std::string& tableName, const std::string& fileName,
             const TDBFConnectionOptions& options);
    TDBFDBase& Handler() { return *FHandler; }
    const TDBFDBase& Handler() const { return *FHandler; }
    const std::string& TableName() const { return FTableName; }

    // "CREATE TABLE x(...)" with the declared types of the columns.
    std::string DeclareSql() const;
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    bool IgnoreDataErrors() const { return FOptions.Handler.ignoreDataErrors || FOptions.Handler.allFieldsAsNullable; }
    TDBFIndexKind IndexOnReading() const { return FOptions.IndexOnReading; }

    // REQUIRES: 0 <= column < ColumnCount(), for every function below that takes a column
    int FieldNo(int column) const { return FColumns[Column(column)]; }
    const std::string& ColumnName(int column) const { return FNames[Column(column)]; }
    const std::string& DeclaredType(int column) const { return FDeclared[Column(column)]; }
    // How values of the column are compared when a constraint on it is pushed down.
    TDBFCheckClass CheckClass(int column) const { return FClasses[Column(column)]; }
    // The local sort index of the column (key: the column name followed by ";"), built on first
    // use and rebuilt when the table changed since (see TVirtualDBFIndex).
    std::shared_ptr<const TVirtualDBFIndex> LocalIndex(int column);
    // Records that this connection changed the table (local indexes are then out of date).
    void NoteWrite() { ++FWrites; }

private:
    // What a local index was built from; any difference means the table changed.
    struct TTableStamp {
        std::int64_t records = -1;
        std::uint64_t writes = 0;
        std::int64_t size = -1;
        std::int64_t mtimeNs = -1;
        bool operator==(const TTableStamp& o) const {
            return records == o.records && writes == o.writes && size == o.size && mtimeNs == o.mtimeNs;
        }
    };
    TTableStamp Stamp() const;
    // The column as an index into the column arrays, checked against the precondition.
    std::size_t Column(int column) const {
        assert(column >= 0 && static_cast<std::size_t>(column) < FColumns.size());
        return static_cast<std::size_t>(column);
    }

    std::string FTableName;
    TDBFConnectionOptions FOptions;
    std::unique_ptr<TDBFDBase> FHandler;  // I1: set from construction on (the table prepared)
    // I2: one item per column in each of the four, a column for every field of the handler but
    // the system ones, in field order; fixed once constructed.
    std::vector<int> FColumns;  // field number of each column
    std::vector<std::string> FNames;
    std::vector<std::string> FDeclared;
    std::vector<TDBFCheckClass> FClasses;
    std::uint64_t FWrites = 0;  // I3: grows with every change this connection makes to the table
    // I4: an index is handed out only while its stamp equals Stamp(); a cursor still searching an
    // older one keeps it alive through its own shared_ptr.
    std::map<std::string, std::pair<TTableStamp, std::shared_ptr<const TVirtualDBFIndex>>> FLocalIndexes;
};

// The declared SQL type of a field: VARCHAR(n), TEXT, INTEGER, MONEY, DOUBLE, NUMERIC(l, d),
// BIGINT, DATE, DATETIME, BOOLEAN, VARBYTES(n) or BLOB.
std::string DeclaredTypeOf(const TDBFDBase& handler, int fieldNo);

// The name in double quotes (inner ones doubled), as it is spliced into SQL.
std::string QuoteIdent(const std::string& name);

}  // namespace dalvera
