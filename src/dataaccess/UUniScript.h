// Runs a script of SQL statements on a connection, one after the other; the first failing
// statement raises its error and the rest do not run.
//
// Statements are separated by ";" outside quoted texts ('...' and "..."), bracketed names [...]
// and comments (-- to the end of the line, /* ... */). BEGIN, COMMIT and ROLLBACK statements
// drive the connection's transaction.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/UUniConnection.h"

namespace dalvera {

// The statements of a script, trimmed, empty ones left out; comments stay inside statements.
std::vector<std::string> SplitScript(const std::string& script);

class TUniScript {
public:
    explicit TUniScript(TUniConnection& connection) : FConnection(connection) {}
    std::string SQL;
    // Runs every statement; returns how many ran.
    int Execute();

private:
    TUniConnection& FConnection;
};

}  // namespace dalvera
