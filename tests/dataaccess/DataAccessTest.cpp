/*
 * Exercises the SQLite provider through the data access layer: connection options, named
 * parameters, field types and row counts, array execution that fails part way, script splitting
 * and error reporting, and catalogue metadata. Each test builds its own TDb and drives it through
 * TUniQuery, TUniScript or TUniMetaData. Results are compared as rows joined by "|", with nulls
 * shown as "null", as the expectations below show.
 */
#include <gtest/gtest.h>

#include "dataaccess/USQLiteProvider.h"
#include "dataaccess/UUniConnection.h"
#include "dataaccess/UUniMetaData.h"
#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "platform/UExceptions.h"
#include "support/UTestSupport.h"
#include "UDataAccessTestUtil.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// A SQLite database in a file of a fresh temporary folder, opened on construction; providers are
// registered before Open so the name "SQLite" resolves.
struct TDb {
    TTempDir dir;
    TUniConnection connection{"SQLite"};
    TDb() {
        RegisterBuiltInProviders();
        connection.Database = dir.File("t.db");
        connection.Open();
    }
    void Run(const std::string& sql) { RunScript(connection, sql); }
    std::vector<std::string> Rows(const std::string& sql) { return QueryRows(connection, sql); }
};

}  // namespace

TEST(DataAccess, ConnectionOptions) {
    RegisterBuiltInProviders();
    // The provider name, option names and boolean values are matched without case: "readonly" sets
    // ReadOnly, and the stored value reads back as "True".
    TUniConnection c("sqlite");
    EXPECT_EQ(c.Option("ReadOnly"), "False");
    c.SetOption("readonly", "true");
    EXPECT_EQ(c.Option("ReadOnly"), "True");
    try {
        c.SetOption("ReadOnly", "maybe");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: maybe for option ReadOnly");
    }
    // An unknown option fails when set, while an unknown provider is only reported at Open, not at
    // construction.
    EXPECT_THROW(c.SetOption("Nothing", "1"), EDalveraError);
    TUniConnection unknown("NoSuchProvider");
    EXPECT_THROW(unknown.Open(), EDalveraError);
    EXPECT_THROW(c.Session(), EDalveraError);  // not open
}

TEST(DataAccess, ParametersResultsAndRowsAffected) {
    TDb db;
    db.Run("create table T (ID integer primary key, NAME varchar(20), PRICE numeric(10, 2), D date)");
    TUniQuery insert(db.connection);
    insert.SetSQL("insert into T (ID, NAME, PRICE, D) values (:ID, :NAME, :PRICE, :D)");
    insert.Prepare();
    // Prepare collects the named parameters in the order they appear, so NAME is at index 1.
    ASSERT_EQ(insert.Params().size(), 4u);
    EXPECT_EQ(insert.Params()[1].Name, "NAME");
    for (int i = 1; i <= 3; ++i) {
        // ParamByName finds ID from "id"; the one prepared statement runs three times with new
        // values, each inserting one row.
        insert.ParamByName("id").Value = TDAValue::Int(i);
        insert.ParamByName("NAME").Value = i == 2 ? TDAValue::Null() : TDAValue::Text("n" + std::to_string(i));
        insert.ParamByName("PRICE").Value = TDAValue::Float(i * 1.5);
        insert.ParamByName("D").Value = TDAValue::Text("2020-01-0" + std::to_string(i));
        EXPECT_EQ(insert.Execute(), 1);
    }
    EXPECT_THROW(insert.ParamByName("missing"), EDalveraError);
    // Row 2 got a null NAME; PRICE i * 1.5 gives 1.5, 3 and 4.5, and 3.0 prints as "3".
    EXPECT_EQ(db.Rows("select ID, NAME, PRICE from T order by ID"),
              (std::vector<std::string>{"1|n1|1.5", "2|null|3", "3|n3|4.5"}));

    TUniQuery select(db.connection);
    select.SetSQL("select ID, NAME, PRICE, D, count(*) over () as N from T where ID > :MIN");
    select.ParamByName("MIN").Value = TDAValue::Int(1);
    select.Open();
    ASSERT_FALSE(select.Eof());
    EXPECT_EQ(select.FieldName(1), "NAME");
    // Declared column types map to field types: integer, varchar, numeric and date give ftInteger,
    // ftString, ftFloat and ftDate.
    EXPECT_EQ(select.FieldType(0), TFieldType::ftInteger);
    EXPECT_EQ(select.FieldType(1), TFieldType::ftString);
    EXPECT_EQ(select.FieldType(2), TFieldType::ftFloat);
    EXPECT_EQ(select.FieldType(3), TFieldType::ftDate);
    EXPECT_EQ(select.FieldType(4), TFieldType::ftLargeint);  // an expression: by its value
    select.Close();

    TUniQuery update(db.connection);
    update.SetSQL("update T set NAME = 'x' where ID >= 2");
    // Execute returns the rows affected: IDs 2 and 3 match here, and the delete below matches
    // none, so it returns 0.
    EXPECT_EQ(update.Execute(), 2);
    update.SetSQL("delete from T where ID = 99");
    EXPECT_EQ(update.Execute(), 0);
    update.SetSQL("select 1; select 2");
    EXPECT_THROW(update.Execute(), EDalveraError);  // one statement per query
    update.SetSQL("select * from NOPE");
    // The message is SQLite's own error text, passed on unchanged.
    try {
        update.Execute();
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "no such table: NOPE");
    }
}

