#include "dbf/sql/UDBFDatabase.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "dataaccess/UUniMetaData.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/expr/UDBFFunctionManager.h"
#include "dbf/sql/UDBFCandidates.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

std::string QuoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool IsVisualFoxPro(const TDBFDBase& h) { return h.Format() == TDBFFormat::dfVisualFoxPro; }

}  // namespace

std::string DeclaredTypeOf(const TDBFDBase& h, int f) {
    const char type = h.GetFieldType(f);
    const std::uint32_t length = h.GetFieldLength(f);
    const unsigned decimals = h.GetFieldNumDecimal(f);
    switch (type) {
        case 'C':
        case 'V': return "VARCHAR(" + std::to_string(length) + ")";
        case 'M': return "TEXT";
        case 'I':
        case '+': return "INTEGER";
        case 'Y': return "MONEY";
        case 'O': return "DOUBLE";
        case 'B': return IsVisualFoxPro(h) ? "DOUBLE" : "BLOB";
        case 'N':
        case 'F':
            return decimals > 0 ? "NUMERIC(" + std::to_string(length) + ", " + std::to_string(decimals) + ")" : "BIGINT";
        case 'D': return "DATE";
        case 'T':
        case '@': return "DATETIME";
        case 'L': return "BOOLEAN";
        case '0': return "VARBYTES(" + std::to_string(length) + ")";
        default: return "BLOB";
    }
}

TDBFData::TDBFData(const std::string& folder, const std::string& tableName, const std::string& fileName,
                   const TDBFConnectionOptions& options)
    : FTableName(tableName), FOptions(options) {
    TDBFFormat format = options.Format;
    if (format == TDBFFormat::dfAuto) format = DetectDBFFormat(folder + "/" + fileName);
    FHandler = NewDBFHandler(folder, fileName, format);
    FHandler->Options() = options.Handler;
    FHandler->Prepare();
    for (int f = 0; f < FHandler->GetFieldCount(); ++f) {
        if (FHandler->IsSystemField(f)) continue;
        FColumns.push_back(f);
        FNames.push_back(FHandler->GetFieldName(f));
        FDeclared.push_back(DeclaredTypeOf(*FHandler, f));
        FClasses.push_back(CheckClassOf(*FHandler, f));
    }
}

