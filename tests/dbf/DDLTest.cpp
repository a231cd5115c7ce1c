// Table actions end to end: statements run through the DBF provider on a temporary folder, and
// the files they leave are read back with python3-dbfread where that helps.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "dataaccess/USQLiteProvider.h"
#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/index/UDBFIndexFile.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The fields (name:type:length:decimals) and then the live records of a table, as dbfread reads them.
std::string ReadBack(const std::string& path) {
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True, ignore_missing_memofile=True)\n"
        "print(\" \".join(\"%s:%s:%d:%d\" % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n"
        "for r in t.records: print(\"|\".join(\"~\" if v is None else str(v) for k, v in r.items() if k != \"_NullFlags\"))\n";
    return RunCommand("/usr/bin/python3 -c '" + script + "' '" + path + "' 2>&1");
}

struct TFolder {
    TTempDir dir;
    TUniConnection dbf{"DBF"};

    explicit TFolder(const std::string& format = "dfdBaseIII") {
        TDAProvider::Register(std::make_unique<TDBFUniProvider>());
        dbf.Database = dir.Path();
        dbf.SetOption("Direct", "True");
        dbf.SetOption("DBFFormat", format);
        dbf.Open();
    }
    void Run(const std::string& sql) {
        TUniScript s(dbf);
        s.SQL = sql;
        s.Execute();
    }
    // The error of the failing statement (without the script's "statement at line" in front).
    std::string Error(const std::string& sql) {
        try {
            Run(sql);
        } catch (const EScriptError& e) {
            return e.Cause();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    std::string Rows(const std::string& sql) {
        TUniQuery q(dbf);
        q.SetSQL(sql);
        std::string rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i) rows.append(i ? "|" : "").append(q.IsNull(i) ? "null" : q.AsText(i));
            rows += ";";
        }
        return rows;
    }
    std::string File(const std::string& name) const { return dir.File(name); }
};

}  // namespace

// CREATE TABLE writes the declared fields in every dialect; the table takes rows through SQL at
// once, and dbfread reads fields and rows back.
TEST(DBFDDL, CreateTableInEveryDialect) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is missing";
    struct TCase {
        const char* format;
        const char* create;
        const char* insert;
        const char* expected;  // dbfread: fields, then the row; nullptr: dbfread cannot read the dialect
    };
    const TCase cases[] = {
        {"dfdBaseIII", "CREATE TABLE T (NAME CHAR(20) NOT NULL, PRICE NUMERIC(10,2), DAY DATE, OK LOGICAL)",
         "INSERT INTO T VALUES ('ann', 12.5, '2024-02-29', 1)",
         "NAME:C:20:0 PRICE:N:10:2 DAY:D:8:0 OK:L:1:0\nann|12.5|2024-02-29|True\n"},
        {"dfdBaseIV", "create table t (name char(8), f float(12,3), n numeric(5))", "INSERT INTO T VALUES ('b', 1.25, 7)",
         "NAME:C:8:0 F:F:12:3 N:N:5:0\nb|1.25|7\n"},
        {"dfdBaseVII", "CREATE TABLE T (Id AUTOINC, Name CHAR(10), Amt DOUBLE)",
         "INSERT INTO T (Name, Amt) VALUES ('c', 2.5)", nullptr},
        {"dfFoxPro2", "CREATE TABLE T (NAME CHAR(4), N NUMERIC(6,1), D DATE)", "INSERT INTO T VALUES ('d', 3.5, NULL)",
         "NAME:C:4:0 N:N:6:1 D:D:8:0\nd|3.5|~\n"},
        {"dfVisualFoxPro", "CREATE TABLE T (ID AUTOINC, NAME CHAR(20) NOT NULL, AMT CURRENCY, N INTEGER)",
         "INSERT INTO T (NAME, AMT, N) VALUES ('e', 1.5, 4)",
         "ID:I:4:0 NAME:C:20:0 AMT:Y:8:0 N:I:4:0 _NullFlags:0:1:0\n1|e|1.5|4\n"},
        {"dfHiPerSix", "CREATE TABLE T (NAME CHAR(3), N NUMERIC(4))", "INSERT INTO T VALUES ('f', 9)", "NAME:C:3:0 N:N:4:0\nf|9\n"},
        {"dfCodebase", "CREATE TABLE T (NAME CHAR(3))", "INSERT INTO T VALUES ('g')", "NAME:C:3:0\ng\n"},
        {"dfClipper", "CREATE TABLE T (NAME CHAR(3), D DATE)", "INSERT INTO T VALUES ('h', '1999-12-31')",
         "NAME:C:3:0 D:D:8:0\nh|1999-12-31\n"},
    };
    for (const TCase& c : cases) {
        TFolder f(c.format);
        f.Run(c.create);
        f.Run(c.insert);
        if (c.expected != nullptr) {
            EXPECT_EQ(ReadBack(f.File("T.DBF")), c.expected) << c.format;
        } else {  // dBase VII: 48-byte descriptors, checked through SQL
            EXPECT_EQ(f.Rows("SELECT * FROM T"), "1|c|2.5;");
        }
    }
}

