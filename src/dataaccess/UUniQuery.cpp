#include "dataaccess/UUniQuery.h"

#include <sqlite3.h>

#include "platform/UExceptions.h"

namespace dalvera {

TUniQuery::~TUniQuery() { Finalize(); }

void TUniQuery::Finalize() {
    if (FStmt != nullptr) sqlite3_finalize(FStmt);
    FStmt = nullptr;
    FPreparedFor = nullptr;
    FEof = true;
}

void TUniQuery::SetSQL(const std::string& sql) {
    Finalize();
    FSQL = sql;
    FDirect = false;
    FParams.clear();
    FParamIndex.clear();
}

void TUniQuery::Fail(const std::string& what) const {
    sqlite3* db = FConnection.Session().Db();
    throw EDalveraError(what.empty() ? std::string(sqlite3_errmsg(db)) : what);
}

void TUniQuery::Prepare() {
    TDASession& session = FConnection.Session();
    if (FStmt != nullptr && FPreparedFor == &session) return;
    Finalize();
    const char* tail = nullptr;
    // A statement may name several objects the provider declares on first use: one at a time.
    for (int attempt = 0;; ++attempt) {
        if (sqlite3_prepare_v2(session.Db(), FSQL.c_str(), static_cast<int>(FSQL.size()), &FStmt, &tail) == SQLITE_OK)
            break;
        const std::string message = sqlite3_errmsg(session.Db());
        Finalize();
        if (attempt >= 64 || !session.ResolvePrepareError(message)) throw EDalveraError(message);
    }
    FPreparedFor = &session;
    for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
        if (*p != ';' && static_cast<unsigned char>(*p) > ' ') {
            Finalize();
            throw EDalveraError("A query runs one statement; run several through a script");
        }
    }
    // Keep values of parameters that are still there.
    std::vector<TDAParam> old = std::move(FParams);
    FParams.clear();
    FParamIndex.clear();
    const int count = FStmt != nullptr ? sqlite3_bind_parameter_count(FStmt) : 0;
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(FStmt, i);
        if (raw == nullptr) continue;
        const std::string name = raw + 1;  // without ":", "@" or "$"
        TDAParam param;
        param.Name = name;
        for (TDAParam& o : old)
            if (SameText(o.Name, name)) param = std::move(o);
        FParams.push_back(std::move(param));
        FParamIndex.push_back(i);
    }
}

TDAParam& TUniQuery::ParamByName(const std::string& name) {
    if (!FDirect && FStmt == nullptr) {
        try {
            Prepare();
        } catch (const EDalveraError&) {
            // Statements the provider runs itself have no parameters; report the name below.
        }
    }
    for (TDAParam& p : FParams)
        if (SameText(p.Name, name)) return p;
    throw EDalveraError("Parameter " + name + " not found");
}

void TUniQuery::Bind(int index, const TDAValue& value) {
    int rc = SQLITE_OK;
    switch (value.Kind()) {
        case TDAValue::TKind::Null: rc = sqlite3_bind_null(FStmt, index); break;
        case TDAValue::TKind::Int: rc = sqlite3_bind_int64(FStmt, index, value.AsInt()); break;
        case TDAValue::TKind::Float: rc = sqlite3_bind_double(FStmt, index, value.AsFloat()); break;
        case TDAValue::TKind::Text:
            rc = sqlite3_bind_text64(FStmt, index, value.Bytes().data(), value.Bytes().size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        case TDAValue::TKind::Blob:
            rc = sqlite3_bind_blob64(FStmt, index, value.Bytes().data(), value.Bytes().size(), SQLITE_TRANSIENT);
            break;
    }
    if (rc != SQLITE_OK) Fail("");
}

bool TUniQuery::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string message = sqlite3_errmsg(FConnection.Session().Db());
    sqlite3_reset(FStmt);
    throw EDalveraError(message);
}

long long TUniQuery::Execute() {
    TDASession& session = FConnection.Session();
    long long affected = 0;
    if (FStmt == nullptr && session.ExecuteDirect(FSQL, affected)) {
        FDirect = true;
        FRowsAffected = affected;
        return affected;
    }
    try {
        if (!FParams.empty() && session.ExecuteParamsDirect(FSQL, FParams, affected)) {
            FRowsAffected = affected;
            return affected;
        }
    } catch (const std::exception& e) {
        throw EDalveraError(e.what());  // as SQLite reports a table's error
    }
    Prepare();
    sqlite3_reset(FStmt);
    for (size_t p = 0; p < FParams.size(); ++p) Bind(FParamIndex[p], FParams[p].Value);
    while (Step()) {
    }
    sqlite3_reset(FStmt);
    FRowsAffected = sqlite3_changes64(session.Db());
    return FRowsAffected;
}