TDBFData::TTableStamp TDBFData::Stamp() const {
    TTableStamp stamp;
    stamp.records = FHandler->GetRecordCount();
    stamp.writes = FWrites;
    struct stat st {};
    if (::stat(FHandler->FileName().c_str(), &st) == 0) {
        stamp.size = st.st_size;
        stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

std::shared_ptr<const TVirtualDBFIndex> TDBFData::LocalIndex(int column) {
    const std::string key = FNames[static_cast<size_t>(column)] + ";";
    const TTableStamp now = Stamp();
    auto& slot = FLocalIndexes[key];
    if (!slot.second || !(slot.first == now)) {
        slot.second.reset();  // a cursor still searching the old index keeps it alive
        slot.second = std::make_shared<const TVirtualDBFIndex>(*FHandler, FieldNo(column), CheckClass(column));
        slot.first = now;
    }
    return slot.second;
}

std::string TDBFData::DeclareSql() const {
    std::string sql = "CREATE TABLE x(";
    for (size_t i = 0; i < FNames.size(); ++i) {
        if (i) sql += ", ";
        sql += QuoteIdent(FNames[i]) + " " + FDeclared[i];
    }
    return sql + ")";
}

// ---- the SQLite virtual-table module --------------------------------------------------------

namespace {

struct TVTab {
    sqlite3_vtab base{};
    TDBFDatabase* database = nullptr;
    TDBFData* data = nullptr;
};

struct TCursor {
    sqlite3_vtab_cursor base{};
    std::int64_t recNo = -1;  // -1: at the end
    std::vector<TDBFConstraint> constraints;
    // Records answered by indexes (when Active); else a sequential scan.
    TDBFCandidates candidates;
    std::size_t position = 0;  // of the current record among the candidates
    TDBFValue scratch;
};

int Fail(sqlite3_vtab* vtab, const std::exception& e) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    auto* database = static_cast<TDBFDatabase*>(aux);
    TDBFData* data = argc >= 3 ? database->Data(argv[2]) : nullptr;
    if (data == nullptr) {
        *error = sqlite3_mprintf("Table %s is not found", argc >= 3 ? argv[2] : "");
        return SQLITE_ERROR;
    }
    const int rc = sqlite3_declare_vtab(db, data->DeclareSql().c_str());
    if (rc != SQLITE_OK) return rc;
    auto* vtab = new TVTab();
    vtab->database = database;
    vtab->data = data;
    *out = &vtab->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<TVTab*>(vtab);
    return SQLITE_OK;
}

// The engine's operator for an SQLite constraint operator; false for the ones it leaves to SQLite.
bool SearchOpOf(unsigned char sqliteOp, TDBFSearchOp& op) {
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
    auto* t = reinterpret_cast<TVTab*>(vtab);
    const double rows = static_cast<double>(std::max<std::int64_t>(1, t->data->Handler().GetRecordCount()));
    std::string plan;
    double selectivity = 1;
    int taken = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& k = info->aConstraint[i];
        TDBFSearchOp op;
        if (!k.usable || k.iColumn < 0 || k.iColumn >= t->data->ColumnCount() || !SearchOpOf(k.op, op)) continue;
        if (t->data->CheckClass(k.iColumn) == TDBFCheckClass::ccNone) continue;
        const char* collation = sqlite3_vtab_collation(info, i);
        if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) continue;
        info->aConstraintUsage[i].argvIndex = ++taken;
        info->aConstraintUsage[i].omit = 0;
        plan += std::to_string(k.iColumn) + ":" + std::to_string(static_cast<int>(op)) + ";";
        selectivity *= op == TDBFSearchOp::soEqual ? 0.01 : (op == TDBFSearchOp::soNotEqual ? 0.9 : 0.3);
    }
    // A scan that rejects records before SQLite reads them costs less than a plain one; an
    // equality (answered by an index when there is one) far less.
    info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, rows * selectivity));
    info->estimatedCost = taken == 0 ? rows : 1 + rows * (0.05 + selectivity);
    if (taken > 0) {
        info->idxNum = taken;
        info->idxStr = sqlite3_mprintf("%s", plan.c_str());
        info->needToFreeIdxStr = 1;
    }
    return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new TCursor())->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<TCursor*>(cursor);
    return SQLITE_OK;
}

TDBFDBase& HandlerOf(sqlite3_vtab_cursor* cursor) {
    return reinterpret_cast<TVTab*>(cursor->pVtab)->data->Handler();
}

// Reads record r; true when it is live and passes every constraint.
bool Matches(TCursor* c, TDBFDBase& h, std::int64_t r) {
    h.SetRecno(r);
    if (!h.ReadRecord() || h.GetRecordDeleted()) return false;
    for (const TDBFConstraint& k : c->constraints)
        if (!k.Accepts(h, c->scratch)) return false;
    return true;
}

// Moves to the first matching record at or after `from` (sequential scan) or at or after
// candidate `from` (index answer).
void Seek(TCursor* c, TDBFDBase& h, std::int64_t from) {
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
    const char* p = plan != nullptr ? plan : "";
    for (int i = 0; i < argc && *p != '\0'; ++i) {
        char* end = nullptr;
        const long column = std::strtol(p, &end, 10);
        const long op = std::strtol(end + 1, &end, 10);
        p = *end == ';' ? end + 1 : end;
        TDBFConstraint k;
        k.column = static_cast<int>(column);
        k.fieldNo = data.FieldNo(k.column);
        k.op = static_cast<TDBFSearchOp>(op);
        k.cls = data.CheckClass(k.column);
        k.fieldType = data.Handler().GetFieldType(k.fieldNo);
        k.SetValue(argv[i]);
        out.push_back(std::move(k));
    }
}

