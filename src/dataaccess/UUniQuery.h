// A statement on a connection: SQL text with named ":name" parameters, single or array
// execution, rows affected, and a forward-only result with field names and field types.
//
// Invariant: a prepared statement belongs to the connection's current session; closing the
// connection invalidates it, and the query prepares again on next use.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/UDAValue.h"
#include "dataaccess/UFieldTypes.h"
#include "dataaccess/UUniConnection.h"

struct sqlite3_stmt;

namespace dalvera {

class TDAParam {
public:
    std::string Name;  // without the ":"
    TFieldType DataType = TFieldType::ftString;
    TDAValue Value;                 // for single execution
    std::vector<TDAValue> Values;   // for array execution, one per row
};

// Array execution stopped at a row: the rows before it are stored, the rest are not.
class EArrayExecuteError : public std::runtime_error {
public:
    EArrayExecuteError(const std::string& message, long long stored)
        : std::runtime_error(message), FStored(stored) {}
    // Rows stored before the failing row (also the failing row's index from 0).
    long long Stored() const { return FStored; }

private:
    long long FStored;
};

class TUniQuery {
public:
    explicit TUniQuery(TUniConnection& connection) : FConnection(connection) {}
    ~TUniQuery();
    TUniQuery(const TUniQuery&) = delete;
    TUniQuery& operator=(const TUniQuery&) = delete;

    void SetSQL(const std::string& sql);
    const std::string& SQL() const { return FSQL; }
    TUniConnection& Connection() const { return FConnection; }
    // Compiles the statement and lists its parameters (values already set are kept by name).
    void Prepare();
    bool Prepared() const { return FStmt != nullptr; }

    std::vector<TDAParam>& Params() { return FParams; }
    // Raises "Parameter " + name + " not found".
    TDAParam& ParamByName(const std::string& name);

    // Runs the statement once with the parameters' Value; returns the rows affected.
    long long Execute();
    // Runs the statement once per row of the parameters' Values (all of length arraySize).
    // Returns the rows stored; on a failing row raises EArrayExecuteError with the rows stored
    // before it and the row's error. Outside a transaction the rows are committed in one go, and
    // the rows before a failing one stay committed.
    long long ExecuteArray(int arraySize) { return ExecuteArray(0, arraySize); }
    // The same for the value slots first .. first + count - 1.
    long long ExecuteArray(int first, int count);
    long long RowsAffected() const { return FRowsAffected; }

    // Opens the result of a select; the first row (if any) is current.
    void Open();
    bool Eof() const { return FEof; }
    void Next();
    void Close();
    int FieldCount() const;
    std::string FieldName(int i) const;
    TFieldType FieldType(int i) const;
    std::string DeclaredType(int i) const;
    TDAValue Value(int i) const;
    bool IsNull(int i) const;
    std::string AsText(int i) const { return Value(i).AsText(); }

private:
    void Finalize();
    void Bind(int index, const TDAValue& value);
    // One step; returns true for a row. Raises with the connection's error.
    bool Step();
    [[noreturn]] void Fail(const std::string& what) const;

    TUniConnection& FConnection;
    std::string FSQL;
    sqlite3_stmt* FStmt = nullptr;
    TDASession* FPreparedFor = nullptr;
    bool FDirect = false;  // the provider runs this statement itself
    std::vector<TDAParam> FParams;
    std::vector<int> FParamIndex;  // the statement's parameter number for each param
    long long FRowsAffected = 0;
    bool FEof = true;
};

}  // namespace dalvera
