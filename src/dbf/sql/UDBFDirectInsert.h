// Array INSERTs of parameters into one table, stored by the table-file handler directly instead
// of through SQLite's virtual table: the same record writes, values and error texts, without the
// statement machine in between.
//
// Only the plain form is taken: INSERT INTO table [(columns)] VALUES (:p1, :p2, ...), with one
// distinct parameter per listed column; any other statement is left to SQLite.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

class TDAParam;
class TDBFDatabase;

struct TDBFInsertShape {
    std::string Table;
    std::vector<std::string> Columns;       // empty: every column in table order
    std::vector<std::string> Placeholders;  // parameter names without ":"
};

// Recognises the plain form; false for anything else.
bool ParseSimpleInsert(const std::string& sql, TDBFInsertShape& shape);

// Stores rows first .. first + count - 1 of the parameters' values. False when the statement is
// not of the plain form or names something the table lacks (SQLite then runs it and reports).
// Raises EArrayExecuteError with the rows stored before a failing row.
// REQUIRES: 0 <= first, 0 <= count; every parameter holds at least first + count values
bool InsertRowsDirect(TDBFDatabase& database, const std::string& sql, const std::vector<TDAParam>& params, int first,
                      int count);

}  // namespace dalvera