TEST(DBFDDL, VisualFoxProAutoincrementAndNullability) {
    TFolder f("dfVisualFoxPro");
    f.Run("CREATE TABLE T (ID AUTOINC, NAME CHAR(20) NOT NULL, NOTE CHAR(5));"
          "INSERT INTO T (NAME, NOTE) VALUES ('a', NULL); INSERT INTO T (NAME, NOTE) VALUES ('b', 'x')");
    EXPECT_EQ(f.Rows("SELECT ID, NAME, NOTE FROM T ORDER BY ID"), "1|a|null;2|b|x;");
    const std::string bytes = ReadFile(f.File("T.DBF"));
    // Field descriptors start at 32; the flags byte is at 18 of each: ID autoincrement, not null.
    EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 18]), 0x0C);
    EXPECT_EQ(static_cast<unsigned char>(bytes[64 + 18]), 0x00);  // NAME: not null
    EXPECT_EQ(static_cast<unsigned char>(bytes[96 + 18]), 0x02);  // NOTE: nullable
    EXPECT_EQ(bytes.substr(128, 10), std::string("_NullFlags"));
}

TEST(DBFDDL, ActionErrors) {
    TFolder f;
    f.Run("CREATE TABLE PEOPLE (ID NUMERIC(5), NAME CHAR(20))");
    const std::string before = ReadFile(f.File("PEOPLE.DBF"));
    struct TCase {
        const char* sql;
        const char* error;
    };
    const TCase cases[] = {
        {"CREATE TABLE people (X CHAR(1))", "Table \"people\" already exists"},
        {"DROP TABLE NOPE", "Table \"NOPE\" not found"},
        {"PACK NOPE", "Table \"NOPE\" not found"},
        {"ZAP NOPE", "Table \"NOPE\" not found"},
        {"REINDEX NOPE", "Table \"NOPE\" not found"},
        {"ALTER TABLE NOPE ADD X CHAR(1)", "Table \"NOPE\" not found"},
        {"DROP INDEX IX ON NOPE", "Table \"NOPE\" not found"},
        {"CREATE INDEX IX ON NOPE (NAME)", "Table NOPE not found"},
        {"CREATE INDEX IX ON PEOPLE ([NOPE])", "Field [NOPE] not found"},
        {"CREATE INDEX IX ON PEOPLE (NAME, ID)",
         "Index key NAME,ID is not a field name: keys of several fields and key expressions are not supported yet"},
        {"CREATE INDEX IX ON PEOPLE ([NAME])", "CREAETE INDEX is not supported"},
        {"DROP INDEX IX ON PEOPLE", "Index IX not found"},
        {"ALTER TABLE PEOPLE DROP COLUMN NOPE", "Field NOPE not found"},
        {"CREATE TABLE \"../PEOPLE\" (X CHAR(1))", "Invalid table name \"../PEOPLE\""},
        {"DROP TABLE \"sub/PEOPLE\"", "Invalid table name \"sub/PEOPLE\""},
        {"CREATE TABLE T (X CHARACTER(3))", "Unknown field type \"CHARACTER\". " },
        {"CREATE VIEW V AS SELECT 1", "Unexpected token VIEW"},
    };
    for (const TCase& c : cases) EXPECT_EQ(f.Error(c.sql).substr(0, std::string(c.error).size()), c.error) << c.sql;
    EXPECT_EQ(ReadFile(f.File("PEOPLE.DBF")), before);
    EXPECT_FALSE(FileExists(f.File("T.DBF")));
    EXPECT_EQ(f.Rows("SELECT COUNT(*) FROM PEOPLE"), "0;");
}