// Row 7 of 10 fails: rows 1 to 6 are stored and reported, and a retry from row 7 stores no row
// twice.
TEST(DataAccess, ArrayExecutionReportsStoredRows) {
    TDb db;
    // NOT NULL makes row 7 (a null ID) fail, and UNIQUE makes any row stored twice by the retry
    // fail too.
    db.Run("create table T (ID integer not null unique, NAME text)");
    // One round in autocommit and one inside an explicit transaction; rows 1 to 6 must survive the
    // failure in both.
    for (bool inTransaction : {false, true}) {
        db.Run("delete from T");
        TUniQuery insert(db.connection);
        insert.SetSQL("insert into T values (:ID, :NAME)");
        insert.Prepare();
        TDAParam& id = insert.ParamByName("ID");
        TDAParam& name = insert.ParamByName("NAME");
        // Values holds one entry per array row; it is cleared so the ten rows pushed below are the
        // only ones.
        id.Values.clear();
        name.Values.clear();
        for (int i = 1; i <= 10; ++i) {
            id.Values.push_back(i == 7 ? TDAValue::Null() : TDAValue::Int(i));
            name.Values.push_back(TDAValue::Text("row" + std::to_string(i)));
        }
        if (inTransaction) db.connection.StartTransaction();
        try {
            insert.ExecuteArray(10);
            FAIL() << "no exception";
        } catch (const EArrayExecuteError& e) {
            EXPECT_EQ(e.Stored(), 6);
            EXPECT_NE(std::string(e.what()).find("NOT NULL"), std::string::npos) << e.what();
        }
        // Retry the rest with row 7 mended.
        id.Values.erase(id.Values.begin(), id.Values.begin() + 6);
        name.Values.erase(name.Values.begin(), name.Values.begin() + 6);
        // After the six stored rows are dropped, index 0 is row 7; once its ID is set,
        // ExecuteArray(4) stores rows 7 to 10.
        id.Values[0] = TDAValue::Int(7);
        EXPECT_EQ(insert.ExecuteArray(4), 4);
        if (inTransaction) db.connection.Commit();
        // Ten rows with ten distinct IDs from 1 to 10 show that none was lost or stored twice.
        EXPECT_EQ(db.Rows("select count(*), count(distinct ID), min(ID), max(ID) from T"),
                  (std::vector<std::string>{"10|10|1|10"}));
    }
}

TEST(DataAccess, ScriptsSplitAndStopAtTheFirstError) {
    struct TCase {
        const char* script;
        std::vector<std::string> statements;
    };
    const TCase cases[] = {
        {"a; b ;\n c", {"a", "b", "c"}},
        {"insert into t values ('x;y', \"p;q\", [w;z]); next", {"insert into t values ('x;y', \"p;q\", [w;z])", "next"}},
        {"select 'it''s; fine'; x", {"select 'it''s; fine'", "x"}},
        {"-- a comment; still comment\nselect 1; /* block; comment */ select 2;;", {"-- a comment; still comment\nselect 1", "/* block; comment */ select 2"}},
        {"-- only a comment", {}},
        {"", {}},
    };
    // Splitting happens only at semicolons outside quotes, brackets and comments. Statements are
    // trimmed, empty ones are dropped, a leading comment stays with its statement, and a script
    // holding only a comment yields none.
    for (const TCase& c : cases) EXPECT_EQ(SplitScript(c.script), c.statements) << c.script;

    TDb db;
    db.Run("create table T (A integer)");
    TUniScript script(db.connection);
    script.SQL = "insert into T values (1); insert into NOPE values (2); insert into T values (3)";
    // The second statement fails, so the first one's row stays and the third never runs.
    EXPECT_THROW(script.Execute(), EDalveraError);
    EXPECT_EQ(db.Rows("select A from T"), (std::vector<std::string>{"1"}));

    script.SQL = "BEGIN; insert into T values (5); ROLLBACK; insert into T values (6)";
    // Execute returns the number of statements run; the script's own ROLLBACK undoes value 5 and
    // leaves no transaction open.
    EXPECT_EQ(script.Execute(), 4);
    EXPECT_FALSE(db.connection.InTransaction());
    EXPECT_EQ(db.Rows("select A from T order by A"), (std::vector<std::string>{"1", "6"}));
}

