/*
 * Implements SQLite's virtual-table callbacks for one DBF table. Connect ties a table object to
 * the folder's registered table data. BestIndex writes the usable comparisons into an idxStr plan,
 * and Filter parses that plan into constraints, asks the indexes for candidate records and seeks
 * the first match. Next, Eof, Column and Rowid walk the cursor, Update applies deletes, inserts
 * and edits through the table handler, and Sync flushes it. All cursors of a table share its
 * handler's current record, so Column rereads its own record whenever the handler has moved
 * elsewhere.
 */
#include "dbf/sql/UDBFVirtualTable.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "dbf/core/UDBFErrors.h"
#include "dbf/sql/UDBFDatabase.h"

namespace dalvera {

// I1: SQLite's pointer to the base is a pointer to the whole object.
static_assert(std::is_standard_layout_v<TDBFVirtualTable> && offsetof(TDBFVirtualTable, base) == 0);

namespace {

// Frees any earlier message before setting the new one, so only the latest error stays on the
// table.
int Fail(sqlite3_vtab* vtab, const std::exception& e) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
}

// SQLite passes the table name as argv[2]; a name the folder has not registered fails with "not
// found".
int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    auto* database = static_cast<TDBFDatabase*>(aux);
    TDBFData* data = argc >= 3 ? database->Data(argv[2]) : nullptr;
    if (data == nullptr) {
        *error = sqlite3_mprintf("Table %s is not found", argc >= 3 ? argv[2] : "");
        return SQLITE_ERROR;
    }
    // The schema comes from the table data; if SQLite rejects it, no object is allocated.
    const int rc = sqlite3_declare_vtab(db, data->DeclareSql().c_str());
    if (rc != SQLITE_OK) return rc;
    // Owned by SQLite from here on and deleted in Disconnect.
    auto* vtab = new TDBFVirtualTable();
    vtab->database = database;
    vtab->data = data;
    *out = &vtab->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
    // The cast is valid because base is the first member (I1).
    delete reinterpret_cast<TDBFVirtualTable*>(vtab);
    return SQLITE_OK;
}

// The engine's operator for an SQLite constraint operator; false for the ones it leaves to SQLite.
bool SearchOpOf(unsigned char sqliteOp, TDBFSearchOp& op) {
    // Any other operator, such as LIKE, IS or MATCH, is left wholly to SQLite.
    switch (sqliteOp) {
        case SQLITE_INDEX_CONSTRAINT_EQ: op = TDBFSearchOp::soEqual; return true;
        case SQLITE_INDEX_CONSTRAINT_GT: op = TDBFSearchOp::soGreater; return true;
        case SQLITE_INDEX_CONSTRAINT_LT: op = TDBFSearchOp::soLess; return true;
        case SQLITE_INDEX_CONSTRAINT_GE: op = TDBFSearchOp::soGreaterEqual; return true;
        case SQLITE_INDEX_CONSTRAINT_LE: op = TDBFSearchOp::soLessEqual; return true;
        case SQLITE_INDEX_CONSTRAINT_NE: op = TDBFSearchOp::soNotEqual; return true;
        default: return false;
    }
}

