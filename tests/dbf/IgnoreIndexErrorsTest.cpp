// The process-wide option IgnoreIndexErrors, through the DBF provider: without it a table whose
// production index is damaged reads but refuses writes; with it the index is left out for that
// open, the table is written (the index file untouched, the index mark left), and the actions that
// would rewrite the unreadable file refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "dbf/table/UDBFIndexFactory.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Puts the process-wide flag back whatever the test did.
struct TRestoreIgnoreIndexErrors {
    bool saved = IgnoreIndexErrors();
    ~TRestoreIgnoreIndexErrors() { SetIgnoreIndexErrors(saved); }
};

std::unique_ptr<TUniConnection> Connect(const std::string& folder, const std::string& format) {
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    auto c = std::make_unique<TUniConnection>("DBF");
    c->Database = folder;
    c->SetOption("Direct", "True");
    c->SetOption("DBFFormat", format);
    return c;
}

void RunSql(TUniConnection& c, const std::string& sql) {
    TUniScript s(c);
    s.SQL = sql;
    s.Execute();
}

std::string Error(TUniConnection& c, const std::string& sql) {
    try {
        RunSql(c, sql);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

std::string Rows(TUniConnection& c, const std::string& sql) {
    TUniQuery q(c);
    q.SetSQL(sql);
    std::string rows;
    for (q.Open(); !q.Eof(); q.Next()) rows.append(q.AsText(0)).append(";");
    return rows;
}

struct TDamageCase {
    const char* name;
    const char* format;
    const char* indexFile;
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.name; }

class IgnoreIndexErrorsOption : public ::testing::TestWithParam<TDamageCase> {};

}  // namespace

TEST_P(IgnoreIndexErrorsOption, ADamagedIndexBlocksWritesUnlessIgnored) {
    const TDamageCase& c = GetParam();
    TRestoreIgnoreIndexErrors restore;
    SetIgnoreIndexErrors(false);
    TTempDir dir;
    {
        auto conn = Connect(dir.Path(), c.format);
        conn->Open();
        RunSql(*conn, "CREATE TABLE T (NAME CHAR(10), N NUMERIC(5,0)); CREATE INDEX NAME ON T (NAME);"
                   "INSERT INTO T VALUES ('bob', 2); INSERT INTO T VALUES ('ann', 1);");
    }
    const std::string index = dir.File(c.indexFile);
    ASSERT_TRUE(FileExists(index));
    // Cut inside its header: the file no longer opens as an index.
    WriteFile(index, ReadFile(index).substr(0, 20));
    const std::string damaged = ReadFile(index);
    const std::string table = dir.File("T.DBF");

    // Without the option: the rows read, writes fail naming the index.
    {
        auto conn = Connect(dir.Path(), c.format);
        EXPECT_EQ(conn->Option("IgnoreIndexErrors"), "False");
        conn->Open();
        EXPECT_EQ(Rows(*conn, "SELECT NAME FROM T ORDER BY N"), "ann;bob;");
        const std::string error = Error(*conn, "INSERT INTO T VALUES ('cid', 3)");
        EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
        EXPECT_NE(error.find(index), std::string::npos) << error;
    }
    {
        auto conn = Connect(dir.Path(), c.format);
        conn->Open();
        EXPECT_EQ(Rows(*conn, "SELECT COUNT(*) FROM T"), "2;");
    }

    // Set through one connection under its spaced name, the option holds for every connection.
    {
        auto setter = Connect(dir.Path(), c.format);
        setter->SetOption("Ignore Index Errors", "True");
        EXPECT_THROW(setter->SetOption("IgnoreIndexErrors", "maybe"), std::exception);
    }
    EXPECT_TRUE(IgnoreIndexErrors());
    {
        auto conn = Connect(dir.Path(), c.format);
        EXPECT_EQ(conn->Option("IgnoreIndexErrors"), "True");
        conn->Open();
        RunSql(*conn, "INSERT INTO T VALUES ('cid', 3)");
        EXPECT_EQ(Rows(*conn, "SELECT N FROM T WHERE NAME = 'cid'"), "3;");
        EXPECT_EQ(Rows(*conn, "SELECT NAME FROM T ORDER BY N"), "ann;bob;cid;");
        const std::string error = Error(*conn, "REINDEX T");
        EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
    }
    EXPECT_EQ(ReadFile(index), damaged);
    EXPECT_TRUE(TDBFIndexMark::Present(table));

    // Cleared again, the table is back to reading only.
    Connect(dir.Path(), c.format)->SetOption("IgnoreIndexErrors", "False");
    EXPECT_FALSE(IgnoreIndexErrors());
    {
        auto conn = Connect(dir.Path(), c.format);
        conn->Open();
        EXPECT_NE(Error(*conn, "INSERT INTO T VALUES ('dan', 4)").find("cannot be used"), std::string::npos);
        EXPECT_EQ(Rows(*conn, "SELECT COUNT(*) FROM T"), "3;");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IgnoreIndexErrorsOption,
                         ::testing::Values(TDamageCase{"VisualFoxPro_CDX", "dfVisualFoxPro", "T.CDX"},
                                           TDamageCase{"dBaseIV_MDX", "dfdBaseIV", "T.MDX"}),
                         [](const auto& info) { return std::string(info.param.name); });
