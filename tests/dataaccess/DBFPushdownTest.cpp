// Constraints pushed down into the DBF virtual table: every comparison returns the rows SQLite
// returns on an ordinary table holding the same data, with the production-index path (ikNative,
// which scans and checks while no index answers) and with local sort indexes (ikLocal).
#include <gtest/gtest.h>

#include "dataaccess/USQLiteProvider.h"
#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "dbf/table/UDBFDBase.h"
#include "platform/UExceptions.h"
#include "support/UTestSupport.h"
#include "UDataAccessTestUtil.h"
#include "dbf/UDBFTestUtil.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

struct TSetup {
    TDBFFormat format;
    const char* indexOnReading;
    bool ignoreDataErrors = false;
};

std::string Name(const TSetup& s) { return DBFFormatName(s.format) + "/" + s.indexOnReading; }
void PrintTo(const TSetup& s, std::ostream* os) { *os << Name(s); }

// A folder with table T and the same table in an in-memory SQLite database.
struct TPair {
    TTempDir dir;
    TUniConnection dbf{"DBF"};
    TUniConnection reference{"SQLite"};
    bool vfp;

    explicit TPair(const TSetup& setup) : vfp(setup.format == TDBFFormat::dfVisualFoxPro) {
        RegisterBuiltInProviders();
        TDAProvider::Register(std::make_unique<TDBFUniProvider>());
        auto handler = NewDBFHandler(dir.Path(), "t", setup.format);
        TDBFMembers m;
        m.columns = {Col("ID", "NUMERIC", 10), Col("NAME", "CHAR", 12), Col("PRICE", "NUMERIC", 12, 2),
                     Col("SHIPPED", "DATE"), Col("PAID", "LOGICAL")};
        std::string ddl = "create table T (ID bigint, NAME varchar(12), PRICE numeric(12, 2), SHIPPED date, PAID boolean";
        if (vfp) {
            m.columns.push_back(Col("QTY", "INTEGER"));
            m.columns.push_back(Col("NOTE", "VARCHAR", 10));
            m.columns.push_back(Col("STAMP", "DATETIME"));
            ddl += ", QTY integer, NOTE varchar(10), STAMP datetime";
        }
        handler->CreateTable(m);
        handler->Close();
        dbf.Database = dir.Path();
        dbf.SetOption("Direct", "True");
        dbf.SetOption("IndexOnReading", setup.indexOnReading);
        dbf.SetOption("IgnoreDataErrors", setup.ignoreDataErrors ? "True" : "False");
        dbf.Open();
        reference.Database = ":memory:";
        reference.Open();
        Run(reference, ddl + ")");
    }
    static void Run(TUniConnection& c, const std::string& sql) { test::RunScript(c, sql); }
    void Both(const std::string& sql) {
        Run(dbf, sql);
        Run(reference, sql);
    }
    static std::vector<std::string> Rows(TUniConnection& c, const std::string& sql) { return test::QueryRows(c, sql); }
    void Expect(const std::string& sql, const std::string& context) {
        EXPECT_EQ(Rows(dbf, sql), Rows(reference, sql)) << context << ": " << sql;
    }

    // Rows with duplicates, nulls in every column, a text that reads as a number, and a name
    // stored with trailing blanks (which a C field does not keep).
    void Fill() {
        struct TRow {
            const char* base;   // ID, NAME, PRICE, SHIPPED, PAID
            const char* extra;  // QTY, NOTE, STAMP
        };
        const TRow rows[] = {
            {"1, 'ann', 10.5, '2020-01-02', 1", "5, 'note a', '2020-01-02 10:30:00'"},
            {"2, 'bob', null, null, 0", "null, null, null"},
            {"3, 'cid', 30.25, '2021-12-31', null", "7, 'note c', '2021-12-31 00:00:00'"},
            {"4, 'dan', 10.5, '2019-06-30', 1", "5, 'x', '2019-06-30 23:59:59'"},
            {"5, 'eve', -2, '2020-01-02', 0", "-1, 'note a', '2020-01-02 10:30:01'"},
            {"6, '5', 0.01, '2020-01-03', 1", "0, '12', '2020-01-03 00:00:00'"},
            {"7, null, 999999.99, '1999-12-31', 0", "2147483647, 'zz', '1999-12-31 12:00:00'"},
            {"null, 'Ann', 10.5, '2020-01-02', null", "5, 'note a', null"},
        };
        for (const TRow& row : rows)
            Both(vfp ? std::string("insert into T values (") + row.base + ", " + row.extra + ")"
                     : std::string("insert into T (ID, NAME, PRICE, SHIPPED, PAID) values (") + row.base + ")");
        Run(dbf, "insert into T (ID, NAME) values (8, 'fay   ')");
        Run(reference, "insert into T (ID, NAME) values (8, 'fay')");
        // Deleted records stay in the file and must never come back.
        Both("delete from T where ID = 4");
        Both("delete from T where NAME = 'eve'");
    }
};

// Probe values per column: below, equal to, between and above stored values, nulls, texts
// against numbers and numbers against texts.
struct TProbe {
    const char* column;
    std::vector<std::string> values;
    bool vfpOnly;
};

