#include "dbf/sql/UDBFDatabase.h"

#include <algorithm>

#include <dirent.h>
#include <sqlite3.h>

#include <cassert>

#include "dbf/expr/UDBFFunctionManager.h"
#include "dbf/sql/UDBFVirtualTable.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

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
    ScanFolder();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
    if (sqlite3_open_v2(":memory:", &FDb, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(FDb);  // statements still open keep it until they finish
        throw EDalveraError("Cannot open the SQL engine");
    }
    try {
        if (sqlite3_create_module_v2(FDb, "dbf", &TDBFVirtualTable::Module(), this, nullptr) != SQLITE_OK)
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

void TDBFDatabase::ScanFolder() {
    if (DIR* dir = ::opendir(FFolder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (!EndsWithDbf(name) || !FileExists(FFolder + "/" + name)) continue;
            const std::string table = UpperCase(name.substr(0, name.size() - 4));
            const bool known = std::any_of(FEntries.begin(), FEntries.end(),
                                           [&](const TEntry& entry) { return entry.FileName == FFolder + "/" + name; });
            if (!known) FEntries.push_back({table, FFolder + "/" + name, nullptr});
        }
        ::closedir(dir);
    }
}

void TDBFDatabase::Rescan() {
    // A table still declared keeps its entry; one never used whose file has gone is forgotten.
    FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(),
                                  [](const TEntry& entry) { return !entry.Data && !FileExists(entry.FileName); }),
                   FEntries.end());
    ScanFolder();
}

std::vector<std::string> TDBFDatabase::TableNames() const {
    std::vector<std::string> names;
    for (const TEntry& e : FEntries) names.push_back(e.TableName);
    return names;
}

TDBFData& TDBFDatabase::AcquireAt(std::size_t index) {
    assert(index < FEntries.size());
    Register(FEntries[index]);
    return *FEntries[index].Data;
}

void TDBFDatabase::Register(TEntry& entry) {
    if (entry.Data) return;
    ++FDeclarations;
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
        ++FDeclarations;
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
