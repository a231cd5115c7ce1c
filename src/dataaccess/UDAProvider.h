// Providers plug a kind of database into the data-access layer. Every provider serves SQL
// through an SQLite connection it owns (a database file, or an in-memory database whose tables
// are virtual tables over other files); it may run some statements itself, offers a catalogue and
// maps declared column types to field types.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/UDAValue.h"
#include "dataaccess/UFieldTypes.h"
#include "platform/UStrUtil.h"

struct sqlite3;

namespace dalvera {

class TDAParam;

// A named option of a provider: its default and, for a closed set, the values it accepts
// (compared ignoring case). Boolean options accept "True" and "False".
struct TDAOptionInfo {
    enum class TKind { Text, Integer, Boolean, Choice };
    std::string Name;
    TKind Kind = TKind::Text;
    std::string Default;
    std::vector<std::string> Choices;

    // Whether value is acceptable; the normalised spelling goes to normalized.
    bool Accepts(const std::string& value, std::string& normalized) const;
};

using TDAOptions = std::map<std::string, std::string, TCaseInsensitiveLess>;

struct TDAConnectParams {
    std::string Database;
    std::string Username;
    std::string Password;
    TDAOptions Options;  // every declared option, defaults filled in
};

// Rows of a catalogue kind: named columns, one map per row.
using TDAMetaRow = std::map<std::string, TDAValue, TCaseInsensitiveLess>;
using TDAMetaRows = std::vector<TDAMetaRow>;

// One open connection of a provider.
class TDASession {
public:
    virtual ~TDASession() = default;
    virtual sqlite3* Db() = 0;
    // Runs a statement the provider handles itself (such as DDL on files); false when SQLite
    // should run it. rowsAffected receives the count of a handled statement.
    virtual bool ExecuteDirect(const std::string& sql, long long& rowsAffected) {
        (void)sql;
        (void)rowsAffected;
        return false;
    }
    // Called when preparing a statement failed with message; true when the provider made the
    // missing object known (a table file declared on first use) and preparing may be retried.
    virtual bool ResolvePrepareError(const std::string& message) {
        (void)message;
        return false;
    }
    // Runs an array execution of a statement the provider can store without SQLite (a plain
    // INSERT of parameters into one table), with the same results and errors; false to let
    // SQLite run it. On a failing row raises EArrayExecuteError with the rows stored before it.
    virtual bool ExecuteArrayDirect(const std::string& sql, const std::vector<TDAParam>& params, int first,
                                    int count) {
        (void)sql;
        (void)params;
        (void)first;
        (void)count;
        return false;
    }
    // Runs one execution of a prepared statement with the parameters' current values without
    // SQLite (a plain UPDATE by key of a DBF table), with the same results and errors; false to
    // let SQLite run it. rowsAffected: the rows changed.
    virtual bool ExecuteParamsDirect(const std::string& sql, const std::vector<TDAParam>& params, long long& rowsAffected) {
        (void)sql;
        (void)params;
        (void)rowsAffected;
        return false;
    }
    virtual void StartTransaction();
    virtual void Commit();
    // A commit followed at once by the start of the next transaction (TUniConnection::CommitRetaining).
    virtual void CommitRetaining() {
        Commit();
        StartTransaction();
    }
    virtual void Rollback();
    // Writes what the session holds back for speed after a commit (a load calls it at its end).
    virtual void FinishWrites() {}
    // Before a load writes the table: checks, where the provider can, that every write the load
    // makes can go through, and raises an error naming what cannot, before anything is written.
    virtual void PrepareTableWrite(const std::string& table) { (void)table; }
    // Catalogue rows of a kind ("Tables", "Columns", "Indexes", "IndexColumns"); restrictions by
    // column name. Other kinds raise "Unsupported metadata kind".
    virtual TDAMetaRows MetaData(const std::string& kind, const TDAOptions& restrictions) = 0;
    virtual TFieldType FieldTypeOfDeclared(const std::string& declaredType) const;
    virtual std::string ServerVersion() const = 0;
};

class TDAProvider {
public:
    virtual ~TDAProvider() = default;
    virtual std::string Name() const = 0;
    virtual std::vector<TDAOptionInfo> Options() const = 0;
    virtual std::unique_ptr<TDASession> Connect(const TDAConnectParams& params) = 0;
    // Options that belong to the process rather than to one connection: setting one through any
    // connection sets it for every connection, reading it reads the process's value, and Connect
    // ignores it. SetProcessOption returns false for a name that is no such option and raises
    // "Invalid value: ..." for a value it does not take; ProcessOption returns false likewise.
    virtual bool SetProcessOption(const std::string&, const std::string&) { return false; }
    virtual bool ProcessOption(const std::string&, std::string&) const { return false; }

    // The provider registered under a name (ignoring case); nullptr when there is none.
    static TDAProvider* Find(const std::string& name);
    // Registers a provider for the life of the process; a name registered again is replaced.
    static void Register(std::unique_ptr<TDAProvider> provider);
};

// The field type of a declared column type: VARCHAR(n) String, TEXT Memo, INTEGER Integer,
// MONEY Currency, DOUBLE/FLOAT/REAL Float, NUMERIC(l, d) Float, BIGINT Largeint, DATE Date,
// DATETIME DateTime, BOOLEAN Boolean, VARBYTES(n) VarBytes, BLOB Blob; anything else String.
TFieldType FieldTypeOfDeclaredType(const std::string& declaredType);

}  // namespace dalvera