// Takes every usable comparison of a column with a value (EQ, GT, LT, GE, LE, NE, binary
// collation) and hands the values to Filter in order; idxStr lists them as "column:op;" pairs.
// SQLite still checks each one (omit stays 0): the engine's check only rejects early.
int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    auto* t = reinterpret_cast<TDBFVirtualTable*>(vtab);
    // At least 1 row, so an empty table still gives a nonzero cost.
    const double rows = static_cast<double>(std::max<std::int64_t>(1, t->data->Handler().GetRecordCount()));
    std::string plan;
    double selectivity = 1;
    int taken = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& k = info->aConstraint[i];
        TDBFSearchOp op;
        // Skips the rowid (column -1), out-of-range columns and unsupported operators.
        if (!k.usable || k.iColumn < 0 || k.iColumn >= t->data->ColumnCount() || !SearchOpOf(k.op, op)) continue;
        // A column whose check class is ccNone gets no check from the engine, so SQLite alone
        // tests it.
        if (t->data->CheckClass(k.iColumn) == TDBFCheckClass::ccNone) continue;
        const char* collation = sqlite3_vtab_collation(info, i);
        // A comparison under any collation other than BINARY is left to SQLite.
        if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) continue;
        // Argument slots are numbered 1..taken in plan order, so the i-th argv in Filter matches
        // the i-th pair of the plan.
        info->aConstraintUsage[i].argvIndex = ++taken;
        info->aConstraintUsage[i].omit = 0;
        plan += std::to_string(k.iColumn) + ":" + std::to_string(static_cast<int>(op)) + ";";
        // The factors multiply: one equality and one greater-than give 0.01 * 0.3 = 0.003.
        selectivity *= op == TDBFSearchOp::soEqual ? 0.01 : (op == TDBFSearchOp::soNotEqual ? 0.9 : 0.3);
    }
    // A scan that rejects records before SQLite reads them costs less than a plain one; an
    // equality (answered by an index when there is one) far less.
    info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, rows * selectivity));
    // With 1000 rows and one equality: estimatedRows = max(1, 10) = 10 and cost = 1 + 1000 * 0.06
    // = 61, against 1000 for a plain scan.
    info->estimatedCost = taken == 0 ? rows : 1 + rows * (0.05 + selectivity);
    if (taken > 0) {
        // Filter reads only the plan string; idxNum holds the count of comparisons.
        info->idxNum = taken;
        info->idxStr = sqlite3_mprintf("%s", plan.c_str());
        // Made by sqlite3_mprintf, so SQLite can release it with sqlite3_free.
        info->needToFreeIdxStr = 1;
    }
    return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new TDBFVirtualCursor())->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<TDBFVirtualCursor*>(cursor);
    return SQLITE_OK;
}

TDBFDBase& HandlerOf(sqlite3_vtab_cursor* cursor) {
    return reinterpret_cast<TDBFVirtualTable*>(cursor->pVtab)->data->Handler();
}

// Reads record r; true when it is live and passes every constraint.
bool Matches(TDBFVirtualCursor* c, TDBFDBase& h, std::int64_t r) {
    // Moves the shared handler to r, so a later Column must reposition it.
    h.SetRecno(r);
    if (!h.ReadRecord() || h.GetRecordDeleted()) return false;
    for (const TDBFConstraint& k : c->constraints)
        if (!k.Accepts(h, c->scratch)) return false;
    return true;
}

// Moves to the first matching record at or after `from` (sequential scan) or at or after
// candidate `from` (index answer).
void Seek(TDBFVirtualCursor* c, TDBFDBase& h, std::int64_t from) {
    // With candidates, `from` is a position in the candidate list rather than a record number, and
    // the position found is kept for Next.
    if (c->candidates.Active()) {
        for (std::size_t p = c->candidates.Find(static_cast<std::size_t>(from), h.GetRecordCount());
             p != TDBFCandidates::npos; p = c->candidates.Find(p + 1, h.GetRecordCount())) {
            const std::int64_t r = c->candidates.RecNo(p);
            if (Matches(c, h, r)) {
                c->position = p;
                c->recNo = r;
                return;
            }
        }
        c->recNo = -1;
        return;
    }
    // Sequential scan up to the record count, which is read again on each step.
    for (std::int64_t r = from; r < h.GetRecordCount(); ++r) {
        if (Matches(c, h, r)) {
            c->recNo = r;
            return;
        }
    }
    c->recNo = -1;
}

// "column:op;" pairs written by BestIndex.
void ParsePlan(const TDBFData& data, const char* plan, int argc, sqlite3_value** argv, std::vector<TDBFConstraint>& out) {
    out.clear();
    // No plan (BestIndex took nothing) means no constraints.
    const char* p = plan != nullptr ? plan : "";
    // Stops at whichever runs out first, the arguments or the plan.
    for (int i = 0; i < argc && *p != '\0'; ++i) {
        char* end = nullptr;
        const long column = std::strtol(p, &end, 10);
        // end + 1 skips the ':'; the pair "3:0;" gives column 3 and op 0.
        const long op = std::strtol(end + 1, &end, 10);
        p = *end == ';' ? end + 1 : end;
        TDBFConstraint k;
        k.column = static_cast<int>(column);
        k.fieldNo = data.FieldNo(k.column);
        k.op = static_cast<TDBFSearchOp>(op);
        k.cls = data.CheckClass(k.column);
        k.fieldType = data.Handler().GetFieldType(k.fieldNo);
        // Takes the comparison value from the matching argument slot.
        k.SetValue(argv[i]);
        out.push_back(std::move(k));
    }
}

