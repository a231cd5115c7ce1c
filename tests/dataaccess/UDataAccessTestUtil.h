// Helpers shared by the tests that compare the DBF engine with ordinary SQLite tables.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"

namespace dalvera::test {

// Runs a script (statements separated by ';') on the connection.
inline void RunScript(TUniConnection& c, const std::string& sql) {
    TUniScript s(c);
    s.SQL = sql;
    s.Execute();
}

// The rows of a query, each as its values joined by '|' ("null" for a null).
inline std::vector<std::string> QueryRows(TUniConnection& c, const std::string& sql) {
    TUniQuery q(c);
    q.SetSQL(sql);
    std::vector<std::string> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        std::string row;
        for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + (q.IsNull(i) ? "null" : q.AsText(i));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace dalvera::test
