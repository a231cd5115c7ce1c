// The query tabs' runner without any window: DEFINE substitution, query or script, the running
// total of a script, stopping, and the on-demand fetching of a result.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/UUniQuery.h"
#include "ui/USqlRunner.h"
#include "UQueryTestUtil.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Each case gives the text Prepare receives and the answers to its questions, in order. A nullopt
// answer means the user cancelled. expected is the prepared text, or nullopt when the run is
// cancelled. asked lists the macro names expected to be asked about, in order.
struct TSubstitution {
    const char* name;
    std::string editor;
    std::string selection;
    std::vector<std::optional<std::string>> answers;
    std::optional<std::string> expected;
    std::vector<std::string> asked;
};

}  // namespace

// Each DEFINE line's text is dropped but its line break stays as written, so "\rDEFINE b=2\n"
// leaves "\r\n". When the selection is not empty, only the selection is prepared, but the DEFINE
// entries still come from the whole editor text.
TEST(DefinedValues, SubstitutesDefinesAndAsksForTheRest) {
    const TSubstitution cases[] = {
        {"spaced entries and quoted values", "DEFINE tab = orders \"who=Ann Lee\"\nselect * from &&tab where N = '&&who'",
         "", {}, "\nselect * from orders where N = 'Ann Lee'", {}},
        {"names ignore case, the first entry counts", "define TAB=a tab=b\nselect &&Tab", "", {}, "\nselect a", {}},
        {"a word without = makes no entry", "DEFINE lonely x=1\nselect &&x, &&lonely", "", {std::string("2")},
         "\nselect 1, 2", {"lonely"}},
        {"a macro left is asked once for all its places", "select &&v + &&v + &&w", "",
         {std::string("1"), std::string("3")}, "select 1 + 1 + 3", {"v", "w"}},
        {"a longer name is not cut by a shorter one", "DEFINE ab=X\nselect &&abc, &&ab", "", {std::string("Y")},
         "\nselect Y, X", {"abc"}},
        {"cancelling stops the run", "select &&a, &&b", "", {std::string("1"), std::nullopt}, std::nullopt, {"a", "b"}},
        {"the selection runs with the whole text's entries", "DEFINE t=orders\nselect 1;\nselect * from &&t;",
         "select * from &&t", {}, "select * from orders", {}},
        {"DEFINE inside a word is SQL, not a definition", "select 'UNDEFINED' from t", "", {},
         "select 'UNDEFINED' from t", {}},
        {"line breaks of every kind are kept", "DEFINE a=1\r\nselect &&a\rDEFINE b=2\nfrom t", "", {},
         "\r\nselect 1\r\nfrom t", {}},
    };
    for (const TSubstitution& c : cases) {
        std::vector<std::string> asked;
        // Index into c.answers. Each question uses up one answer. A question past the end fails
        // the case and is answered as a cancel, so a wrong count can't run past the array.
        size_t next = 0;
        const std::optional<std::string> result =
            TSqlRunner::Prepare(c.editor, c.selection, [&](const std::string& name) -> std::optional<std::string> {
                asked.push_back(name);
                if (next >= c.answers.size()) {
                    ADD_FAILURE() << c.name << ": unexpected question for " << name;
                    return std::nullopt;
                }
                return c.answers[next++];
            });
        // The case name is streamed so that a failure shows which case it came from.
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

// Runs of spaces collapse, and spaces around "=" are dropped, so "a =  1" gives "a=1". Quotes
// group words and are removed wherever they stand, so c="x y" gives c=x y. An empty pair of quotes
// still gives one empty word.
TEST(DefinedValues, WordsSplitLikeACommandLine) {
    EXPECT_EQ(TDefinedValuesParser::SplitWords("DEFINE  a =  1 \"b = two words\" c=\"x y\" \"\""),
              (std::vector<std::string>{"DEFINE", "a=1", "b=two words", "c=x y", ""}));
}

TEST(SqlRunner, QueryOrScript) {
    const std::pair<const char*, bool> cases[] = {
        {"select 1", true},     {"  \n\tSELECT * from t", true}, {"Pragma table_info(t)", true},
        {"update t set a=1", false}, {"-- note\nselect 1", false}, {"selec", false}, {"", false},
    };
    for (const auto& [sql, query] : cases) EXPECT_EQ(TSqlRunner::IsQueryText(sql), query) << sql;
}

namespace {

struct TRun {
    TRunOutcome outcome;
    std::vector<std::string> progress;
};

// The outcome is taken right after Start returns, so these tests rely on the run having finished
// by then. When asked, Stop is called from inside the first progress callback.
TRun RunOn(TUniConnection& connection, const std::string& sql, bool stopAtFirstProgress = false) {
    TRun run;
    TSqlRunner runner(connection);
    runner.Start(
        sql,
        [&](const std::string& message) {
            run.progress.push_back(message);
            if (stopAtFirstProgress) runner.Stop();
        },
        nullptr);
    run.outcome = runner.TakeOutcome();
    return run;
}

// Builds count single-row INSERT statements, one per line, with IDs 1..count. Each statement
// affects exactly one row.
std::string Inserts(const std::string& table, int count) {
    std::string script;
    for (int i = 1; i <= count; ++i)
        script += "INSERT INTO " + table + " (ID, NAME) VALUES (" + std::to_string(i) + ", 'x');\n";
    return script;
}

}  // namespace

// With 2500 one-row inserts, progress is reported at each full thousand affected: 1000 and 2000,
// but not the final 2500.
TEST(SqlRunner, RunningTotalOfAScript) {
    TDbfFolder folder;
    folder.MakeTable("T", 0);

    TRun inserts = RunOn(folder.connection, Inserts("T", 2500));
    EXPECT_FALSE(inserts.outcome.Failed) << inserts.outcome.Error;
    EXPECT_EQ(inserts.outcome.Kind, TRunKind::Script);
    EXPECT_EQ(inserts.outcome.Affected, 2500);
    EXPECT_EQ(inserts.progress, (std::vector<std::string>{"Executing... 1000 Affected", "Executing... 2000 Affected"}));
    EXPECT_FALSE(folder.connection.Connected());  // a script lets go of the tables it touched

    // One statement past several thousands reports only its final count; a SELECT between
    // changes adds nothing (SQLite keeps the last change count across it).
    TRun update = RunOn(folder.connection, "UPDATE T SET NAME = 'y'");
    EXPECT_EQ(update.outcome.Affected, 2500);
    EXPECT_TRUE(update.progress.empty());
    // The UPDATE changes 3 rows and the DELETE changes 1. The SELECT between them adds 0, so the
    // total is 4 and not 7.
    TRun mixed = RunOn(folder.connection, "UPDATE T SET NAME = 'z' WHERE ID <= 3; SELECT * FROM T; DELETE FROM T WHERE ID = 1");
    EXPECT_EQ(mixed.outcome.Affected, 4);
    // 2500 rows minus the one deleted leaves 2499.
    EXPECT_EQ(FirstValue(folder.connection, "SELECT count(*) FROM T"), "2499");
}

// The third statement fails, so the fourth never runs. Affected counts only the two inserts before
// the failure, and the error names both the line and the missing table.
TEST(SqlRunner, AFailingStatementEndsTheScript) {
    TDbfFolder folder;
    folder.MakeTable("T", 0);
    TRun run = RunOn(folder.connection,
                     "INSERT INTO T (ID) VALUES (1);\nINSERT INTO T (ID) VALUES (2);\nINSERT INTO NOPE (ID) VALUES (3);\n"
                     "INSERT INTO T (ID) VALUES (4);");
    EXPECT_TRUE(run.outcome.Failed);
    EXPECT_NE(run.outcome.Error.find("statement at line 3"), std::string::npos) << run.outcome.Error;
    EXPECT_NE(run.outcome.Error.find("NOPE"), std::string::npos) << run.outcome.Error;
    EXPECT_EQ(run.outcome.Affected, 2);
    EXPECT_EQ(FirstValue(folder.connection, "SELECT group_concat(ID) FROM T"), "1,2");

    // A transaction the script began is undone, and the connection is left without one.
    run = RunOn(folder.connection, "BEGIN; DELETE FROM T; SELECT nothing FROM T;");
    EXPECT_TRUE(run.outcome.Failed);
    EXPECT_FALSE(folder.connection.InTransaction());
    EXPECT_EQ(FirstValue(folder.connection, "SELECT count(*) FROM T"), "2");

    // A transaction left open keeps the connection for the next run, which may end it.
    run = RunOn(folder.connection, "BEGIN; DELETE FROM T WHERE ID = 1;");
    EXPECT_FALSE(run.outcome.Failed) << run.outcome.Error;
    EXPECT_TRUE(folder.connection.InTransaction());
    run = RunOn(folder.connection, "ROLLBACK;");
    EXPECT_FALSE(folder.connection.Connected());
    EXPECT_EQ(FirstValue(folder.connection, "SELECT count(*) FROM T"), "2");
}

// Stop is called on the first progress message, at 1000 rows affected. The run reports Stopped
// rather than Failed, and the other 500 inserts never run.
TEST(SqlRunner, StopEndsTheScriptBeforeItsNextStatement) {
    TDbfFolder folder;
    folder.MakeTable("T", 0);
    TRun run = RunOn(folder.connection, Inserts("T", 1500), true);
    EXPECT_TRUE(run.outcome.Stopped);
    EXPECT_FALSE(run.outcome.Failed);
    EXPECT_EQ(run.outcome.Affected, 1000);
    EXPECT_EQ(FirstValue(folder.connection, "SELECT count(*) FROM T"), "1000");
}

// From 600 rows the first block holds kFetchBlock rows. Fetch(1000) then brings the remaining 344
// and reaches the end, so the block here is 600 - 344 = 256. Text and IsNull take zero-based (row,
// column), so row 255 holds ID 256.
TEST(SqlRunner, AQueryHandsOverItsFirstBlockAndFetchesTheRestOnDemand) {
    TDbfFolder folder;
    folder.MakeTable("T", 600);
    TRun run = RunOn(folder.connection, "  select ID, NAME, NULL AS NOVALUE from T order by ID");
    ASSERT_FALSE(run.outcome.Failed) << run.outcome.Error;
    ASSERT_EQ(run.outcome.Kind, TRunKind::Query);
    TResultSet& result = *run.outcome.Result;
    EXPECT_EQ(result.ColumnCount(), 3);
    EXPECT_EQ(result.ColumnName(1), "NAME");
    EXPECT_EQ(result.RowCount(), TSqlRunner::kFetchBlock);
    EXPECT_FALSE(result.AtEnd());
    EXPECT_EQ(result.Text(0, 0), "1");
    EXPECT_EQ(result.Text(255, 1), "n256");
    EXPECT_TRUE(result.IsNull(3, 2));
    EXPECT_FALSE(result.IsNull(3, 1));
    EXPECT_EQ(result.Fetch(1000), 344u);
    EXPECT_TRUE(result.AtEnd());
    EXPECT_EQ(result.Text(599, 0), "600");
    EXPECT_EQ(result.Text(599, 1), "n600");

    // A query that fails yields no result set, only the error.
    TRun bad = RunOn(folder.connection, "select * from NOPE");
    EXPECT_TRUE(bad.outcome.Failed);
    EXPECT_EQ(bad.outcome.Result, nullptr);
    EXPECT_NE(bad.outcome.Error.find("NOPE"), std::string::npos) << bad.outcome.Error;
}