// Creating needs a dialect; an index key of several fields is refused before any file is written.
TEST(DBFDDL, CreateRefusesWhatItCannotWrite) {
    TFolder automatic("dfAuto");
    EXPECT_EQ(automatic.Error("CREATE TABLE T (A CHAR(1))"), "Unknown DBFFormat dfAuto");
    TFolder vfp("dfVisualFoxPro");
    EXPECT_NE(vfp.Error("CREATE TABLE T (ID INTEGER, NAME CHAR(20), PRIMARY KEY (ID, NAME))").find("exactly one field"),
              std::string::npos);
    EXPECT_FALSE(FileExists(vfp.File("T.DBF")));
    EXPECT_FALSE(FileExists(vfp.File("T.CDX")));
    // dBase IV and V accept an O field in a header but cannot hold its values: DOUBLE is refused
    // when creating or adding a column, not at the first insert.
    for (const char* format : {"dfdBaseIV", "dfdBaseV"}) {
        TFolder f(format);
        EXPECT_EQ(f.Error("CREATE TABLE T (NAME CHAR(4), AMT DOUBLE)")
                      .find("Type \"O\" of the field \"AMT\" is not allowed for a table of type"),
                  0u)
            << format;
        EXPECT_FALSE(FileExists(f.File("T.DBF"))) << format;
        f.Run("CREATE TABLE T (NAME CHAR(4))");
        const std::string before = ReadFile(f.File("T.DBF"));
        EXPECT_NE(f.Error("ALTER TABLE T ADD AMT DOUBLE").find("is not allowed"), std::string::npos) << format;
        EXPECT_EQ(ReadFile(f.File("T.DBF")), before) << format;
    }
}

TEST(DBFDDL, DropTable) {
    TFolder f;
    f.Run("CREATE TABLE T (A CHAR(3)); INSERT INTO T VALUES ('x')");
    EXPECT_EQ(f.Rows("SELECT A FROM T"), "x;");  // registered with SQLite
    f.Run("DROP TABLE T");
    EXPECT_FALSE(FileExists(f.File("T.DBF")));
    EXPECT_NE(f.Error("SELECT A FROM T").find("no such table"), std::string::npos);
    f.Run("DROP TABLE IF EXISTS T");
    // The name is free again.
    f.Run("CREATE TABLE T (B NUMERIC(3)); INSERT INTO T VALUES (7)");
    EXPECT_EQ(f.Rows("SELECT B FROM T"), "7;");
    f.Run("CREATE TABLE IF NOT EXISTS T (C CHAR(1))");
    EXPECT_EQ(f.Rows("SELECT * FROM T"), "7;");
    // A dotted name still makes a table file of the folder.
    f.Run("CREATE TABLE \"v1.2\" (C CHAR(1)); INSERT INTO \"v1.2\" VALUES ('q')");
    EXPECT_TRUE(FileExists(f.File("v1.2.DBF")));
    EXPECT_EQ(f.Rows("SELECT C FROM \"v1.2\""), "q;");
    f.Run("DROP TABLE \"v1.2\"");
    EXPECT_FALSE(FileExists(f.File("v1.2.DBF")));
}