// Asks the indexes for candidates: the local sort index of the first constraint it can serve
// (ikLocal), else the table's production index for every constraint it answers.
void FindCandidates(TCursor* c, TDBFData& data) {
    c->candidates.Clear();
    c->position = 0;
    if (data.IndexOnReading() == TDBFIndexKind::ikLocal) {
        for (const TDBFConstraint& k : c->constraints) {
            if (!k.checkable || k.op == TDBFSearchOp::soNotEqual) continue;
            std::vector<std::int64_t> hits;
            if (data.LocalIndex(k.column)->Search(k, hits)) {
                c->candidates.Add(std::move(hits));
                return;
            }
        }
    }
    TDBFValue key;
    std::vector<std::int64_t> list;
    for (const TDBFConstraint& k : c->constraints) {
        if (!k.IndexValue(key)) continue;
        list.clear();
        try {
            if (!data.Handler().IndexedSearch(k.fieldNo, k.op, key, list)) continue;
        } catch (const EConvertError&) {
            continue;  // the value makes no key of this field: the scan's check decides
        }
        c->candidates.Add(std::move(list));
    }
}

int Filter(sqlite3_vtab_cursor* cursor, int, const char* plan, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<TCursor*>(cursor);
    TDBFData& data = *reinterpret_cast<TVTab*>(cursor->pVtab)->data;
    TDBFDBase& h = data.Handler();
    try {
        ParsePlan(data, plan, argc, argv, c->constraints);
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
    auto* c = reinterpret_cast<TCursor*>(cursor);
    try {
        if (c->recNo >= 0) {
            const std::int64_t from = c->candidates.Active() ? static_cast<std::int64_t>(c->position) + 1 : c->recNo + 1;
            Seek(c, HandlerOf(cursor), from);
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(cursor->pVtab, e);
    }
}

int Eof(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<TCursor*>(cursor)->recNo < 0; }

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
    auto* c = reinterpret_cast<TCursor*>(cursor);
    auto* t = reinterpret_cast<TVTab*>(cursor->pVtab);
    TDBFDBase& h = t->data->Handler();
    const int f = t->data->FieldNo(column);
    try {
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
            if (type == 'D' || type == 'T' || type == '@') {
                const std::string text = h.GetFieldAsString(f);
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
            if (!t->data->IgnoreDataErrors()) throw;
            sqlite3_result_null(ctx);  // a damaged value reads as null when data errors are ignored
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return SQLITE_ERROR;
    }
}

int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<TCursor*>(cursor)->recNo + 1;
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
        default: return TDBFValue::Null();
    }
}

int Update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    auto* t = reinterpret_cast<TVTab*>(vtab);
    TDBFDBase& h = t->data->Handler();
    t->data->NoteWrite();
    try {
        if (argc == 1) {  // delete
            h.SetRecno(sqlite3_value_int64(argv[0]) - 1);
            h.ReadRecord();
            h.SetRecordDeleted(true);
            return SQLITE_OK;
        }
        std::vector<TDBFValue> values;
        values.reserve(static_cast<size_t>(argc - 2));
        for (int i = 2; i < argc; ++i) values.push_back(ValueOf(argv[i]));
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {  // insert
            if (sqlite3_value_type(argv[1]) != SQLITE_NULL) throw EDBFError("A record number cannot be given");
            h.InsertRecord(values);
            *rowid = h.GetRecordCount();
            return SQLITE_OK;
        }
        const sqlite3_int64 old = sqlite3_value_int64(argv[0]);
        if (sqlite3_value_int64(argv[1]) != old) throw EDBFError("A record number cannot be changed");
        h.SetRecno(old - 1);
        h.ReadRecord();
        h.EditRecord(values);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(vtab, e);
    }
}

int Sync(sqlite3_vtab* vtab) {
    try {
        reinterpret_cast<TVTab*>(vtab)->data->Handler().Flush();
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(vtab, e);
    }
}

int NoOp(sqlite3_vtab*) { return SQLITE_OK; }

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

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw EDalveraError(message);
    }
}

bool EndsWithDbf(const std::string& name) { return name.size() > 4 && EndsText(".dbf", name); }

// Statements that would make or change tables inside SQLite instead of table files (reached only
// by preparing a statement the table actions did not see) are refused: they would report success
// and leave no file, or withdraw a table from SQLite behind the folder's back. Declaring a
// virtual table has its own action code; dropping one is allowed while *allowVtabDrop is set.
int RefuseSqliteDdl(void* allowVtabDrop, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_INDEX:
        case SQLITE_ALTER_TABLE: return SQLITE_DENY;
        case SQLITE_DROP_VTABLE: return *static_cast<bool*>(allowVtabDrop) ? SQLITE_OK : SQLITE_DENY;
        default: return SQLITE_OK;
    }
}