// A failing statement is named by the script line where it starts, counted as an editor shows
// the lines: comments, blank lines, line breaks inside quoted texts, CR LF and a lone CR all
// count, and nothing a quoted text or comment holds (";", line breaks) shifts the count.
TEST(DataAccess, ScriptErrorsNameTheLineOfTheStatement) {
    struct TCase {
        const char* script;
        int line;
        const char* firstLine;
        int kept;
        // In the fourth case, insert 1 ran before BEGIN and is kept, while insert 2 is undone with
        // the transaction the script opened, giving kept 1 and rolledBack 1.
        int rolledBack;  // -1: no transaction was open
        std::vector<std::string> rows;
    };
    const TCase cases[] = {
        {"-- make rows; not a statement\n"
         "\n"
         "insert into A\n"
         "  values (1);\n"
         "/* a block; comment\n"
         "   over lines */ insert into NOPE values (2);\n"
         "insert into A values (3)",
         6, "insert into NOPE values (2)", 1, -1, {"1"}},
        {"insert into A values ('one;\n"
         "two\r\n"
         "three'); -- a; comment\n"
         "  inser into A values (4);",
         4, "inser into A values (4)", 1, -1, {"one;\ntwo\r\nthree"}},
        {"insert into A values (1);\r\n\r\n/* a lone CR ends a line */\rinsert\rinto NOPE values (1)", 4, "insert", 1, -1, {"1"}},
        {"insert into A values (1);\nBEGIN;\ninsert into A values (2);\ninsert into NOPE values (3);\ninsert into A values (4)",
         4, "insert into NOPE values (3)", 1, 1, {"1"}},
        {"BEGIN; insert into A values (1); COMMIT; insert into A values (2); insert into A values", 1,
         "insert into A values", 4, -1, {"1", "2"}},
    };
    for (const TCase& c : cases) {
        TDb db;
        db.Run("create table A (X)");
        TUniScript script(db.connection);
        script.SQL = c.script;
        try {
            script.Execute();
            ADD_FAILURE() << "no exception: " << c.script;
        } catch (const EScriptError& e) {
            const std::string head = "statement at line " + std::to_string(c.line) + " (" + c.firstLine + "): ";
            EXPECT_EQ(std::string(e.what()).substr(0, head.size()), head) << c.script;
            // The whole message is the head followed by the underlying cause, with nothing after
            // it.
            EXPECT_EQ(std::string(e.what()), head + e.Cause());
            EXPECT_FALSE(e.Cause().empty());
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Kept(), c.kept) << c.script;
            EXPECT_EQ(e.RolledBack(), c.rolledBack) << c.script;
        }
        // No transaction stays open after the failure, even when the script began one itself.
        EXPECT_FALSE(db.connection.InTransaction()) << c.script;
        EXPECT_EQ(db.Rows("select X from A order by rowid"), c.rows) << c.script;
    }
}

TEST(DataAccess, Catalogue) {
    TDb db;
    db.Run("create table ORDERS (ID integer not null, NAME varchar(30), PRICE numeric(10, 2) default 0);"
           "create unique index ORDERS_ID on ORDERS (ID); create index ORDERS_NAME on ORDERS (NAME desc, ID);"
           "create table OTHER (X text); create view V as select ID from ORDERS");
    TUniMetaData meta(db.connection);
    const TDAMetaRows tables = meta.Rows("Tables");
    // Two tables and one view; the view comes third.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[2].at("TABLE_TYPE").AsText(), "VIEW");
    // The TABLE_NAME filter matches "orders" to ORDERS without case.
    EXPECT_EQ(meta.Rows("Tables", {{"TABLE_NAME", "orders"}}).size(), 1u);

    const TDAMetaRows columns = meta.Rows("Columns", {{"TABLE_NAME", "ORDERS"}});
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].at("NULLABLE").AsInt(), 0);
    EXPECT_EQ(columns[1].at("DATA_TYPE").AsText(), "varchar");
    EXPECT_EQ(columns[1].at("DATA_LENGTH").AsInt(), 30);
    // Precision and scale come from the declared numeric(10, 2).
    EXPECT_EQ(columns[2].at("DATA_PRECISION").AsInt(), 10);
    EXPECT_EQ(columns[2].at("DATA_SCALE").AsInt(), 2);
    EXPECT_EQ(columns[2].at("DEFAULT_VALUE").AsText(), "0");

    // Several filters combine, and the index name is also matched without case.
    const TDAMetaRows indexes = meta.Rows("Indexes", {{"TABLE_NAME", "ORDERS"}, {"INDEX_NAME", "orders_id"}});
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].at("UNIQUE").AsInt(), 1);
    const TDAMetaRows keys = meta.Rows("IndexColumns", {{"INDEX_NAME", "ORDERS_NAME"}});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].at("COLUMN_NAME").AsText(), "NAME");
    EXPECT_EQ(keys[0].at("SORT_ORDER").AsText(), "DESC");
    // COLUMN_POSITION counts from 0, so ID, the second key of ORDERS_NAME, has position 1.
    EXPECT_EQ(keys[1].at("COLUMN_POSITION").AsInt(), 1);
    try {
        // A metadata kind the provider does not support fails with a fixed message.
        meta.Rows("Procedures");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Unsupported metadata kind");
    }
}