long long TUniQuery::ExecuteArray(int first, int count) {
    Prepare();
    const int arraySize = first + count;
    for (const TDAParam& p : FParams)
        if (static_cast<int>(p.Values.size()) < arraySize)
            throw EDalveraError("Parameter " + p.Name + " has " + std::to_string(p.Values.size()) + " values, " +
                                std::to_string(arraySize) + " needed");
    sqlite3* db = FConnection.Session().Db();
    const bool ownTransaction = !FConnection.InTransaction();
    if (ownTransaction) FConnection.StartTransaction();
    try {
        if (FConnection.Session().ExecuteArrayDirect(FSQL, FParams, first, count)) {
            if (ownTransaction) FConnection.Commit();
            FRowsAffected = count;
            return count;
        }
    } catch (...) {
        if (ownTransaction) FConnection.Commit();  // the rows before a failing one stay
        throw;
    }
    long long stored = 0;
    FRowsAffected = 0;
    for (int row = first; row < arraySize; ++row) {
        sqlite3_reset(FStmt);
        try {
            for (size_t p = 0; p < FParams.size(); ++p)
                Bind(FParamIndex[p], FParams[p].Values[static_cast<size_t>(row)]);
            while (Step()) {
            }
        } catch (const std::exception& e) {
            sqlite3_reset(FStmt);
            // The rows before the failing one are kept: a retry starts at the failing row.
            if (ownTransaction) FConnection.Commit();
            throw EArrayExecuteError(e.what(), stored);
        }
        FRowsAffected += sqlite3_changes64(db);
        ++stored;
    }
    sqlite3_reset(FStmt);
    if (ownTransaction) FConnection.Commit();
    return stored;
}

void TUniQuery::Open() {
    Prepare();
    sqlite3_reset(FStmt);
    for (size_t p = 0; p < FParams.size(); ++p) Bind(FParamIndex[p], FParams[p].Value);
    FEof = !Step();
}

void TUniQuery::Next() {
    if (!FEof) FEof = !Step();
}

void TUniQuery::Close() {
    if (FStmt != nullptr) sqlite3_reset(FStmt);
    FEof = true;
}

int TUniQuery::FieldCount() const { return FStmt != nullptr ? sqlite3_column_count(FStmt) : 0; }

std::string TUniQuery::FieldName(int i) const {
    const char* name = FStmt != nullptr ? sqlite3_column_name(FStmt, i) : nullptr;
    return name != nullptr ? name : "";
}

std::string TUniQuery::DeclaredType(int i) const {
    const char* type = FStmt != nullptr ? sqlite3_column_decltype(FStmt, i) : nullptr;
    return type != nullptr ? type : "";
}

TFieldType TUniQuery::FieldType(int i) const {
    const std::string declared = DeclaredType(i);
    if (!declared.empty()) return FConnection.Session().FieldTypeOfDeclared(declared);
    // An expression: the type of the current value.
    if (!FEof) {
        switch (sqlite3_column_type(FStmt, i)) {
            case SQLITE_INTEGER: return TFieldType::ftLargeint;
            case SQLITE_FLOAT: return TFieldType::ftFloat;
            case SQLITE_BLOB: return TFieldType::ftBlob;
            default: break;
        }
    }
    return TFieldType::ftString;
}

TDAValue TUniQuery::Value(int i) const {
    if (FEof || FStmt == nullptr) return {};
    switch (sqlite3_column_type(FStmt, i)) {
        case SQLITE_NULL: return TDAValue::Null();
        case SQLITE_INTEGER: return TDAValue::Int(sqlite3_column_int64(FStmt, i));
        case SQLITE_FLOAT: return TDAValue::Float(sqlite3_column_double(FStmt, i));
        case SQLITE_BLOB: {
            const void* data = sqlite3_column_blob(FStmt, i);
            const int size = sqlite3_column_bytes(FStmt, i);
            return TDAValue::Blob(std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
        }
        default: {
            const unsigned char* text = sqlite3_column_text(FStmt, i);
            const int size = sqlite3_column_bytes(FStmt, i);
            return TDAValue::Text(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)));
        }
    }
}

bool TUniQuery::IsNull(int i) const { return Value(i).IsNull(); }

}  // namespace dalvera
