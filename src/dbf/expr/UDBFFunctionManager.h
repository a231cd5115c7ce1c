// Registers the key-expression functions with an SQLite connection as scalar functions, under
// the same names and for each argument count each function takes.
#pragma once

#include <vector>

struct sqlite3;

namespace dalvera {

struct TDBFFunctionInfo;
class TDBFFunctions;

// One SQLite registration: a function of the table with one argument count.
struct TDBFFunctionDesc {
    const TDBFFunctionInfo* Info = nullptr;
    const TDBFFunctions* Functions = nullptr;
    int ArgCount = 0;
};

// The descriptions point into the function table, which must outlive the manager and every
// connection it registered with, and must not change meanwhile.
class TDBFFunctionManager {
public:
    explicit TDBFFunctionManager(const TDBFFunctions& functions);
    // One description per function and argument count.
    const std::vector<TDBFFunctionDesc>& Descriptions() const { return FDescs; }
    // Throws EDBFError naming the function when SQLite refuses a registration.
    void Register(sqlite3* db) const;

private:
    std::vector<TDBFFunctionDesc> FDescs;
};

// Registers every built-in function. Functions that give no value (RECNO, STRIPF) return NULL;
// a failing call ends the statement with the function's message.
void RegisterDBFFunctions(sqlite3* db);

}  // namespace dalvera
