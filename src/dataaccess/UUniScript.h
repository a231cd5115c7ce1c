// Runs a script of SQL statements on a connection, one after the other; the first failing
// statement raises its error and the rest do not run.
//
// Statements are separated by ";" outside quoted texts ('...' and "..."), bracketed names [...]
// and comments (-- to the end of the line, /* ... */). BEGIN, COMMIT and ROLLBACK statements
// drive the connection's transaction.
//
// Each statement knows the line of the script where it starts (from 1, at its first character
// that is neither blank nor comment), counting lines as an editor shows them: LF, CR LF and a
// lone CR each end a line, also inside quoted texts and comments.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/UUniConnection.h"
#include "platform/UExceptions.h"

namespace dalvera {

struct TScriptStatement {
    std::string Text;  // trimmed; comments before the statement stay in it
    int Line = 0;      // the script line of its first character outside comments
    std::string FirstLine;  // the statement's text on that line, from that character on
};

// The statements of a script, empty ones and ones that hold only comments left out.
std::vector<TScriptStatement> SplitScriptStatements(const std::string& script);
// The texts of SplitScriptStatements.
std::vector<std::string> SplitScript(const std::string& script);

// A statement of a script failed. The message names the statement by its line and first line in
// front of the cause: "statement at line 7 (CREAT TABLE T (A C(10))): near "CREAT": syntax error".
class EScriptError : public EDalveraError {
public:
    EScriptError(const TScriptStatement& statement, const std::string& cause, int kept, int rolledBack);
    int Line() const { return FLine; }
    // The error of the statement itself, without the place.
    const std::string& Cause() const { return FCause; }
    // Statements before the failing one whose work stays done.
    int Kept() const { return FKept; }
    // Statements of the transaction the script had opened, undone because of the failure; -1
    // when no transaction was open.
    int RolledBack() const { return FRolledBack; }
    // What the failure left behind, for the log: "The script stopped at that statement; the 3
    // statements before it stay done."
    std::string Outcome() const;

private:
    int FLine;
    std::string FCause;
    int FKept;
    int FRolledBack;
};

class TUniScript {
public:
    explicit TUniScript(TUniConnection& connection) : FConnection(connection) {}
    std::string SQL;
    // Runs every statement; returns how many ran. A failing statement raises EScriptError; when
    // a transaction the script opened is still open then, it is rolled back first.
    int Execute();

private:
    TUniConnection& FConnection;
};

}  // namespace dalvera
