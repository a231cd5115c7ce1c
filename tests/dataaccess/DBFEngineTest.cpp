/*
 * Tests the DBF provider, which opens a folder of DBF files as a connection. Statements run on it
 * are compared with the same statements on an in-memory SQLite table, and the tests cover array
 * inserts, rollback, field types, the catalogue and option checks. Plain inserts and updates are
 * recognised and sent down a direct path; the rest run through SQLite's virtual table. Both routes
 * must leave the same file bytes, counts and error texts. TFolder builds the shared ORDERS
 * fixture, while CreateIndexedOrders and TIndexedOrdersDatabase build a copy carrying index tags
 * for the direct-update tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "dataaccess/USQLiteProvider.h"
#include "dataaccess/UUniMetaData.h"
#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "dbf/table/UDBFDBase.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"
#include "UDataAccessTestUtil.h"
#include "dbf/UDBFTestUtil.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Writes the ORDERS file through a table handler before any connection exists, then closes it so
// the connection can open the table. The file is later read as "orders.DBF".
void CreateOrders(const std::string& folder, TDBFFormat format) {
    auto tHandler = NewDBFHandler(folder, "orders", format); TDBFDBase& t = *tHandler;
    TDBFMembers m;
    // PRICE is N(10,2): ten characters with two decimals, so a value of 1e12 cannot be stored in
    // it.
    m.columns = {Col("ID", "NUMERIC", 10), Col("NAME", "CHAR", 20), Col("PRICE", "NUMERIC", 10, 2),
                 Col("SHIPPED", "DATE"), Col("PAID", "LOGICAL")};
    t.CreateTable(m);
    t.Close();
}

// Each instance owns a fresh folder, a DBF connection on that folder and an SQLite reference
// connection with the same columns. Both runs one script on the two connections so their rows can
// be compared.
struct TFolder {
    TTempDir dir;
    TUniConnection dbf{"DBF"};
    TUniConnection reference{"SQLite"};

    explicit TFolder(TDBFFormat format = TDBFFormat::dfdBaseIII) {
        // Providers are registered again for every fixture, before any connection is opened.
        RegisterBuiltInProviders();
        TDAProvider::Register(std::make_unique<TDBFUniProvider>());
        CreateOrders(dir.Path(), format);
        dbf.Database = dir.Path();
        dbf.SetOption("Direct", "True");
        dbf.Open();
        // The reference database lives only in memory and disappears when the connection closes.
        reference.Database = ":memory:";
        reference.Open();
        // These SQLite column types mirror the DBF columns. ID is bigint because the DBF catalogue
        // reports NUMERIC(10) as BIGINT.
        Run(reference, "create table ORDERS (ID bigint, NAME varchar(20), PRICE numeric(10, 2), SHIPPED date, PAID boolean)");
    }
    static void Run(TUniConnection& c, const std::string& sql) { test::RunScript(c, sql); }
    void Both(const std::string& sql) {
        Run(dbf, sql);
        Run(reference, sql);
    }
    // Each row comes back as one string with its values joined by "|", for example "6|6".
    static std::vector<std::string> Rows(TUniConnection& c, const std::string& sql) { return test::QueryRows(c, sql); }
};

}  // namespace

// Every statement gives the same rows on the folder as on an ordinary SQLite table.
TEST(DBFEngine, StatementsMatchAnOrdinaryTable) {
    TFolder f;
    f.Both("insert into ORDERS values (1, 'ann', 10.5, '2020-01-02', 1);"
           "insert into ORDERS values (2, 'bob', null, null, 0);"
           "insert into ORDERS values (3, 'cid', 30.25, '2021-12-31', null);"
           "insert into ORDERS values (4, 'dan', 10.5, '2019-06-30', 1);"
           "insert into ORDERS values (5, 'eve', -2, '2020-01-02', 0)");
    // The delete and update run before the queries, so the conditions also see a removed record
    // (ID 4) and a changed one (ID 3 becomes "cyd" at 31.25).
    f.Both("delete from ORDERS where ID = 4");
    f.Both("update ORDERS set PRICE = PRICE + 1, NAME = 'cyd' where ID = 3");
    // The conditions cover every comparison operator on each column type, null tests, the deleted
    // ID, an empty result ("ID > 99") and every row ("1 = 1").
    const char* const wheres[] = {"ID = 3",        "ID > 2",           "ID < 2",          "ID >= 3",
                                  "ID <= 1",       "ID <> 2",          "PRICE = 10.5",    "PRICE > 11",
                                  "PRICE < 0",     "PRICE is null",    "NAME = 'bob'",    "NAME > 'b'",
                                  "NAME <> 'eve'", "SHIPPED = '2020-01-02'", "SHIPPED < '2020-06-01'",
                                  "SHIPPED is null", "PAID = 1",      "PAID is null",    "ID = 4",
                                  "ID > 99",       "1 = 1"};
    for (const char* where : wheres) {
        const std::string sql = std::string("select ID, NAME, PRICE, SHIPPED, PAID from ORDERS where ") + where + " order by ID";
        EXPECT_EQ(TFolder::Rows(f.dbf, sql), TFolder::Rows(f.reference, sql)) << where;
    }
    // Five rows were inserted and one deleted, which leaves 4.
    EXPECT_EQ(TFolder::Rows(f.dbf, "select count(*) from ORDERS"), (std::vector<std::string>{"4"}));

    // The deleted record is still in the file, flagged: a new handler counts it.
    TDBFDBase raw(f.dir.Path(), "orders");
    raw.Open(true, false);
    EXPECT_EQ(raw.GetRecordCount(), 5);
}

TEST(DBFEngine, ArraysTransactionsAndTypes) {
    TFolder f;
    // The parameters below are filled with ten values each, one per array row.
    TUniQuery insert(f.dbf);
    insert.SetSQL("insert into ORDERS (ID, NAME, PRICE) values (:ID, :NAME, :PRICE)");
    insert.Prepare();
    for (int i = 1; i <= 10; ++i) {
        insert.ParamByName("ID").Values.push_back(TDAValue::Int(i));
        // Row 7 does not fit N(10,2): nothing is ever cut to fit.
        insert.ParamByName("NAME").Values.push_back(TDAValue::Text("n" + std::to_string(i)));
        insert.ParamByName("PRICE").Values.push_back(i == 7 ? TDAValue::Float(1e12) : TDAValue::Float(i));
    }
    try {
        insert.ExecuteArray(10);
        FAIL() << "no exception";
    } catch (const EArrayExecuteError& e) {
        // Rows 1 to 6 are stored before row 7 fails, and nothing after row 7 is stored. That is
        // why the count and the largest ID are both 6.
        EXPECT_EQ(e.Stored(), 6);
    }
    EXPECT_EQ(TFolder::Rows(f.dbf, "select count(*), max(ID) from ORDERS"), (std::vector<std::string>{"6|6"}));

    // Rollback undoes the journal: the inserted records stay in the file, flagged deleted.
    f.dbf.StartTransaction();
    TFolder::Run(f.dbf, "insert into ORDERS (ID) values (50); update ORDERS set NAME = 'x' where ID = 1");
    // Inside the transaction the new record is visible, so the count reads 7.
    EXPECT_EQ(TFolder::Rows(f.dbf, "select count(*) from ORDERS"), (std::vector<std::string>{"7"}));
    f.dbf.Rollback();
    // After rollback the count returns to 6 and ID 1's name returns to "n1". Had the update
    // survived, that name would be "x" and the smallest name would be "n2".
    EXPECT_EQ(TFolder::Rows(f.dbf, "select count(*), min(NAME) from ORDERS"), (std::vector<std::string>{"6|n1"}));

    TUniQuery select(f.dbf);
    select.SetSQL("select ID, NAME, PRICE, SHIPPED, PAID from ORDERS");
    select.Open();
    // NUMERIC(10) reads as a large integer, NUMERIC(10,2) as a float, CHAR as a string, DATE as a
    // date and LOGICAL as a boolean.
    const TFieldType expected[] = {TFieldType::ftLargeint, TFieldType::ftString, TFieldType::ftFloat,
                                   TFieldType::ftDate, TFieldType::ftBoolean};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(select.FieldType(i), expected[i]) << i;
    select.Close();
    EXPECT_EQ(f.dbf.ServerVersion(), "Direct access");
}

// The index kinds of the catalogue list the production index tags, per table and per tag name.
TEST(DBFEngine, CatalogueListsTheProductionIndexTags) {
    // Only formats that keep a production index file are checked, and each format's name is also
    // passed as the DBFFormat option.
    for (const auto& [format, formatName] : {std::pair{TDBFFormat::dfVisualFoxPro, "dfVisualFoxPro"},
                                             std::pair{TDBFFormat::dfdBaseIV, "dfdBaseIV"}}) {
        TFolder f(format);
        TDBFMembers m;
        m.columns = {Col("X", "CHAR", 5)};
        // PLAIN has no index, while CODES gets a unique tag named CODE on its only column.
        NewDBFHandler(f.dir.Path(), "PLAIN", format)->CreateTable(m);
        TDBFIndexDef unique;
        unique.name = "CODE";
        unique.kind = TDBFConstraintKind::ckUnique;
        unique.fieldNos = {0};
        m.columns = {Col("CODE", "CHAR", 3)};
        m.indexes = {unique};
        NewDBFHandler(f.dir.Path(), "CODES", format)->CreateTable(m);
        f.dbf.Close();  // the folder is scanned again on connecting
        f.dbf.SetOption("DBFFormat", formatName);  // dBase IV files cannot be told from dBase III ones
        f.dbf.Open();
        // BYNAME is a non-unique tag added through SQL, so the catalogue should show one unique
        // and one non-unique index.
        TFolder::Run(f.dbf, "CREATE INDEX BYNAME ON ORDERS (NAME)");

        TUniMetaData meta(f.dbf);
        TDAMetaRows indexes = meta.Rows("Indexes");
        ASSERT_EQ(indexes.size(), 2u);  // PLAIN has no production index
        // The rows are sorted by index name so the checks below do not depend on the catalogue's
        // order.
        std::sort(indexes.begin(), indexes.end(), [](const TDAMetaRow& a, const TDAMetaRow& b) {
            return a.at("INDEX_NAME").AsText() < b.at("INDEX_NAME").AsText();
        });
        EXPECT_EQ(indexes[0].at("INDEX_NAME").AsText(), "BYNAME");
        EXPECT_TRUE(SameText(indexes[0].at("TABLE_NAME").AsText(), "orders"));
        EXPECT_EQ(indexes[0].at("UNIQUE").AsInt(), 0);
        EXPECT_EQ(indexes[1].at("INDEX_NAME").AsText(), "CODE");
        EXPECT_EQ(indexes[1].at("UNIQUE").AsInt(), 1);

        // The filters match regardless of case: the table is given as "ORDERS" and the tag as
        // "byname".
        const TDAMetaRows keys = meta.Rows("IndexColumns", {{"TABLE_NAME", "ORDERS"}, {"INDEX_NAME", "byname"}});
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].at("COLUMN_NAME").AsText(), "NAME");
        EXPECT_EQ(keys[0].at("COLUMN_POSITION").AsInt(), 1);
        EXPECT_EQ(keys[0].at("SORT_ORDER").AsText(), "ASC");
        EXPECT_TRUE(meta.Rows("Indexes", {{"TABLE_NAME", "PLAIN"}}).empty());
        // The table opened for the catalogue is closed again: an exclusive command still runs.
        TFolder::Run(f.dbf, "DROP INDEX BYNAME ON ORDERS");
        // After the drop, ORDERS lists no index at all.
        EXPECT_EQ(meta.Rows("Indexes", {{"TABLE_NAME", "ORDERS"}}).size(), 0u);
    }
}

TEST(DBFEngine, FolderNamesCatalogueAndOptions) {
    TFolder f;
    // A table that appears after connecting is found on first use; a path in front resolves too.
    auto otherHandler = NewDBFHandler(f.dir.Path(), "Other", TDBFFormat::dfFoxPro2); TDBFDBase& other = *otherHandler;
    TDBFMembers m;
    m.columns = {Col("X", "CHAR", 5)};
    other.CreateTable(m);
    other.Close();
    // The table was created as "Other" after the connection opened, yet it is found under the
    // upper-case name "OTHER".
    TFolder::Run(f.dbf, "insert into OTHER values ('a')");
    EXPECT_EQ(TFolder::Rows(f.dbf, "select X from OTHER"), (std::vector<std::string>{"a"}));
    EXPECT_THROW(TFolder::Rows(f.dbf, "select * from NOPE"), EDalveraError);
    // A quoted name containing "../" is rejected, so a statement cannot reach a table outside the
    // folder.
    EXPECT_THROW(TFolder::Rows(f.dbf, "select * from \"../ORDERS\""), EDalveraError);

    TUniMetaData meta(f.dbf);
    // The two tables are ORDERS and Other.
    EXPECT_EQ(meta.Rows("Tables").size(), 2u);
    // A listing shows the tables another program adds or removes meanwhile.
    {
        auto third = NewDBFHandler(f.dir.Path(), "Third", TDBFFormat::dfFoxPro2);
        third->CreateTable(m);
        third->Close();
    }
    EXPECT_EQ(meta.Rows("Tables").size(), 3u);
    // This removes every file of the Third table, including any companion files whose names
    // contain the same text.
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.Path()))
        if (entry.path().filename().string().find("hird") != std::string::npos) std::filesystem::remove(entry.path());
    EXPECT_EQ(meta.Rows("Tables").size(), 2u);
    // Columns are listed in table order. ID (NUMERIC 10) is reported as BIGINT of length 10, PRICE
    // as NUMERIC(10,2), NAME as VARCHAR and PAID as BOOLEAN.
    const TDAMetaRows columns = meta.Rows("Columns", {{"TABLE_NAME", "orders"}});
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0].at("DATA_TYPE").AsText(), "BIGINT");
    EXPECT_EQ(columns[0].at("DATA_LENGTH").AsInt(), 10);
    EXPECT_EQ(columns[2].at("DATA_TYPE").AsText(), "NUMERIC");
    EXPECT_EQ(columns[2].at("DATA_PRECISION").AsInt(), 10);
    EXPECT_EQ(columns[2].at("DATA_SCALE").AsInt(), 2);
    EXPECT_EQ(columns[1].at("DATA_TYPE").AsText(), "VARCHAR");
    EXPECT_EQ(columns[4].at("DATA_TYPE").AsText(), "BOOLEAN");
    // The catalogue has no Constraints or Procedures listing, so asking for either throws.
    EXPECT_THROW(meta.Rows("Constraints"), EDalveraError);
    EXPECT_THROW(meta.Rows("Procedures"), EDalveraError);

    TUniConnection bad("DBF");
    try {
        // The format value is checked when the option is set, before Open is called.
        bad.SetOption("DBFFormat", "dfParadox");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: dfParadox for option DBFFormat");
    }
    bad.SetOption("Direct", "True");
    bad.Database = f.dir.File("missing");
    try {
        // Open fails when the folder does not exist, and the message quotes the full path.
        bad.Open();
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_EQ(std::string(e.what()), "\"" + f.dir.File("missing") + "\" is not a valid path");
    }
}

#include "dbf/sql/UDBFDirectInsert.h"

TEST(DBFEngine, PlainInsertsRecognised) {
    struct TCase {
        const char* sql;
        bool plain;
    };
    // Plain forms may use bracket or double-quote quoting, line breaks, trailing spaces, a
    // trailing semicolon, or no column list. Anything else is rejected: mismatched counts, a
    // repeated parameter, a literal, a select source, a conflict clause, or a statement that is
    // not an insert.
    const TCase cases[] = {
        {"insert into [ORDERS] ([ID],[NAME]) \r\n  values (:p_ID_0,:p_NAME_0) ", true},
        {"INSERT INTO \"orders\" VALUES (:a, :b, :c, :d, :e);", true},
        {"insert into T (A) values (:a, :b)", false},         // counts differ
        {"insert into T (A, B) values (:a, :a)", false},      // one parameter twice
        {"insert into T (A) values (1)", false},              // a literal
        {"insert into T (A) select :a", false},
        {"insert into T (A) values (:a) on conflict do nothing", false},
        {"update T set A = :a", false},
    };
    for (const TCase& c : cases) {
        TDBFInsertShape shape;
        EXPECT_EQ(ParseSimpleInsert(c.sql, shape), c.plain) << c.sql;
    }
}

// The direct path and SQLite's virtual table store the same bytes and fail with the same text.
TEST(DBFEngine, DirectArrayInsertMatchesTheVirtualTable) {
    std::vector<std::string> files, errors;
    // The first statement is the plain form and takes the direct path. The second is identical
    // except for ":ID + 0", which makes SQLite run it. Each statement runs on a folder of its own.
    for (const char* sql : {"insert into ORDERS (ID, NAME, PRICE, SHIPPED, PAID) values (:ID, :NAME, :PRICE, :SHIPPED, :PAID)",
                            // the same rows through SQLite: a parameter expression is not the plain form
                            "insert into ORDERS (ID, NAME, PRICE, SHIPPED, PAID) values (:ID + 0, :NAME, :PRICE, :SHIPPED, :PAID)"}) {
        TFolder f;
        TUniQuery insert(f.dbf);
        insert.SetSQL(sql);
        insert.Prepare();
        // Row 1 gives PRICE and SHIPPED as text. Row 2 gives a float and nulls. Row 3 has a
        // 30-character name that exceeds CHAR(20), so the array stops with 2 rows stored.
        const TDAValue rows[][5] = {
            {TDAValue::Int(1), TDAValue::Text("ann"), TDAValue::Text("10.50"), TDAValue::Text("2020-01-02"), TDAValue::Int(1)},
            {TDAValue::Int(2), TDAValue::Null(), TDAValue::Float(2.25), TDAValue::Null(), TDAValue::Int(0)},
            {TDAValue::Int(3), TDAValue::Text(std::string(30, 'x')), TDAValue::Null(), TDAValue::Null(), TDAValue::Null()},
        };
        const char* names[] = {"ID", "NAME", "PRICE", "SHIPPED", "PAID"};
        // Parameters are filled column by column, so each one ends up with three values, one per
        // row.
        for (int p = 0; p < 5; ++p)
            for (const auto& row : rows) insert.ParamByName(names[p]).Values.push_back(row[p]);
        try {
            insert.ExecuteArray(3);
            errors.push_back("none");
        } catch (const EArrayExecuteError& e) {
            std::string text = std::to_string(e.Stored()) + ": " + e.what();
            // Each run has a different temporary folder, and the error text contains that path.
            // Replacing it with "<folder>" lets the two texts be compared.
            text.replace(text.find(f.dir.Path()), f.dir.Path().size(), "<folder>");
            errors.push_back(text);
        }
        insert.Close();
        f.dbf.Close();
        std::string bytes = ReadFile(f.dir.Path() + "/orders.DBF");
        files.push_back(bytes.substr(32));  // the header holds the date of the last write
    }
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(errors[0].substr(0, 3), "2: ");  // the 30-character name does not fit
    // Comparing everything after the 32-byte header checks that both routes wrote identical
    // records.
    EXPECT_EQ(files[0], files[1]);
}

// The xBase functions are registered on every folder connection.
TEST(DBFEngine, XBaseFunctionsInSql) {
    TFolder f;
    TFolder::Run(f.dbf, "insert into ORDERS (ID, NAME, SHIPPED) values (7, 'ann', '2020-01-02')");
    // DTOS turns 2020-01-02 into "20200102". ALLTRIM strips the CHAR(20) padding, so PADL(…, 5,
    // '*') gives "**ann". STR(ID, 4) right-aligns 7 into "   7".
    EXPECT_EQ(TFolder::Rows(f.dbf, "select DTOS(SHIPPED), PADL(ALLTRIM(NAME), 5, '*'), STR(ID, 4) from ORDERS"),
              (std::vector<std::string>{"20200102|**ann|   7"}));
}

#include "dbf/sql/UDBFDatabase.h"
#include "dbf/sql/UDBFDirectUpdate.h"

TEST(DBFEngine, PlainUpdatesRecognised) {
    struct TCase {
        const char* sql;
        bool plain;
    };
    // The plain form is "set column = :param, …" followed by exactly one bare "key = :param"
    // condition. The set columns and parameters must be distinct, the key column may not be set,
    // the key parameter may not be reused, no literal may appear, and the where clause is
    // required.
    const TCase cases[] = {
        {"update [ORDERS] set [NAME]=:p_NAME_1,[PRICE]=:p_PRICE_2\r\nwhere [ID]=:p_ID_0 ", true},
        {"UPDATE \"orders\" SET name = :n WHERE id = :k;", true},
        {"update T set A = :a where (K = :k)", false},    // an expression
        {"update T set A = :a where K = :k and B = :b", false},
        {"update T set A = :a, B = :a where K = :k", false},  // one parameter twice
        {"update T set A = :a, A = :b where K = :k", false},  // one column twice
        {"update T set K = :a where K = :k", false},          // the key changes
        {"update T set A = :k where K = :k", false},
        {"update T set A = 1 where K = :k", false},
        {"update T set A = :a", false},
        {"insert into T (A) values (:a)", false},
    };
    for (const TCase& c : cases) {
        TDBFUpdateShape shape;
        EXPECT_EQ(ParseSimpleUpdate(c.sql, shape), c.plain) << c.sql;
    }
}

namespace {

// An ORDERS table (Visual FoxPro unless told) with a tag on each of ID, NAME, PRICE and SHIPPED,
// duplicate keys, a deleted record and nulls.
void CreateIndexedOrders(const std::string& folder, const char* format = "dfVisualFoxPro") {
    // The table is built through an ordinary connection in the given format. Its five records
    // include two identical ID 7 rows, one row with null PRICE and SHIPPED, and ID 10, which is
    // then deleted and stays in the file flagged.
    TUniConnection c("DBF");
    c.Database = folder;
    c.SetOption("Direct", "True");
    c.SetOption("DBFFormat", format);
    c.Open();
    test::RunScript(c,
                    "CREATE TABLE ORDERS (ID NUMERIC(10,0), NAME CHAR(20), PRICE NUMERIC(10,2), SHIPPED DATE, NOTE CHAR(10));"
                    "CREATE INDEX ID ON ORDERS (ID); CREATE INDEX NAME ON ORDERS (NAME);"
                    "CREATE INDEX PRICE ON ORDERS (PRICE); CREATE INDEX SHIPPED ON ORDERS (SHIPPED);"
                    "insert into ORDERS values (7, 'ann', 10.5, '2020-01-02', 'a');"
                    "insert into ORDERS values (8, 'bob', 2.25, '2021-03-04', 'b');"
                    "insert into ORDERS values (7, 'ann', 10.5, '2020-01-02', 'c');"
                    "insert into ORDERS values (9, 'cy', null, null, 'd');"
                    "insert into ORDERS values (10, 'dee', 99, '2022-05-06', 'e');"
                    "delete from ORDERS where NOTE = 'e';");
    c.Close();
}

// The indexed ORDERS table in a folder of its own, opened as a Visual FoxPro database for the
// direct statements.
struct TIndexedOrdersDatabase {
    static TDBFConnectionOptions Options() {
        TDBFConnectionOptions options;
        // The format matches the default used by CreateIndexedOrders, so the database reads the
        // files it created.
        options.Format = TDBFFormat::dfVisualFoxPro;
        return options;
    }
    TIndexedOrdersDatabase() {
        RegisterBuiltInProviders();
        TDAProvider::Register(std::make_unique<TDBFUniProvider>());
        CreateIndexedOrders(dir.Path());
        // The database is opened on the folder without a TUniConnection, so the tests can call
        // TDBFDirectUpdate on it directly.
        database = std::make_unique<TDBFDatabase>(dir.Path(), Options());
    }
    // dir is declared before database, so the folder exists before the constructor body runs and
    // is destroyed after the database.
    TTempDir dir;
    std::unique_ptr<TDBFDatabase> database;
};

}  // namespace

// The direct path changes the records SQLite's virtual table changes, to the same bytes, and
// counts and fails the same way, for keys of every comparison kind and values that match, do not
// match, match only after SQLite's conversions, or are null.
TEST(DBFEngine, DirectUpdateByKeyMatchesTheVirtualTable) {
    RegisterBuiltInProviders();
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    struct TStep {
        const char* key;
        TDAValue value;
    };
    // Each step pairs a key column with a value. Some values match only after conversion, some
    // miss, one names the deleted record and one is null.
    const TStep steps[] = {
        {"PRICE", TDAValue::Text("10.50")},  // two records
        {"PRICE", TDAValue::Text("2.2500000000001")},  // within the scan's float tolerance, not equal
        {"PRICE", TDAValue::Float(2.25)},
        {"PRICE", TDAValue::Text("2.250000001")},
        {"SHIPPED", TDAValue::Text("2021-03-04")},
        {"SHIPPED", TDAValue::Text("20210304")},
        {"NAME", TDAValue::Text("bob")},
        {"NAME", TDAValue::Text("bob  ")},
        {"NAME", TDAValue::Text("BOB")},
        {"NAME", TDAValue::Int(7)},
        {"ID", TDAValue::Text("7")},      // two records
        {"ID", TDAValue::Text("007")},    // numeric affinity
        {"ID", TDAValue::Text("8.0")},
        {"ID", TDAValue::Int(9)},
        {"ID", TDAValue::Text("10")},     // deleted
        {"ID", TDAValue::Text("x")},
        {"ID", TDAValue::Null()},
    };
    // Index 0 holds the direct route's results and index 1 SQLite's. Each outcome reads "KEY:
    // count" or "KEY failed: message". Each file string is the DBF after its header followed by
    // the whole CDX.
    std::vector<std::string> outcomes[2];
    std::string files[2];
    for (int form = 0; form < 2; ++form) {
        TTempDir dir;
        CreateIndexedOrders(dir.Path());
        TUniConnection c("DBF");
        c.Database = dir.Path();
        c.SetOption("Direct", "True");
        c.SetOption("DBFFormat", "dfVisualFoxPro");
        c.Open();
        int n = 0;
        for (const TStep& step : steps) {
            // Form 1 puts the comparison in parentheses: not the plain form, SQLite runs it.
            const std::string where = form == 0 ? std::string(" where ") + step.key + " = :k"
                                                : std::string(" where (") + step.key + " = :k)";
            // Each step runs twice: once setting NOTE alone, and once also setting PRICE.
            for (const char* set : {"NOTE = :n", "NOTE = :n, PRICE = :p"}) {
                TUniQuery q(c);
                q.SetSQL(std::string("update ORDERS set ") + set + where);
                q.Prepare();
                q.ParamByName("k").Value = step.value;
                // n rises with every statement, so each statement writes its own note. Every third
                // statement (n divisible by 3) sets PRICE to twelve digits, which does not fit
                // N(10,2), so those statements fail on both routes.
                q.ParamByName("n").Value = TDAValue::Text("n" + std::to_string(++n));
                if (std::string(set).find(":p") != std::string::npos)
                    q.ParamByName("p").Value = n % 3 == 0 ? TDAValue::Text("123456789012") : TDAValue::Text("1.5");
                // Each statement runs in a transaction of its own and is committed whether or not
                // it failed.
                c.StartTransaction();
                try {
                    outcomes[form].push_back(step.key + std::string(": ") + std::to_string(q.Execute()));
                } catch (const std::exception& e) {
                    std::string text = e.what();
                    text.replace(text.find(dir.Path()), dir.Path().size(), "<folder>");
                    outcomes[form].push_back(step.key + std::string(" failed: ") + text);
                }
                c.CommitRetaining();
                c.Commit();
            }
        }
        c.Close();
        files[form] = ReadFile(dir.Path() + "/ORDERS.DBF").substr(32);  // the header holds the date
        // The CDX holds the tags, so comparing it also checks that both routes maintain the
        // indexes identically.
        const std::string cdx = ReadFile(dir.Path() + "/ORDERS.CDX");
        files[form] += cdx;
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(files[0], files[1]);
    // The cases above hit rows, miss rows and fail.
    for (const char* o : {"PRICE: 2", "SHIPPED: 1", "NAME: 1", "NAME: 0", "ID: 2", "ID: 0"})
        EXPECT_NE(std::find(outcomes[0].begin(), outcomes[0].end(), o), outcomes[0].end()) << o;
    EXPECT_TRUE(std::any_of(outcomes[0].begin(), outcomes[0].end(),
                            [](const std::string& o) { return o.find("failed") != std::string::npos; }));
}

// The plain form goes directly when a tag answers the key; other keys are left to SQLite.
TEST(DBFEngine, DirectUpdateNeedsATagOnTheKey) {
    TIndexedOrdersDatabase orders;
    TDBFDatabase& database = *orders.database;
    std::vector<TDAParam> params(2);
    params[0].Name = "k";
    params[1].Name = "n";
    params[1].Value = TDAValue::Text("z");
    long long rows = -1;
    TDBFDirectUpdate byId(database, "update ORDERS set NOTE = :n where ID = :k");
    params[0].Value = TDAValue::Text("7");
    // Execute returns true when it handled the statement itself, with the affected count in rows.
    // The text "7" finds both ID 7 records through the ID tag.
    EXPECT_TRUE(byId.Execute(params, rows));
    EXPECT_EQ(rows, 2);
    TDBFDirectUpdate byName(database, "update ORDERS set NOTE = :n where NAME = :k");
    params[0].Value = TDAValue::Text("cy");
    EXPECT_TRUE(byName.Execute(params, rows));
    EXPECT_EQ(rows, 1);
    TDBFDirectUpdate byNote(database, "update ORDERS set NAME = :n where NOTE = :k");  // no tag on NOTE
    // NOTE has no tag, so Execute declines and returns false.
    EXPECT_FALSE(byNote.Execute(params, rows));
}

// A statement run again takes each value from the parameter of its name, also when the list of
// parameters it is given has changed since the last run.
TEST(DBFEngine, DirectUpdateTakesItsParametersByName) {
    TIndexedOrdersDatabase orders;
    TDBFDatabase& database = *orders.database;
    TDBFDirectUpdate update(database, "update ORDERS set NOTE = :n where ID = :k");
    std::vector<TDAParam> params(2);
    params[0].Name = "k";
    params[0].Value = TDAValue::Text("8");
    params[1].Name = "n";
    params[1].Value = TDAValue::Text("first");
    long long rows = -1;
    ASSERT_TRUE(update.Execute(params, rows));
    EXPECT_EQ(rows, 1);
    // After the swap, params holds n then k. The statement must still take the key from "k" and
    // the note from "n".
    std::swap(params[0], params[1]);  // the same names, the other order
    params[0].Value = TDAValue::Text("second");
    params[1].Value = TDAValue::Text("9");
    ASSERT_TRUE(update.Execute(params, rows));
    EXPECT_EQ(rows, 1);
    // The list is now [x, n, k]: "x" is not in the statement, the note sits at index 1 and the key
    // at index 2. Key "7" matches two records.
    params.insert(params.begin(), TDAParam{});  // one more parameter in front
    params[0].Name = "x";
    params[2].Value = TDAValue::Text("7");
    params[1].Value = TDAValue::Text("third");
    ASSERT_TRUE(update.Execute(params, rows));
    EXPECT_EQ(rows, 2);
    // Pending writes are finished before a second connection reads the same files.
    database.FinishWrites();
    TUniConnection c("DBF");
    c.Database = orders.dir.Path();
    c.SetOption("Direct", "True");
    c.SetOption("DBFFormat", "dfVisualFoxPro");
    c.Open();
    // Both ID 7 rows carry the third note, and IDs 8 and 9 keep the first and second notes.
    EXPECT_EQ(TFolder::Rows(c, "select ID, NOTE from ORDERS where ID in (7, 8, 9) order by ID, NOTE"),
              (std::vector<std::string>{"7|third", "7|third", "8|first", "9|second"}));
}

// The same statement after the table's columns changed (ALTER TABLE between two runs) sets the
// column of that name, wherever it now is.
TEST(DBFEngine, DirectUpdateFollowsTheTablesColumns) {
    RegisterBuiltInProviders();
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    TTempDir dir;
    CreateIndexedOrders(dir.Path(), "dfdBaseIV");
    TUniConnection c("DBF");
    c.Database = dir.Path();
    c.SetOption("Direct", "True");
    c.SetOption("DBFFormat", "dfdBaseIV");
    c.Open();
    // Each call prepares a new query for ID 8 and expects exactly one changed record.
    const auto update = [&](const char* note) {
        TUniQuery q(c);
        q.SetSQL("update ORDERS set NOTE = :n where ID = :k");
        q.Prepare();
        q.ParamByName("k").Value = TDAValue::Text("8");
        q.ParamByName("n").Value = TDAValue::Text(note);
        EXPECT_EQ(q.Execute(), 1);
    };
    update("first");
    // Dropping SHIPPED moves NOTE one column to the left. The second run must still write NOTE and
    // leave NAME and PRICE as they were.
    test::RunScript(c, "ALTER TABLE ORDERS DROP COLUMN SHIPPED");
    update("second");
    EXPECT_EQ(TFolder::Rows(c, "select ID, NAME, PRICE, NOTE from ORDERS where ID = 8"),
              (std::vector<std::string>{"8|bob|2.25|second"}));
}