void DropVirtualTable(sqlite3* db, bool& allowVtabDrop, const std::string& qualifiedName) {
    allowVtabDrop = true;
    try {
        Exec(db, "DROP TABLE IF EXISTS " + qualifiedName);
    } catch (...) {
        allowVtabDrop = false;
        throw;
    }
    allowVtabDrop = false;
}

}  // namespace

// ---- the folder --------------------------------------------------------------------------------

TDBFDatabase::TDBFDatabase(const std::string& folder, const TDBFConnectionOptions& options) : FOptions(options) {
    FFolder = folder;
    while (FFolder.size() > 1 && FFolder.back() == '/') FFolder.pop_back();
    if (!DirectoryExists(FFolder)) throw EDalveraError("\"" + folder + "\" is not a valid path");
    if (DIR* dir = ::opendir(FFolder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (!EndsWithDbf(name) || !FileExists(FFolder + "/" + name)) continue;
            FEntries.push_back({UpperCase(name.substr(0, name.size() - 4)), FFolder + "/" + name, nullptr});
        }
        ::closedir(dir);
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
    if (sqlite3_open_v2(":memory:", &FDb, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(FDb);  // statements still open keep it until they finish
        throw EDalveraError("Cannot open the SQL engine");
    }
    try {
        if (sqlite3_create_module_v2(FDb, "dbf", &kModule, this, nullptr) != SQLITE_OK)
            throw EDalveraError(sqlite3_errmsg(FDb));
        Exec(FDb, "ATTACH DATABASE ':memory:' AS " + QuoteIdent(FFolder));
        // The xBase functions of key expressions are callable from SQL under the same names.
        RegisterDBFFunctions(FDb);
        sqlite3_set_authorizer(FDb, RefuseSqliteDdl, &FAllowVtabDrop);
    } catch (...) {
        sqlite3_close_v2(FDb);  // statements still open keep it until they finish
        throw;
    }
}

TDBFDatabase::~TDBFDatabase() {
    // Pending appends go to disk before the tables are let go.
    for (TEntry& e : FEntries) {
        if (!e.Data) continue;
        try {
            e.Data->Handler().Close();
        } catch (...) {
        }
    }
    sqlite3_close_v2(FDb);  // statements still open keep it until they finish
}

TDBFDatabase::TEntry* TDBFDatabase::Find(const std::string& name) {
    for (TEntry& e : FEntries)
        if (SameText(e.TableName, name)) return &e;
    return nullptr;
}

TDBFData* TDBFDatabase::Data(const std::string& name) {
    TEntry* e = Find(name);
    return e != nullptr ? e->Data.get() : nullptr;
}

std::vector<std::string> TDBFDatabase::TableNames() const {
    std::vector<std::string> names;
    for (const TEntry& e : FEntries) names.push_back(e.TableName);
    return names;
}

void TDBFDatabase::Register(TEntry& entry) {
    if (entry.Data) return;
    entry.Data = std::make_unique<TDBFData>(FFolder, entry.TableName, ExtractFileName(entry.FileName), FOptions);
    try {
        Exec(FDb, "CREATE VIRTUAL TABLE " + QuoteIdent(FFolder) + "." + QuoteIdent(entry.TableName) + " USING dbf");
    } catch (...) {
        try {
            DropVirtualTable(FDb, FAllowVtabDrop, QuoteIdent(FFolder) + "." + QuoteIdent(entry.TableName));
        } catch (...) {
        }
        entry.Data.reset();
        throw;
    }
    if (FInTransaction) entry.Data->Handler().SetInTransaction(true);
}

namespace {

// The plain table name a statement means: unquoted, without the folder in front and without the
// ".dbf" extension; empty when it names no table of the folder (path separators, "..").
std::string PlainTableName(const std::string& folder, const std::string& rawName) {
    std::string name = Trim(rawName);
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '[' && name.back() == ']')))
        name = name.substr(1, name.size() - 2);
    if (StartsText(folder, name)) {
        name = name.substr(folder.size());
        while (!name.empty() && (name.front() == '/' || name.front() == '.')) name.erase(0, 1);
    }
    if (EndsWithDbf(name)) name = name.substr(0, name.size() - 4);
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
    return name;
}

}  // namespace