// Asks the indexes for candidates: the local sort index of the first constraint it can serve
// (ikLocal), else the table's production index for every constraint it answers.
void FindCandidates(TDBFVirtualCursor* c, TDBFData& data) {
    // Clears the last Filter's answer so it cannot narrow this scan.
    c->candidates.Clear();
    c->position = 0;
    if (data.IndexOnReading() == TDBFIndexKind::ikLocal) {
        for (const TDBFConstraint& k : c->constraints) {
            // Inequality and uncheckable constraints are never asked of a local index.
            if (!k.checkable || k.op == TDBFSearchOp::soNotEqual) continue;
            std::vector<std::int64_t> hits;
            // The first local index that answers decides alone; no other index is consulted.
            if (data.LocalIndex(k.column)->Search(k, hits)) {
                c->candidates.Add(std::move(hits));
                return;
            }
        }
    }
    // For the production index, every constraint it answers adds one list of candidates.
    TDBFValue key;
    std::vector<std::int64_t> list;
    for (const TDBFConstraint& k : c->constraints) {
        if (!k.IndexValue(key)) continue;
        list.clear();
        try {
            // False means the index cannot answer this comparison, so it adds nothing.
            if (!data.Handler().IndexedSearch(k.fieldNo, k.op, key, list)) continue;
        } catch (const EConvertError&) {
            continue;  // the value makes no key of this field: the scan's check decides
        }
        c->candidates.Add(std::move(list));
    }
}

int Filter(sqlite3_vtab_cursor* cursor, int, const char* plan, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<TDBFVirtualCursor*>(cursor);
    TDBFData& data = *reinterpret_cast<TDBFVirtualTable*>(cursor->pVtab)->data;
    TDBFDBase& h = data.Handler();
    try {
        ParsePlan(data, plan, argc, argv, c->constraints);
        // Called before any seek so the record count includes records appended since the last
        // scan.
        h.First();  // takes records other programs appended since
        for (const TDBFConstraint& k : c->constraints)
            if (k.never) {
                c->recNo = -1;
                return SQLITE_OK;
            }
        FindCandidates(c, data);
        Seek(c, h, 0);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(cursor->pVtab, e);
    }
}

int Next(sqlite3_vtab_cursor* cursor) {
    auto* c = reinterpret_cast<TDBFVirtualCursor*>(cursor);
    try {
        // At the end, Next leaves the cursor where it is.
        if (c->recNo >= 0) {
            assert(!c->candidates.Active() || c->candidates.RecNo(c->position) == c->recNo);  // I5
            // Resumes after the current candidate position or after the current record, following
            // whichever way Seek walked.
            const std::int64_t from = c->candidates.Active() ? static_cast<std::int64_t>(c->position) + 1 : c->recNo + 1;
            Seek(c, HandlerOf(cursor), from);
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(cursor->pVtab, e);
    }
}

int Eof(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<TDBFVirtualCursor*>(cursor)->recNo < 0; }

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
    auto* c = reinterpret_cast<TDBFVirtualCursor*>(cursor);
    auto* t = reinterpret_cast<TDBFVirtualTable*>(cursor->pVtab);
    TDBFDBase& h = t->data->Handler();
    const int f = t->data->FieldNo(column);
    try {
        // Rereads only when the handler has moved, for example through another cursor's Matches.
        if (h.GetRecno() != c->recNo) {
            h.SetRecno(c->recNo);
            h.ReadRecord();
        }
        try {
            if (h.GetFieldNull(f)) {
                sqlite3_result_null(ctx);
                return SQLITE_OK;
            }
            const char type = h.GetFieldType(f);
            // These three field types reach SQLite as their string form rather than as a
            // TDBFValue.
            if (type == 'D' || type == 'T' || type == '@') {
                const std::string text = h.GetFieldAsString(f);
                // SQLITE_TRANSIENT makes SQLite copy the text before the local string goes away.
                sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                return SQLITE_OK;
            }
            TDBFValue value;
            h.GetFieldValue(f, value);
            switch (value.kind) {
                case TDBFValueKind::vkNone: sqlite3_result_null(ctx); break;
                case TDBFValueKind::vkInteger: sqlite3_result_int64(ctx, value.i); break;
                case TDBFValueKind::vkFloat: sqlite3_result_double(ctx, value.f); break;
                case TDBFValueKind::vkText:
                    sqlite3_result_text(ctx, value.s.data(), static_cast<int>(value.s.size()), SQLITE_TRANSIENT);
                    break;
                case TDBFValueKind::vkBlob:
                    sqlite3_result_blob(ctx, value.s.data(), static_cast<int>(value.s.size()), SQLITE_TRANSIENT);
                    break;
            }
        } catch (const EConvertError&) {
            // Without IgnoreDataErrors the error goes on to the outer handler and becomes an SQL
            // error.
            if (!t->data->IgnoreDataErrors()) throw;
            sqlite3_result_null(ctx);  // a damaged value reads as null when data errors are ignored
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        // Length -1 makes SQLite read the message up to its terminating NUL.
        sqlite3_result_error(ctx, e.what(), -1);
        return SQLITE_ERROR;
    }
}

int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<TDBFVirtualCursor*>(cursor)->recNo + 1;
    return SQLITE_OK;
}

