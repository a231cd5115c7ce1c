// A folder of DBF tables served to SQL: every ".dbf" file is a table, declared to SQLite as a
// virtual table of the "dbf" module on first use (TDBFVirtualTable), whose rows come from the
// table-file handler. What the folder holds is read as metadata rows through TDBFCatalogue.
//
// Invariants:
// - One in-memory SQLite schema is attached per folder, named by the folder path; every table is
//   declared in it under its upper-cased file name without extension.
// - A table entry exists for every ".dbf" file found when connecting and for every table acquired
//   since; an entry is registered (Created) exactly when its virtual table is declared.
// - Table names never contain a path separator or "..": such a name is refused before any file
//   is touched. Names and the folder are quoted wherever they are spliced into SQL.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbf/sql/UDBFConstraint.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/sql/UDBFLocalIndex.h"

struct sqlite3;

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
    int FieldNo(int column) const { return FColumns[static_cast<size_t>(column)]; }
    const std::string& ColumnName(int column) const { return FNames[static_cast<size_t>(column)]; }
    const std::string& DeclaredType(int column) const { return FDeclared[static_cast<size_t>(column)]; }
    bool IgnoreDataErrors() const { return FOptions.Handler.ignoreDataErrors || FOptions.Handler.allFieldsAsNullable; }
    // How values of the column are compared when a constraint on it is pushed down.
    TDBFCheckClass CheckClass(int column) const { return FClasses[static_cast<size_t>(column)]; }
    TDBFIndexKind IndexOnReading() const { return FOptions.IndexOnReading; }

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

    std::string FTableName;
    TDBFConnectionOptions FOptions;
    std::unique_ptr<TDBFDBase> FHandler;
    std::vector<int> FColumns;  // field number of each column
    std::vector<std::string> FNames;
    std::vector<std::string> FDeclared;
    std::vector<TDBFCheckClass> FClasses;
    std::uint64_t FWrites = 0;
    std::map<std::string, std::pair<TTableStamp, std::shared_ptr<const TVirtualDBFIndex>>> FLocalIndexes;
};

// The declared SQL type of a field: VARCHAR(n), TEXT, INTEGER, MONEY, DOUBLE, NUMERIC(l, d),
// BIGINT, DATE, DATETIME, BOOLEAN, VARBYTES(n) or BLOB.
std::string DeclaredTypeOf(const TDBFDBase& handler, int fieldNo);

class TDBFDatabase {
public:
    // Scans the folder; raises "\"<folder>\" is not a valid path" when it does not exist.
    TDBFDatabase(const std::string& folder, const TDBFConnectionOptions& options);
    ~TDBFDatabase();
    TDBFDatabase(const TDBFDatabase&) = delete;
    TDBFDatabase& operator=(const TDBFDatabase&) = delete;

    sqlite3* Db() const { return FDb; }
    const std::string& Folder() const { return FFolder; }
    // The schema name tables are declared in (the folder path).
    const std::string& SchemaName() const { return FFolder; }

    const TDBFConnectionOptions& Options() const { return FOptions; }

    // Declares the table to SQLite when it is a table of the folder; false when there is none.
    bool Acquire(const std::string& name);
    // The path of the table's file (an entry's, else a ".dbf" file of that name in any letter
    // case); empty when there is none or the name is no plain table name. Declares nothing.
    std::string TableFile(const std::string& name);
    // Withdraws the table from SQLite (its virtual table dropped, its handler closed); with
    // removeEntry the folder forgets the table too. Nothing happens for an unknown name.
    void Unregister(const std::string& name, bool removeEntry);
    // Table names of the folder, upper-cased, in the order found.
    std::vector<std::string> TableNames() const;
    // Declares the index-th table of TableNames() to SQLite unless it is declared, and returns it.
    TDBFData& AcquireAt(std::size_t index);
    TDBFData* Data(const std::string& name);

    void StartTransaction();
    // Commit writes every table's pending records; index keys may still wait (TDBFDBase::FlushRecords).
    // retaining: StartTransaction follows at once, and the tables' edits may keep holding the
    // write lock into the next transaction (TDBFDBase::SetInTransaction).
    void Commit(bool retaining = false);
    void Rollback();
    bool InTransaction() const { return FInTransaction; }
    // Opens the table for writing and checks that it can be written (TDBFDBase::PrepareWrite);
    // nothing happens for a name that is no table of the folder.
    void PrepareWrite(const std::string& name);
    // Writes everything the tables still hold back (pending records, waiting index keys) and lets
    // go of the write locks their edits hold (a transaction still open goes on without them).
    void FinishWrites();

private:
    struct TEntry {
        std::string TableName;  // upper-cased file name without extension
        std::string FileName;
        std::unique_ptr<TDBFData> Data;  // set while registered
    };
    TEntry* Find(const std::string& name);
    // The file of a table not yet known to the folder; empty when there is none.
    std::string FindFile(const std::string& name) const;
    void Register(TEntry& entry);

    std::string FFolder;
    TDBFConnectionOptions FOptions;
    sqlite3* FDb = nullptr;
    std::vector<TEntry> FEntries;
    bool FInTransaction = false;
    bool FAllowVtabDrop = false;  // set while the folder itself withdraws a virtual table
};

// The name SQLite reports missing in "no such table: X" (schema part removed); empty when the
// message is not about a missing table.
std::string MissingTableName(const std::string& message);

}  // namespace dalvera