// PACK keeps only live records, ZAP none; the table stays usable through SQL afterwards.
TEST(DBFDDL, PackAndZap) {
    TFolder f;
    f.Run("CREATE TABLE T (A CHAR(3), N NUMERIC(4));"
          "INSERT INTO T VALUES ('a', 1); INSERT INTO T VALUES ('b', 2); INSERT INTO T VALUES ('c', 3);"
          "DELETE FROM T WHERE N = 2");
    const auto numRecs = [&] {
        const std::string b = ReadFile(f.File("T.DBF"));
        return static_cast<unsigned char>(b[4]) | static_cast<unsigned char>(b[5]) << 8;
    };
    EXPECT_EQ(numRecs(), 3);
    f.Run("PACK T");
    EXPECT_EQ(numRecs(), 2);
    EXPECT_EQ(f.Rows("SELECT A, N FROM T"), "a|1;c|3;");
    if (HavePython("dbfread")) {
        EXPECT_EQ(ReadBack(f.File("T.DBF")), "A:C:3:0 N:N:4:0\na|1\nc|3\n");
    }
    f.Run("DELETE FROM T WHERE N = 1; PACK DBF T");
    EXPECT_EQ(numRecs(), 1);
    f.Run("ZAP T");
    EXPECT_EQ(numRecs(), 0);
    EXPECT_EQ(f.Rows("SELECT COUNT(*) FROM T"), "0;");
    f.Run("INSERT INTO T VALUES ('z', 9)");
    EXPECT_EQ(f.Rows("SELECT A, N FROM T"), "z|9;");
}

// ALTER adds, changes and drops one column and keeps every other value.
TEST(DBFDDL, AlterTable) {
    TFolder f;
    f.Run("CREATE TABLE T (A CHAR(3), N NUMERIC(4));"
          "INSERT INTO T VALUES ('a', 1); INSERT INTO T VALUES ('b', NULL)");
    EXPECT_EQ(f.Rows("SELECT * FROM T"), "a|1;b|null;");
    f.Run("ALTER TABLE T ADD COLUMN P NUMERIC(10,2)");
    f.Run("UPDATE T SET P = 2.25 WHERE A = 'b'");
    EXPECT_EQ(f.Rows("SELECT A, N, P FROM T"), "a|1|null;b|null|2.25;");
    f.Run("ALTER TABLE T ALTER COLUMN A CHAR(10); UPDATE T SET A = 'longer one' WHERE N = 1");
    EXPECT_EQ(f.Rows("SELECT A FROM T"), "longer one;b;");
    f.Run("ALTER T DROP N");
    EXPECT_EQ(f.Rows("SELECT * FROM T"), "longer one|null;b|2.25;");
    if (HavePython("dbfread")) {
        EXPECT_EQ(ReadBack(f.File("T.DBF")), "A:C:10:0 P:N:10:2\nlonger one|~\nb|2.25\n");
    }
}

// Memo columns through SQL in the dialects with different memo files: created with the table,
// written by INSERT and UPDATE, read by SELECT, packed, and dropped with their last field.
TEST(DBFDDL, MemoColumns) {
    const struct {
        const char* format;
        const char* memoFile;
    } cases[] = {{"dfdBaseIII", "T.DBT"}, {"dfdBaseV", "T.DBT"}, {"dfFoxPro2", "T.FPT"}, {"dfVisualFoxPro", "T.FPT"},
                 {"dfHiPerSix", "T.SMT"}};
    const std::string longText(3000, 'q');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TFolder f(c.format);
        // (Visual FoxPro cannot drop a nullable field yet: its memo is NOT NULL, an absent memo
        // still reads as null.)
        const bool vfp = std::string(c.format) == "dfVisualFoxPro";
        f.Run(std::string("CREATE TABLE T (K CHAR(2) NOT NULL, NOTE MEMO") + (vfp ? " NOT NULL)" : ")"));
        EXPECT_TRUE(FileExists(f.File(c.memoFile)));
        f.Run("INSERT INTO T VALUES ('a', 'first\r\nline'); INSERT INTO T VALUES ('b', NULL);"
              "INSERT INTO T VALUES ('c', '" + longText + "')");
        f.Run("UPDATE T SET NOTE = 'changed' WHERE K = 'a'; DELETE FROM T WHERE K = 'c'");
        const std::string expected = "a|changed;b|null;";
        EXPECT_EQ(f.Rows("SELECT K, NOTE FROM T"), expected);
        f.Run("PACK T");
        EXPECT_EQ(f.Rows("SELECT K, NOTE FROM T"), expected);
        EXPECT_LT(ReadFile(f.File(c.memoFile)).size(), 1100u);
        f.Run("ALTER TABLE T DROP NOTE");
        EXPECT_FALSE(FileExists(f.File(c.memoFile)));
        EXPECT_EQ(f.Rows("SELECT * FROM T"), "a;b;");
    }
}