const TProbe kProbes[] = {
    {"ID", {"0", "1", "3", "3.5", "'3'", "'x'", "99", "null", "3.0000000000001"}, false},
    {"NAME", {"'a'", "'ann'", "'ann  '", "'Ann'", "'bob'", "'fay'", "'5'", "5", "'zzz'", "null"}, false},
    {"PRICE", {"-5", "0.01", "10.5", "'10.5'", "10.500000000000002", "10.4999999", "30.25", "1e9", "'abc'", "null"}, false},
    {"SHIPPED", {"'1990-01-01'", "'2020-01-02'", "'2020-1-2'", "'2020-01-02 00:00:00'", "'2020-06-01'", "'2099-12-31'", "20200102", "null"}, false},
    {"PAID", {"-1", "0", "1", "2", "'T'", "null"}, false},
    {"QTY", {"-5", "0", "5", "5.5", "2147483647", "2147483648", "'5'", "null"}, true},
    {"NOTE", {"'note a'", "'note'", "'12'", "12", "'x '", "'zz'", "null"}, true},
    {"STAMP", {"'2020-01-02'", "'2020-01-02 10:30:00'", "'2020-01-02 10:30:00.000'", "'2021-12-31 00:00:00'", "'2030-01-01 00:00:00'", "null"}, true},
};

const char* const kOps[] = {"=", ">", "<", ">=", "<=", "<>"};

class DBFPushdown : public ::testing::TestWithParam<TSetup> {};

void CompareEveryComparison(TPair& p, const std::string& context) {
    const std::string all = p.vfp ? "ID, NAME, PRICE, SHIPPED, PAID, QTY, NOTE, STAMP" : "ID, NAME, PRICE, SHIPPED, PAID";
    for (const TProbe& probe : kProbes) {
        if (probe.vfpOnly && !p.vfp) continue;
        for (const std::string& value : probe.values)
            for (const char* op : kOps)
                p.Expect("select " + all + " from T where " + probe.column + " " + op + " " + value + " order by ID, NAME",
                         context);
    }
    // Several constraints at once, the value on the left, a range, an expression, IN lists (one
    // filter per value), IS and a collation the engine leaves to SQLite.
    for (const char* where : {"ID > 1 and ID <= 6", "PRICE = 10.5 and NAME <> 'ann'", "3 < ID", "NAME >= 'b' and NAME < 'e'",
                              "SHIPPED > '2020-01-01' and PRICE < 100", "ID = 1 + 2", "NAME = 'ann' or ID = 6",
                              "PRICE > 0 and PRICE < 0", "NAME between 'a' and 'c'", "ID in (1, 3, 99)",
                              "NAME in ('ann', 'Ann', 'x')", "ID is null", "ID is not 3", "NAME = 'ann' collate nocase"})
        p.Expect("select " + all + " from T where " + where + " order by ID, NAME", context);
    // The value comes from the outer row (b; a is scanned once per row of b): texts against
    // numbers and dates, where SQLite's comparison affinity comes from both sides.
    for (const char* on : {"a.ID = b.ID", "a.ID < b.ID", "a.NAME = b.ID", "a.ID = b.NAME", "a.NAME < b.SHIPPED",
                           "a.NAME >= b.SHIPPED", "a.SHIPPED > b.NAME", "a.NAME > b.PRICE", "a.NAME <= b.ID",
                           "a.PRICE >= b.PRICE", "a.SHIPPED = b.SHIPPED", "a.PRICE < b.NAME"})
        p.Expect(std::string("select a.ID, a.NAME, b.ID, b.NAME from T b cross join T a on ") + on +
                     " order by a.ID, a.NAME, b.ID, b.NAME",
                 context);
}

TEST_P(DBFPushdown, EveryComparisonMatchesAnOrdinaryTable) {
    TPair p(GetParam());
    p.Fill();
    CompareEveryComparison(p, Name(GetParam()));

    // Updates and deletes through constraints, then every comparison again (local sort indexes
    // built by the first round are out of date now).
    p.Both("update T set NAME = 'zed', PRICE = PRICE * 2 where ID = 3");
    p.Both("update T set SHIPPED = '2030-05-05' where SHIPPED < '2020-01-03'");
    p.Both("delete from T where PRICE >= 999999");
    p.Both("delete from T where NAME <> 'ann' and ID > 5");
    p.Both("update T set PAID = 1 where PAID is null");
    p.Expect("select * from T order by ID, NAME", Name(GetParam()) + " after changes");
    CompareEveryComparison(p, Name(GetParam()) + " after changes");
}

INSTANTIATE_TEST_SUITE_P(Modes, DBFPushdown,
                         ::testing::Values(TSetup{TDBFFormat::dfdBaseIII, "ikNative"}, TSetup{TDBFFormat::dfdBaseIII, "ikLocal"},
                                           TSetup{TDBFFormat::dfVisualFoxPro, "ikNative"},
                                           TSetup{TDBFFormat::dfVisualFoxPro, "ikLocal"}),
                         [](const ::testing::TestParamInfo<TSetup>& i) {
                             return std::string(i.param.format == TDBFFormat::dfVisualFoxPro ? "VisualFoxPro" : "dBaseIII") +
                                    "_" + i.param.indexOnReading;
                         });

