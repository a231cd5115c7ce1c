// A temporary folder of DBF tables made with SQL, and the destination connection on it, for the
// tests of the query tabs.
#pragma once

#include <string>

#include "app/UApp.h"
#include "dataaccess/UUniConnection.h"
#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "support/UTestSupport.h"

namespace dalvera::test {

// The first value of the first row of a query on the connection (opened when closed), as text.
inline std::string FirstValue(TUniConnection& connection, const std::string& sql) {
    connection.Open();  // a tab's runner closes it after a script
    TUniQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    return query.Eof() ? std::string() : query.AsText(0);
}

struct TDbfFolder {
    TTempDir dir;
    TUniConnection connection{"DBF"};

    TDbfFolder() {
        static const bool registered = [] {
            RegisterCoreClasses();
            return true;
        }();
        (void)registered;
        connection.Database = dir.Path();
        connection.SetOption("Direct", "True");
        connection.SetOption("DBFFormat", "dfFoxPro2");
        connection.Open();
    }

    void Run(const std::string& sql) {
        TUniScript script(connection);
        script.SQL = sql;
        script.Execute();
    }

    // Table name with count records: ID 1 .. count and NAME "n" + ID.
    void MakeTable(const std::string& name, int count) {
        Run("CREATE TABLE " + name + " (ID NUMERIC(8,0), NAME CHAR(20))");
        if (count > 0)
            Run("INSERT INTO " + name +
                " (ID, NAME) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                std::to_string(count) + ") SELECT x, 'n' || x FROM c");
    }
};

}  // namespace dalvera::test