std::string TDBFDatabase::FindFile(const std::string& name) const {
    std::string file;
    if (DIR* dir = ::opendir(FFolder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (EndsWithDbf(n) && SameText(n.substr(0, n.size() - 4), name)) file = FFolder + "/" + n;
        }
        ::closedir(dir);
    }
    return !file.empty() && FileExists(file) ? file : std::string();
}

bool TDBFDatabase::Acquire(const std::string& rawName) {
    const std::string name = PlainTableName(FFolder, rawName);
    if (name.empty()) return false;
    TEntry* entry = Find(name);
    if (entry == nullptr) {
        // A file created since the folder was scanned.
        const std::string file = FindFile(name);
        if (file.empty()) return false;
        FEntries.push_back({UpperCase(name), file, nullptr});
        entry = &FEntries.back();
    }
    Register(*entry);
    return true;
}

std::string TDBFDatabase::TableFile(const std::string& rawName) {
    const std::string name = PlainTableName(FFolder, rawName);
    if (name.empty()) return {};
    if (const TEntry* entry = Find(name); entry != nullptr && FileExists(entry->FileName)) return entry->FileName;
    return FindFile(name);
}

void TDBFDatabase::Unregister(const std::string& rawName, bool removeEntry) {
    const std::string name = PlainTableName(FFolder, rawName);
    TEntry* entry = name.empty() ? nullptr : Find(name);
    if (entry == nullptr) return;
    if (entry->Data) {
        entry->Data->Handler().Close();  // pending appends are written (or their failure reported) first
        DropVirtualTable(FDb, FAllowVtabDrop, QuoteIdent(FFolder) + "." + QuoteIdent(entry->TableName));
        entry->Data.reset();
    }
    if (removeEntry) FEntries.erase(FEntries.begin() + (entry - FEntries.data()));
}

void TDBFDatabase::StartTransaction() {
    // An SQLite transaction around the journal's: the tables then write their pending appends
    // once at commit instead of after every statement.
    if (sqlite3_get_autocommit(FDb)) Exec(FDb, "BEGIN");
    FInTransaction = true;
    for (TEntry& e : FEntries)
        if (e.Data) e.Data->Handler().SetInTransaction(true);
}

void TDBFDatabase::Commit(bool retaining) {
    if (!sqlite3_get_autocommit(FDb)) Exec(FDb, "COMMIT");
    for (TEntry& e : FEntries) {
        if (!e.Data) continue;
        e.Data->Handler().FlushRecords();  // index keys may wait for FinishWrites or the close
        e.Data->Handler().ClearTransactionData();
        e.Data->Handler().SetInTransaction(false, retaining);
    }
    FInTransaction = false;
}

void TDBFDatabase::PrepareWrite(const std::string& name) {
    if (!Acquire(name)) return;
    Data(PlainTableName(FFolder, name))->Handler().PrepareWrite();
}

void TDBFDatabase::FinishWrites() {
    for (TEntry& e : FEntries)
        if (e.Data) {
            e.Data->Handler().Flush();
            e.Data->Handler().EndEditRun();
        }
}

void TDBFDatabase::Rollback() {
    std::string failure;
    if (!sqlite3_get_autocommit(FDb)) {
        try {
            Exec(FDb, "ROLLBACK");
        } catch (const std::exception& ex) {
            failure = ex.what();
        }
    }
    for (TEntry& e : FEntries) {
        if (!e.Data) continue;
        TDBFDBase& h = e.Data->Handler();
        e.Data->NoteWrite();
        try {
            h.RollbackTransaction();
        } catch (const std::exception& ex) {
            if (failure.empty()) failure = ex.what();
        }
        h.ClearTransactionData();
        h.SetInTransaction(false);
    }
    FInTransaction = false;
    if (!failure.empty()) throw EDalveraError(failure);
}