TDBFValue ValueOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return TDBFValue::Integer(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return TDBFValue::Float(sqlite3_value_double(v));
        case SQLITE_TEXT:
            return TDBFValue::Text(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                               static_cast<size_t>(sqlite3_value_bytes(v))));
        case SQLITE_BLOB:
            return TDBFValue::Blob(std::string(static_cast<const char*>(sqlite3_value_blob(v)),
                                               static_cast<size_t>(sqlite3_value_bytes(v))));
        // SQL NULL, and any type not listed above, becomes a null value.
        default: return TDBFValue::Null();
    }
}

// Follows SQLite's xUpdate arguments: argc 1 deletes the rowid in argv[0]; a NULL argv[0] inserts;
// otherwise argv[0] is the old rowid and argv[1] the new one. Column values start at argv[2].
int Update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    auto* t = reinterpret_cast<TDBFVirtualTable*>(vtab);
    TDBFDBase& h = t->data->Handler();
    // The write is noted before anything is changed, even when the change then fails.
    t->data->NoteWrite();
    try {
        if (argc == 1) {  // delete
            // A delete only marks the record deleted; Matches then skips it on later scans.
            h.SetRecno(sqlite3_value_int64(argv[0]) - 1);
            h.ReadRecord();
            h.SetRecordDeleted(true);
            return SQLITE_OK;
        }
        std::vector<TDBFValue> values;
        values.reserve(static_cast<size_t>(argc - 2));
        for (int i = 2; i < argc; ++i) values.push_back(ValueOf(argv[i]));
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {  // insert
            // An insert may not name its rowid, because a rowid is always a record number + 1.
            if (sqlite3_value_type(argv[1]) != SQLITE_NULL) throw EDBFError("A record number cannot be given");
            h.InsertRecord(values);
            *rowid = h.GetRecordCount();
            return SQLITE_OK;
        }
        const sqlite3_int64 old = sqlite3_value_int64(argv[0]);
        // An update that changes the rowid fails before any record is touched.
        if (sqlite3_value_int64(argv[1]) != old) throw EDBFError("A record number cannot be changed");
        h.SetRecno(old - 1);
        h.ReadRecord();
        h.EditRecord(values);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(vtab, e);
    }
}

// xSync flushes the table handler's pending writes and reports any failure through Fail.
int Sync(sqlite3_vtab* vtab) {
    try {
        reinterpret_cast<TDBFVirtualTable*>(vtab)->data->Handler().Flush();
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(vtab, e);
    }
}

// Begin, commit and rollback do no work here.
int NoOp(sqlite3_vtab*) { return SQLITE_OK; }

// xCreate and xConnect share Connect, and xDestroy shares Disconnect, so creating or dropping the
// virtual table never creates or deletes table files.
const sqlite3_module kModule = {
    /* iVersion */ 1,
    /* xCreate */ Connect,
    /* xConnect */ Connect,
    /* xBestIndex */ BestIndex,
    /* xDisconnect */ Disconnect,
    /* xDestroy */ Disconnect,
    /* xOpen */ Open,
    /* xClose */ Close,
    /* xFilter */ Filter,
    /* xNext */ Next,
    /* xEof */ Eof,
    /* xColumn */ Column,
    /* xRowid */ Rowid,
    /* xUpdate */ Update,
    /* xBegin */ NoOp,
    /* xSync */ Sync,
    /* xCommit */ NoOp,
    /* xRollback */ NoOp,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
#if SQLITE_VERSION_NUMBER >= 3044000
    /* xIntegrity */ nullptr,
#endif
};

}  // namespace

// The module is one static instance shared by every registration.
const sqlite3_module& TDBFVirtualTable::Module() { return kModule; }

}  // namespace dalvera