// Visual FoxPro: a NOT NULL column is added before _NullFlags, which stays last and keeps every
// record's null bits; a nullable column would need new null bits, which the handler refuses.
TEST(DBFDDL, AlterVisualFoxProTable) {
    TFolder f("dfVisualFoxPro");
    f.Run("CREATE TABLE T (A CHAR(3), N INTEGER NOT NULL);"
          "INSERT INTO T VALUES (NULL, 1); INSERT INTO T VALUES ('b', 2)");
    f.Run("ALTER TABLE T ADD COLUMN D DATE NOT NULL");
    f.Run("UPDATE T SET D = '2020-05-06' WHERE N = 2");
    // The new field of an old record is blank: an empty date, not null (the field is NOT NULL).
    EXPECT_EQ(f.Rows("SELECT A, N, D FROM T"), "null|1|;b|2|2020-05-06;");
    if (HavePython("dbfread")) {  // dbfread reads no null bits: the null A reads as blank
        EXPECT_EQ(ReadBack(f.File("T.DBF")), "A:C:3:0 N:I:4:0 D:D:8:0 _NullFlags:0:1:0\n|1|~\nb|2|2020-05-06\n");
    }
    EXPECT_NE(f.Error("ALTER TABLE T ADD COLUMN E CHAR(2)").find("not supported yet"), std::string::npos);
    EXPECT_EQ(f.Rows("SELECT COUNT(*) FROM T"), "2;");
}

// REINDEX has nothing to rebuild without a production index; a header that announces one whose
// file is missing makes REINDEX and DROP INDEX name what is missing instead of pretending to work.
TEST(DBFDDL, ReindexAndIndexesOfTablesWithAProductionIndex) {
    TFolder f("dfdBaseIV");
    f.Run("CREATE TABLE T (NAME CHAR(5)); INSERT INTO T VALUES ('a'); REINDEX T");
    EXPECT_EQ(f.Rows("SELECT NAME FROM T"), "a;");
    EXPECT_FALSE(FileExists(f.File("T.MDX")));
    // The header flag 0x01 announces a production index.
    std::string bytes = ReadFile(f.File("T.DBF"));
    bytes[28] = 0x01;
    WriteFile(f.File("T.DBF"), bytes);
    EXPECT_NE(f.Error("REINDEX T").find("is missing"), std::string::npos);
    EXPECT_NE(f.Error("DROP INDEX IX ON T").find("is missing"), std::string::npos);
    EXPECT_NE(f.Error("INSERT INTO T VALUES ('b')").find("read-only"), std::string::npos);
    EXPECT_EQ(ReadFile(f.File("T.DBF")), bytes);
}

namespace {

// Record numbers of a tag's entries in the tag's order.
std::vector<std::uint32_t> TagWalk(const std::string& folder, TDBFFormat format, const std::string& tag) {
    auto t = NewDBFHandler(folder, "T", format);
    t->Open(false, false);
    TDBFIndexFile* f = t->IndexFile();
    if (!f) return {};
    const int no = f->FindTag(tag);
    if (no < 0) return {};
    std::vector<std::uint32_t> recNos;
    f->Scan(no, TDBFKeyRange{}, [&](const std::uint8_t*, std::uint32_t r) {
        recNos.push_back(r);
        return true;
    });
    return recNos;
}

}  // namespace

