// TDBFVirtualTable: one table of a folder as SQLite sees it through the "dbf" virtual-table
// module, and TDBFVirtualCursor, a scan over it. The module's callbacks read records through the
// table-file handler and write inserts, updates and deletes through it.
//
// Rows: the rowid of a record is its record number + 1; deleted records are never handed out.
// Comparisons (EQ, GT, LT, GE, LE, NE) on columns are handed to the scan, which visits the
// candidates of an index (local sort index with IndexOnReading = ikLocal, else the production
// index) or every record, and rejects records early with its own check (TDBFConstraint). SQLite
// still evaluates every comparison itself: the scan may hand out too many records, never too few.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbf/core/UDBFValue.h"
#include "dbf/sql/UDBFCandidates.h"
#include "dbf/sql/UDBFConstraint.h"

namespace dalvera {

class TDBFData;
class TDBFDatabase;

struct TDBFVirtualTable {
    // The callbacks of the "dbf" module. Its client data (sqlite3_create_module_v2) is the
    // TDBFDatabase whose tables it serves; a table is declared under its name in the folder.
    static const sqlite3_module& Module();

    sqlite3_vtab base{};  // I1: the first member: the sqlite3_vtab* SQLite passes is this object
    TDBFDatabase* database = nullptr;
    // I2: the folder's registered table; the folder drops the virtual table before it lets the
    // table go, so it outlives this object.
    TDBFData* data = nullptr;
};

struct TDBFVirtualCursor {
    sqlite3_vtab_cursor base{};  // I1: the first member, as in TDBFVirtualTable
    std::int64_t recNo = -1;     // I3: the current record (0-based), live and matching; -1: at the end
    std::vector<TDBFConstraint> constraints;  // the comparisons of the last xFilter
    // I4: when Active, the scan visits these records only (an index answered); else every record.
    TDBFCandidates candidates;
    std::size_t position = 0;  // I5: while candidates are Active and recNo >= 0, RecNo(position) == recNo
    TDBFValue scratch;         // reused by the constraint checks of every record
};

}  // namespace dalvera
