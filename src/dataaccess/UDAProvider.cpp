/*
 * Holds the SQLite-backed session's transaction calls, the check and normalization of a provider
 * option's value, the mapping from a declared column type to a field type, and a process-wide
 * registry of providers by name. Transactions run plain SQL through one helper that turns SQLite's
 * error text into an EDalveraError. The registry's lock guards each Find and Register.
 */
#include "dataaccess/UDAProvider.h"

#include <mutex>
#include <sqlite3.h>

#include "platform/UExceptions.h"

namespace dalvera {

// On success normalized gets the canonical text; for Integer it is the parsed number's decimal
// form, and for Choice the choice's own spelling.
bool TDAOptionInfo::Accepts(const std::string& value, std::string& normalized) const {
    switch (Kind) {
        case TKind::Text: normalized = value; return true;
        case TKind::Integer: {
            long long n = 0;
            if (!TryStrToInt(value, n)) return false;
            normalized = std::to_string(n);
            return true;
        }
        case TKind::Boolean:
            // Both "1" and "-1" count as true, so either is normalized to "True".
            if (SameText(value, "True") || value == "1" || value == "-1") {
                normalized = "True";
                return true;
            }
            if (SameText(value, "False") || value == "0") {
                normalized = "False";
                return true;
            }
            return false;
        case TKind::Choice:
            for (const std::string& choice : Choices) {
                if (SameText(choice, value)) {
                    normalized = choice;
                    return true;
                }
            }
            return false;
    }
    // Reached only for a Kind that none of the cases covers.
    return false;
}

static void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases SQLite's buffer.
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw EDalveraError(message);
    }
}

// Each call runs one statement on Db(); a failure throws with SQLite's message.
void TDASession::StartTransaction() { Exec(Db(), "BEGIN"); }
void TDASession::Commit() { Exec(Db(), "COMMIT"); }
void TDASession::Rollback() { Exec(Db(), "ROLLBACK"); }

TFieldType TDASession::FieldTypeOfDeclared(const std::string& declaredType) const {
    return FieldTypeOfDeclaredType(declaredType);
}

TFieldType FieldTypeOfDeclaredType(const std::string& declaredType) {
    // Only the text before '(' counts, so "VARCHAR(40)" matches VARCHAR; any unknown name falls to
    // ftString.
    const std::string t = UpperCase(Trim(declaredType.substr(0, declaredType.find('('))));
    if (t == "VARCHAR" || t == "CHAR" || t == "NVARCHAR") return TFieldType::ftString;
    if (t == "TEXT" || t == "MEMO" || t == "CLOB") return TFieldType::ftMemo;
    if (t == "INTEGER" || t == "INT") return TFieldType::ftInteger;
    if (t == "MONEY" || t == "CURRENCY") return TFieldType::ftCurrency;
    if (t == "DOUBLE" || t == "FLOAT" || t == "REAL" || t == "NUMERIC" || t == "DECIMAL") return TFieldType::ftFloat;
    if (t == "BIGINT") return TFieldType::ftLargeint;
    if (t == "DATE") return TFieldType::ftDate;
    if (t == "DATETIME" || t == "TIMESTAMP") return TFieldType::ftDateTime;
    if (t == "TIME") return TFieldType::ftTime;
    if (t == "BOOLEAN" || t == "LOGICAL") return TFieldType::ftBoolean;
    if (t == "VARBYTES" || t == "VARBINARY") return TFieldType::ftVarBytes;
    if (t == "BLOB") return TFieldType::ftBlob;
    return TFieldType::ftString;
}

namespace {

struct TProviders {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<TDAProvider>, TCaseInsensitiveLess> byName;
};

TProviders& Providers() {
    // Allocated once and never freed, so lookups made while other statics are destroyed still find
    // it.
    static TProviders* providers = new TProviders();
    return *providers;
}

}  // namespace

TDAProvider* TDAProvider::Find(const std::string& name) {
    TProviders& p = Providers();
    std::lock_guard<std::mutex> guard(p.lock);
    // The map compares names case-insensitively, so "Sqlite" finds a provider registered as
    // "SQLITE".
    auto it = p.byName.find(name);
    return it == p.byName.end() ? nullptr : it->second.get();
}

void TDAProvider::Register(std::unique_ptr<TDAProvider> provider) {
    TProviders& p = Providers();
    std::lock_guard<std::mutex> guard(p.lock);
    const std::string name = provider->Name();
    // A name already registered, in any case, is replaced and its earlier provider destroyed.
    p.byName[name] = std::move(provider);
}

}  // namespace dalvera