// PRIMARY KEY, CREATE INDEX, DROP INDEX, REINDEX, UPDATE, DELETE and PACK through SQL keep the
// production index (.MDX, .CDX) current; dbfread still reads the table.
TEST(DBFDDL, IndexStatementsKeepTheProductionIndex) {
    using R = std::vector<std::uint32_t>;
    for (const auto& [name, format, ext] : {std::tuple{"dfdBaseIV", TDBFFormat::dfdBaseIV, "MDX"},
                                            std::tuple{"dfVisualFoxPro", TDBFFormat::dfVisualFoxPro, "CDX"}}) {
        SCOPED_TRACE(name);
        TFolder f(name);
        f.Run("CREATE TABLE T (ID NUMERIC(6,0) NOT NULL PRIMARY KEY, NAME CHAR(8) NOT NULL)");
        ASSERT_TRUE(FileExists(f.File(std::string("T.") + ext)));
        std::string bytes = ReadFile(f.File("T.DBF"));
        EXPECT_EQ(bytes[28], 0x01);
        if (format == TDBFFormat::dfdBaseIV) {
            EXPECT_EQ(bytes[32 + 31], 0x01);  // the field's index mark
        }
        f.Run("INSERT INTO T VALUES (3, 'c'); INSERT INTO T VALUES (1, 'a'); INSERT INTO T VALUES (2, 'b');"
              "INSERT INTO T VALUES (1, 'dup')");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "pk_t"), (R{2, 4, 3, 1}));
        f.Run("CREATE INDEX IX_NAME ON T (NAME)");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "IX_NAME"), (R{2, 3, 1, 4}));
        EXPECT_NE(f.Error("CREATE INDEX IX_NAME ON T (ID)").find("already exists"), std::string::npos);
        f.Run("UPDATE T SET NAME = 'zz' WHERE ID = 3");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "IX_NAME"), (R{2, 3, 4, 1}));
        f.Run("DELETE FROM T WHERE ID = 2; PACK T");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "IX_NAME"), (R{2, 3, 1}));
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "PK_T"), (R{2, 3, 1}));
        EXPECT_EQ(f.Rows("SELECT NAME FROM T WHERE ID = 1 ORDER BY NAME"), "a;dup;");
        f.Run("REINDEX T");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "IX_NAME"), (R{2, 3, 1}));
        if (HavePython("dbfread")) {
            EXPECT_EQ(ReadBack(f.File("T.DBF")), "ID:N:6:0 NAME:C:8:0\n3|zz\n1|a\n1|dup\n");
        }
        EXPECT_EQ(f.Error("DROP INDEX NOPE ON T"), "Index NOPE not found");
        f.Run("DROP INDEX ix_name ON T");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "IX_NAME"), R{});
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "PK_T"), (R{2, 3, 1}));
        f.Run("ZAP T");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "PK_T"), R{});
        f.Run("INSERT INTO T VALUES (5, 'e')");
        EXPECT_EQ(TagWalk(f.dir.Path(), format, "PK_T"), R{1});
        // The last tag takes the file and the header flag with it.
        f.Run("DROP INDEX PK_T ON T");
        EXPECT_FALSE(FileExists(f.File(std::string("T.") + ext)));
        bytes = ReadFile(f.File("T.DBF"));
        EXPECT_EQ(bytes[28], 0);
        EXPECT_EQ(bytes[32 + 31], 0);
        f.Run("INSERT INTO T VALUES (6, 'f')");
        EXPECT_EQ(f.Rows("SELECT COUNT(*) FROM T"), "2;");
    }
}

