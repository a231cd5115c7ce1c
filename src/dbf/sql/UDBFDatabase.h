// A folder of DBF tables served to SQL: every ".dbf" file is a table, declared to SQLite as a
// virtual table of the "dbf" module on first use (TDBFVirtualTable), whose rows come from the
// table-file handler. What the folder holds is read as metadata rows through TDBFCatalogue.
// A name with a path separator or ".." is refused before any file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/sql/UDBFData.h"

struct sqlite3;

namespace dalvera {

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
    // Takes in the tables other programs have added to the folder since it was scanned, and
    // forgets the unused ones whose files have gone.
    void Rescan();
    // Table names of the folder, upper-cased, in the order found.
    std::vector<std::string> TableNames() const;
    // Declares the index-th table of TableNames() to SQLite unless it is declared, and returns it.
    // REQUIRES: index < TableNames().size()
    TDBFData& AcquireAt(std::size_t index);
    TDBFData* Data(const std::string& name);
    // Counts the tables declared and withdrawn so far: while it stays the same, a table's TDBFData
    // is the same declaration with the same columns.
    std::uint64_t Declarations() const { return FDeclarations; }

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
    // Adds an entry for every table file of the folder that has none.
    void ScanFolder();

    struct TEntry {
        std::string TableName;  // upper-cased file name without extension
        std::string FileName;   // the path of the table file
        // I2: set exactly while the table is declared to SQLite (registered) as FFolder.TableName.
        std::unique_ptr<TDBFData> Data;
    };
    TEntry* Find(const std::string& name);
    std::uint64_t FDeclarations = 0;
    // The file of a table not yet known to the folder; empty when there is none.
    std::string FindFile(const std::string& name) const;
    void Register(TEntry& entry);

    // I1: the path as given without trailing '/'; it also names the in-memory schema attached to
    // FDb that every table is declared in. It and table names are quoted wherever spliced into SQL.
    std::string FFolder;
    TDBFConnectionOptions FOptions;
    // I3: open from construction to destruction, with the "dbf" module, the folder's schema, the
    // xBase functions and the authorizer that refuses SQLite's own DDL (RefuseSqliteDdl).
    sqlite3* FDb = nullptr;
    // I4: an entry for every ".dbf" file found when connecting and every table acquired since.
    std::vector<TEntry> FEntries;
    bool FInTransaction = false;  // I5: while set, every registered table's handler is in a transaction
    bool FAllowVtabDrop = false;  // I6: set only while the folder itself withdraws a virtual table
};

// The name SQLite reports missing in "no such table: X" (schema part removed); empty when the
// message is not about a missing table.
std::string MissingTableName(const std::string& message);

}  // namespace dalvera
