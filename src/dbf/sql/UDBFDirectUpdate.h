// An UPDATE of one table by key with parameters, run by the table-file handler directly instead
// of through SQLite's virtual table: the records SQLite would change get the same field values,
// errors and journal entries, without the statement machine in between.
//
// Only the plain form is taken: UPDATE table SET c1 = :p1 [, c2 = :p2 ...] WHERE k = :pk, one
// distinct parameter per column, the key column not among the set ones. A run goes directly only
// when a tag of the production index answers the key comparison (with the parameter after
// SQLite's own comparison affinity) and the engine decides it exactly as SQLite would for every
// record the tag gives (TDBFConstraint::Decide); any other run is left to SQLite before anything
// is changed (the statement's result is the same either way).
// Set fields take the parameter values as SQLite hands them to the table (no affinity, as in an
// INSERT); the other fields keep their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/sql/UDBFConstraint.h"
#include "dbf/core/UDBFValue.h"

struct sqlite3_stmt;

namespace dalvera {

class TDAParam;
class TDBFData;
class TDBFDatabase;

struct TDBFUpdateShape {
    std::string Table;
    std::vector<std::string> Columns;       // the set columns
    std::vector<std::string> Placeholders;  // their parameter names without ":"
    std::string KeyColumn;
    std::string KeyPlaceholder;
};

// Recognises the plain form; false for anything else.
bool ParseSimpleUpdate(const std::string& sql, TDBFUpdateShape& shape);

class TDBFDirectUpdate {
public:
    // False from Plain() when sql is not of the plain form.
    TDBFDirectUpdate(TDBFDatabase& database, std::string sql);
    ~TDBFDirectUpdate();
    TDBFDirectUpdate(const TDBFDirectUpdate&) = delete;
    TDBFDirectUpdate& operator=(const TDBFDirectUpdate&) = delete;

    const std::string& Sql() const { return FSql; }
    bool Plain() const { return FPlain; }
    // Runs the statement for the parameters' current values. False when SQLite must run it
    // (nothing was changed then); otherwise rowsAffected is the number of records changed.
    // Raises the table's error (as SQLite would report it) when a record cannot be changed.
    bool Execute(const std::vector<TDAParam>& params, long long& rowsAffected);

private:
    // Finds the table, its columns and the parameters; false when something is missing.
    bool Resolve(const std::vector<TDAParam>& params);
    // The last run's resolution still holds for data and params.
    bool StillResolved(const TDBFData* data, const std::vector<TDAParam>& params) const;
    // The key parameter after the comparison's affinity, as SQLite itself converts it.
    bool KeyConstraint(const TDAParam& param);

    TDBFDatabase& FDatabase;
    std::string FSql;
    TDBFUpdateShape FShape;
    bool FPlain = false;
    TDBFData* FData = nullptr;         // the table of the running run
    std::uint64_t FResolvedAt = 0;     // the database's Declarations() when FData was resolved
    std::size_t FParamCount = 0;       // the number of parameters then
    std::vector<int> FFieldNos;        // field of each set column
    std::vector<std::size_t> FParamOf;  // parameter of each set column
    std::size_t FKeyParam = 0;
    TDBFConstraint FKey;
    std::vector<TDBFValue> FValues;
    std::vector<std::int64_t> FCandidates, FMatches;
    TDBFValue FScratch, FIndexValue;
    sqlite3_stmt* FAffinity = nullptr;  // "SELECT ?1": hands a bound value back as SQLite holds it
};

}  // namespace dalvera