// Restructuring keeps the tags: a column added with UNIQUE gets its tag, an altered column's tag is
// rebuilt, a dropped column takes its tags along, and the last one takes the file.
TEST(DBFDDL, AlterTableKeepsTheTags) {
    using R = std::vector<std::uint32_t>;
    TFolder f("dfdBaseIV");
    f.Run("CREATE TABLE T (A CHAR(3) PRIMARY KEY, B CHAR(3)); INSERT INTO T VALUES ('z', 'q');"
          "INSERT INTO T VALUES ('y', 'p'); INSERT INTO T VALUES ('x', 'o')");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "PK_T"), (R{3, 2, 1}));
    f.Run("ALTER TABLE T ADD COLUMN C CHAR(2) UNIQUE");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "U_T_C"), R{1});  // three blank keys: the first
    f.Run("UPDATE T SET C = B");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "PK_T"), (R{3, 2, 1}));
    f.Run("ALTER TABLE T ALTER COLUMN A CHAR(5)");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "PK_T"), (R{3, 2, 1}));
    f.Run("INSERT INTO T VALUES ('abcde', 'n', 'n')");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "PK_T"), (R{4, 3, 2, 1}));
    f.Run("ALTER TABLE T DROP COLUMN A");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "PK_T"), R{});
    EXPECT_TRUE(FileExists(f.File("T.MDX")));
    f.Run("ALTER TABLE T DROP COLUMN C");
    EXPECT_FALSE(FileExists(f.File("T.MDX")));
    EXPECT_EQ(ReadFile(f.File("T.DBF"))[28], 0);
    EXPECT_EQ(f.Rows("SELECT B FROM T ORDER BY B"), "n;o;p;q;");
}

// A UNIQUE constraint makes a unique tag: of equal keys it holds only the first record, and it is
// never used to find records (it would leave the others out).
TEST(DBFDDL, UniqueTagsHoldTheFirstOfEqualKeys) {
    TFolder f("dfdBaseIV");
    f.Run("CREATE TABLE T (CODE CHAR(3) UNIQUE); INSERT INTO T VALUES ('x'); INSERT INTO T VALUES ('y');"
          "INSERT INTO T VALUES ('x')");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "u_t_code"), (std::vector<std::uint32_t>{1, 2}));
    f.Run("REINDEX T");
    EXPECT_EQ(TagWalk(f.dir.Path(), TDBFFormat::dfdBaseIV, "u_t_code"), (std::vector<std::uint32_t>{1, 2}));
    auto t = NewDBFHandler(f.dir.Path(), "T", TDBFFormat::dfdBaseIV);
    t->Open(false, false);
    ASSERT_NE(t->IndexFile(), nullptr);
    std::vector<std::int64_t> found;
    EXPECT_FALSE(t->IndexedSearch(0, TDBFSearchOp::soEqual, TDBFValue::Text("x"), found));
    EXPECT_EQ(f.Rows("SELECT COUNT(*) FROM T WHERE CODE = 'x'"), "2;");
}

// The check a write run makes of every tag takes an index that matches its table as it is: a
// unique tag holding fewer entries than records, descending tags (kept backwards in an MDX file,
// forwards in a CDX file), keys of deleted records. Nothing is rebuilt, nothing is logged.
TEST(DBFDDL, WriteRunTakesAMatchingIndexAsItIs) {
    for (const char* format : {"dfdBaseIV", "dfVisualFoxPro"}) {
        SCOPED_TRACE(format);
        TFolder f(format);
        f.Run("CREATE TABLE T (CODE CHAR(3), N NUMERIC(5,0), D DATE, UNIQUE (CODE DESC), PRIMARY KEY (N DESC));"
              "CREATE INDEX D ON T (D);");
        for (int i = 0; i < 300; ++i)
            f.Run("INSERT INTO T VALUES ('" + std::to_string(i % 7) + "', " + std::to_string((i * 37) % 101) +
                  ", '2024-01-" + std::to_string(10 + i % 20) + "')");
        f.Run("DELETE FROM T WHERE N < 20");
        f.dbf.Close();
        TMemoryLogAppender log;
        TScopedAppender scoped(TLog::GetLogger("cmdline"), log);
        auto t = NewDBFHandler(f.dir.Path(), "T", format == std::string("dfdBaseIV") ? TDBFFormat::dfdBaseIV
                                                                                     : TDBFFormat::dfVisualFoxPro);
        t->PrepareWrite();
        ASSERT_NE(t->IndexFile(), nullptr);
        EXPECT_EQ(t->IndexFile()->TagCount(), 3);
        EXPECT_EQ(log.Text(), "");
    }
}