void TDBFDatabase::IndexRows(TDBFData& data, const std::string& tableName, bool columns, const std::string& indexName,
                             TDAMetaRows& rows) {
    // The production index is read when the table opens; a table opened only for this is closed
    // again afterwards.
    TDBFDBase& h = data.Handler();
    const bool wasOpen = h.IsOpen();
    if (!wasOpen) h.Open(true, false);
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
        if (!indexName.empty() && !SameText(indexName, tag.name)) continue;
        TDAMetaRow row{{"TABLE_CATALOG", TDAValue::Text(FFolder)}, {"TABLE_NAME", TDAValue::Text(tableName)},
                       {"INDEX_CATALOG", TDAValue::Text(FFolder)}, {"INDEX_NAME", TDAValue::Text(tag.name)}};
        if (!columns) {
            row["UNIQUE"] = TDAValue::Int(tag.unique ? 1 : 0);
        } else {
            // A key that is one field names that column; any other expression names none.
            const int fieldNo = h.GetFieldNo(Trim(tag.expression));
            std::string column;
            for (int c = 0; fieldNo >= 0 && c < data.ColumnCount(); ++c)
                if (data.FieldNo(c) == fieldNo) column = data.ColumnName(c);
            row["COLUMN_NAME"] = TDAValue::Text(column);
            row["COLUMN_POSITION"] = column.empty() ? TDAValue::Null() : TDAValue::Int(fieldNo);
            row["SORT_ORDER"] = TDAValue::Text(tag.descending ? "DESC" : "ASC");
        }
        rows.push_back(std::move(row));
    }
}

TDAMetaRows TDBFDatabase::MetaData(const std::string& kind, const TDAOptions& restrictions) {
    auto restriction = [&](const char* column) {
        auto it = restrictions.find(column);
        return it == restrictions.end() ? std::string() : it->second;
    };
    const std::string table = restriction("TABLE_NAME");
    TDAMetaRows rows;
    const bool tables = SameText(kind, "Tables"), columns = SameText(kind, "Columns");
    const bool indexes = SameText(kind, "Indexes") || SameText(kind, "IndexColumns");
    if (SameText(kind, "Constraints")) {
        if (table.empty()) throw EDalveraError("TABLE_NAME restriction must be set");
        return rows;
    }
    if (!tables && !columns && !indexes) throw EDalveraError("Unsupported metadata kind");
    for (size_t i = 0; i < FEntries.size(); ++i) {
        const std::string name = FEntries[i].TableName;
        if (!table.empty() && !SameText(name, table)) continue;
        if (tables) {
            rows.push_back({{"TABLE_CATALOG", TDAValue::Text(FFolder)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                            {"TABLE_NAME", TDAValue::Text(name)}, {"TABLE_TYPE", TDAValue::Text("TABLE")}});
            continue;
        }
        Register(FEntries[i]);
        TDBFData& data = *FEntries[i].Data;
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
            SplitDeclaredType(data.DeclaredType(c), typeName, length, scale);
            TDAMetaRow row{{"TABLE_CATALOG", TDAValue::Text(FFolder)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                           {"TABLE_NAME", TDAValue::Text(name)}, {"COLUMN_NAME", TDAValue::Text(data.ColumnName(c))},
                           {"POSITION", TDAValue::Int(data.FieldNo(c) + 1)}, {"DATA_TYPE", TDAValue::Text(typeName)},
                           {"NULLABLE", TDAValue::Int(d.required ? 0 : 1)}};
            const bool hasScale = d.decimals > 0;
            const char type = data.Handler().GetFieldType(data.FieldNo(c));
            const bool carriesLength = type == 'C' || type == 'V' || type == 'Q' || ((type == 'N' || type == 'F') && !hasScale);
            row["DATA_LENGTH"] = carriesLength ? TDAValue::Int(d.length) : TDAValue::Null();
            row["DATA_PRECISION"] = hasScale ? TDAValue::Int(d.length) : TDAValue::Null();
            row["DATA_SCALE"] = hasScale ? TDAValue::Int(d.decimals) : TDAValue::Null();
            row["DEFAULT_VALUE"] = d.defaultValue ? TDAValue::Text(*d.defaultValue) : TDAValue::Null();
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string MissingTableName(const std::string& message) {
    const std::string marker = "no such table:";
    const size_t at = message.find(marker);
    if (at == std::string::npos) return {};
    std::string name = Trim(message.substr(at + marker.size()));
    // "schema.table": the schema is the folder, which may itself hold dots.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find('/') != std::string::npos) name = name.substr(dot + 1);
    return name;
}

}  // namespace dalvera