// SELECT, UPDATE and DELETE hand their comparisons to the table (the plan names them), while a
// comparison the engine does not take (LIKE, a non-binary collation) stays with SQLite alone.
TEST(DBFPushdownPlan, StatementsPassTheirConstraints) {
    TPair p({TDBFFormat::dfdBaseIII, "ikNative"});
    struct TCase {
        const char* sql;
        const char* plan;  // expected in the plan's detail: "INDEX <count>:<column>:<op>;..."
    };
    const TCase cases[] = {
        {"select * from T where ID = 3", "INDEX 1:0:0;"},
        {"update T set NAME = 'x' where ID = 3", "INDEX 1:0:0;"},
        {"delete from T where PRICE > 2", "INDEX 1:2:1;"},
        {"select * from T where ID < 3 and NAME <> 'a'", "INDEX 2:"},
        {"select * from T where 5 <= ID", "INDEX 1:0:3;"},
        {"select * from T where NAME like 'a%'", "INDEX 0:"},
        {"select * from T where NAME = 'a' collate nocase", "INDEX 0:"},
    };
    for (const TCase& c : cases) {
        std::string plan;
        for (const std::string& line : TPair::Rows(p.dbf, std::string("explain query plan ") + c.sql)) plan += line + "\n";
        ASSERT_NE(plan.find("VIRTUAL TABLE"), std::string::npos) << c.sql << " -> " << plan;
        EXPECT_NE(plan.find(c.plan), std::string::npos) << c.sql << " -> " << plan;
    }
}

// A local sort index notices records another program appended or changed after it was built.
TEST(DBFPushdownPlan, LocalIndexFollowsOtherWriters) {
    TPair p({TDBFFormat::dfdBaseIII, "ikLocal"});
    TPair::Run(p.dbf, "insert into T (ID, NAME) values (1, 'ann'); insert into T (ID, NAME) values (2, 'bob')");
    EXPECT_EQ(TPair::Rows(p.dbf, "select ID from T where NAME = 'cid'"), std::vector<std::string>{});
    {
        TDBFDBase other(p.dir.Path(), "t");
        other.Open(false, false);
        other.InsertRecord({TDBFValue::Integer(3), TDBFValue::Text("cid"), TDBFValue::Null(), TDBFValue::Null(), TDBFValue::Null()});
        other.Close();
    }
    EXPECT_EQ(TPair::Rows(p.dbf, "select ID from T where NAME = 'cid'"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(TPair::Rows(p.dbf, "select ID from T where NAME > 'a' order by ID"), (std::vector<std::string>{"1", "2", "3"}));
    // A rolled-back change of this connection is undone in the file; the index follows it too.
    p.dbf.StartTransaction();
    TPair::Run(p.dbf, "update T set NAME = 'dan' where ID = 1");
    EXPECT_EQ(TPair::Rows(p.dbf, "select ID from T where NAME = 'dan'"), (std::vector<std::string>{"1"}));
    p.dbf.Rollback();
    EXPECT_EQ(TPair::Rows(p.dbf, "select ID from T where NAME = 'dan'"), std::vector<std::string>{});
    EXPECT_EQ(TPair::Rows(p.dbf, "select ID from T where NAME = 'ann'"), (std::vector<std::string>{"1"}));
}

// A value the handler cannot decode is never dropped by the engine's check or a local index: the
// statement fails as a full scan would, or (IgnoreDataErrors) SQLite sees the value as null.
TEST(DBFPushdownPlan, UndecodableValuesAreNotSkippedSilently) {
    for (const char* mode : {"ikNative", "ikLocal"}) {
        for (const bool ignore : {false, true}) {
            TPair p({TDBFFormat::dfdBaseIII, mode, ignore});
            TPair::Run(p.dbf, "insert into T (ID, PRICE) values (1, 5); insert into T (ID, PRICE) values (2, 7);"
                              "insert into T (ID, PRICE) values (3, 9)");
            p.dbf.Close();
            // PRICE of the second record: header, one record, deleted flag, ID (10), NAME (12).
            std::string bytes = ReadFile(p.dir.File("t.DBF"));
            const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
            const std::size_t recLen = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
            bytes.replace(header + recLen + 1 + 10 + 12, 12, "      7x.00 ");
            WriteFile(p.dir.File("t.DBF"), bytes);
            p.dbf.Open();
            const std::string context = std::string(mode) + (ignore ? " ignoring data errors" : "");
            for (const char* sql : {"select ID from T where PRICE > 6 order by ID", "select ID from T where PRICE = 7"}) {
                if (ignore) {
                    const std::vector<std::string> expected =
                        std::string(sql).find('>') != std::string::npos ? std::vector<std::string>{"3"} : std::vector<std::string>{};
                    EXPECT_EQ(TPair::Rows(p.dbf, sql), expected) << context << ": " << sql;
                } else {
                    EXPECT_THROW(TPair::Rows(p.dbf, sql), EDalveraError) << context << ": " << sql;
                }
            }
        }
    }
}

}  // namespace