// With IdentifierCase icLower the new file is named in lower case; every action finds it by name
// in any case.
TEST(DBFDDL, IdentifierCaseNamesTheNewFile) {
    TTempDir dir;
    TUniConnection c("DBF");
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    c.Database = dir.Path();
    c.SetOption("Direct", "True");
    c.SetOption("DBFFormat", "dfFoxPro2");
    c.SetOption("IdentifierCase", "icLower");
    c.Open();
    TUniScript s(c);
    s.SQL = "CREATE TABLE People (NAME CHAR(5)); INSERT INTO PEOPLE VALUES ('x'); ZAP people";
    s.Execute();
    EXPECT_TRUE(FileExists(dir.File("people.dbf")));
    s.SQL = "DROP TABLE PEOPLE";
    s.Execute();
    EXPECT_FALSE(FileExists(dir.File("people.dbf")));
}

// A table statement prepared without passing the table actions never runs inside SQLite, where it
// would report success and write no file.
TEST(DBFDDL, SqliteNeverRunsTableStatements) {
    TFolder f;
    f.Run("CREATE TABLE T (A CHAR(1))");
    for (const char* sql : {"CREATE TABLE X (A TEXT)", "DROP TABLE T", "CREATE INDEX IX ON T (A)", "ALTER TABLE T ADD B TEXT"}) {
        TUniQuery q(f.dbf);
        q.SetSQL(sql);
        EXPECT_THROW(q.Prepare(), std::exception) << sql;
    }
    f.Run("INSERT INTO T VALUES ('a'); DROP TABLE T");
    EXPECT_FALSE(FileExists(f.File("T.DBF")));
}

// The command line runs a DDL script on a folder: tables of each dialect come out readable, and a
// statement that is no table action of the dialect stops the run.
TEST(DBFDDL, CommandLineScript) {
    TTempDir config;
    const std::string env = "XDG_CONFIG_HOME=" + config.Path();
    for (const char* format : {"dfdBaseIII", "dfFoxPro2", "dfVisualFoxPro", "dfClipper"}) {
        TTempDir dir;
        WriteFile(dir.File("create.sql"), "CREATE TABLE T (NAME CHAR(10) NOT NULL, N NUMERIC(6,2));\r\n"
                                          "INSERT INTO T VALUES ('ann', 1.25);\r\n");
        const auto r = RunDalvera({"dest_sql=" + dir.File("create.sql"), "dbf_database=" + dir.Path(),
                                   std::string("dbf_format=") + format, "logfile=" + dir.File("run.log")},
                                  {env});
        EXPECT_EQ(r.exitCode, 0) << format << r.err;
        const std::string log = ReadFile(dir.File("run.log"));
        EXPECT_NE(log.find("start execute sql."), std::string::npos);
        EXPECT_NE(log.find("end execute sql."), std::string::npos);
        if (HavePython("dbfread")) {
            const std::string table = ReadBack(dir.File("T.DBF"));
            EXPECT_EQ(table.rfind("NAME:C:10:0 N:N:6:2", 0), 0u) << format << table;
            EXPECT_NE(table.find("\nann|1.25\n"), std::string::npos) << format << table;
        }
    }
    TTempDir dir;
    WriteFile(dir.File("bad.sql"), "CREATE VIEW V AS SELECT 1;\r\n");
    const auto r = RunDalvera({"dest_sql=" + dir.File("bad.sql"), "dbf_database=" + dir.Path(),
                               "dbf_format=dfVisualFoxPro", "logfile=" + dir.File("run.log")},
                              {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(ReadFile(dir.File("run.log")).find("exception: statement at line 1 (CREATE VIEW V AS SELECT 1): Unexpected token VIEW"),
              std::string::npos);
}
