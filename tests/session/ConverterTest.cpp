/*
 * These tests cover whole runs through TConvertSessionExecutor: item status and counts, log lines,
 * the bad-row file, the error budget, commit and lock failures, empty sources, summaries for
 * several items, stopping, and the command-line exit code. TRunWorld writes the session text to a
 * file and builds the session from TSetSessionFactory. It runs the executor with a
 * TLogConvertOutputer logging to run.log, then returns the results together with the log lines
 * without their timestamps. Sessions with several items use the ".ldm" extension, which maps to
 * MemSetToTable, whose source set reads one memory table per item. Static switches on
 * TRecordingWriter steer how the writer doubles succeed or fail.
 */
#include <gtest/gtest.h>
#include <regex>

#include "SessionDoubles.h"
#include "platform/UFileUtil.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "session/UOutputer.h"
#include "session/UTableDestOptions.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Several memory sources into one table: item i reads the source names[i].
class TMemSetSourceOptions : public TSourceSetOptions {
public:
    // Stored as one "Sources" key through JoinList and read back with SplitList.
    std::vector<std::string> names;
    TMemSourceOptions source;
    std::string ClassName() const override { return "TMemSetSourceOptions"; }
    void SaveToFile(TIniFile& file, const std::string& section) const override {
        file.WriteString(section, "Sources", JoinList(names));
    }
    void LoadFromFile(const TIniFile& file, const std::string& section) override {
        names = SplitList(file.ReadString(section, "Sources"));
    }
    // Every model compares equal to this source set.
    bool Equals(const TDataConvertModel&) const override { return true; }
    // One shared source is pointed at the item's own name. at() throws for an index outside the
    // list.
    void ConfigOne(int index) override { source.SetSourceFile(names.at(static_cast<size_t>(index))); }
    // There is one item per listed source: "a|b|c" gives 3.
    int ItemCount() const override { return static_cast<int>(names.size()); }
    std::string SourceText() const override { return source.SourceText(); }
    TSourceOptions& SourceOptions() override { return source; }
};

class TSetItemMap : public T1To1ItemMapOptions {
public:
    // Forwards the item index to the source set, so item i reads names[i].
    void ConfigOne(int index) override { FSourceSet->ConfigOne(index); }
};

class TSetSessionFactory : public TTestSessionFactory {
public:
    TSetSessionFactory() {
        // ".ldm" files load as MemSetToTable sessions, while the other extensions keep the base
        // factory's mapping.
        FExtensions[".ldm"] = "MemSetToTable";
        FSessionFileSettings["MemSetToTable"] = {"FolderSessionList", "Load Files(*.ldm)|*.ldm", "ldm", "Load"};
    }
    std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& t) const override {
        // Only the "MemSet" source type gets the set; every other type falls back to the base
        // factory.
        if (t.SourceType == "MemSet") return std::make_unique<TMemSetSourceOptions>();
        return TTestSessionFactory::NewSourceSetOptions(t);
    }
    std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& t) const override {
        if (t.SourceType == "MemSet") return std::make_unique<TSetItemMap>();
        return TTestSessionFactory::NewItemMapOptions(t);
    }
};

struct TRun {
    // Holds what Execute returned: whether the run took place at all, apart from the item
    // statuses.
    bool executed = false;
    std::vector<TConvertSessionExecutor::TItemResult> results;
    std::vector<std::string> lines;  // log lines without their timestamps
    std::string log;
};

struct TRunWorld {
    TScopedConfigHome home;
    TSessionWorld world;
    TSetSessionFactory factory;
    TTempDir dir;

    std::string Source(const std::string& name, std::vector<std::vector<std::string>> rows,
                       std::vector<std::string> columns = {"ID", "NAME", "SHIPPED"}) {
        const std::string path = dir.File(name);
        MemTables()[path] = {std::move(columns), std::move(rows)};
        return path;
    }

    TRun Run(const std::string& sessionText, const std::string& ext = ".ldr",
             const std::function<void(TConvertSessionExecutor&)>& setup = {}) {
        const std::string file = dir.File("s" + ext);
        WriteFile(file, sessionText);
        const std::string log = dir.File("run.log");
        // The old log is removed so that each TRun sees only its own run.
        std::remove(log.c_str());
        auto session = CreateSessionFromFile(factory, file);
        TLogConvertOutputer outputer;
        outputer.SetLogFile(log);
        TConvertSessionExecutor executor;
        executor.SetSession(session.get());
        executor.SetOutputer(&outputer);
        // The setup hook runs after this line, so it can switch the run to window mode.
        executor.SetCommandLine(true);
        if (setup) setup(executor);
        TRun run;
        run.executed = executor.Execute();
        run.results = executor.Results();
        // The prefix stripped below is 26 characters: 1 for "[", 10 for the date, 1 for the blank,
        // 12 for the time, 1 for "]" and 1 for the trailing blank.
        run.log = ReadFile(log);
        // Lines start with "[yyyy-mm-dd hh:mm:ss:zzz] "; the lines of a multi-line message do not.
        for (const std::string& line : SplitLines(run.log))
            run.lines.push_back(line.size() >= 26 && line[0] == '[' ? line.substr(26) : line);
        return run;
    }
};

// Matches whole lines exactly, not substrings.
bool Has(const TRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

}  // namespace

TEST(Converter, RowsErrorsAndTheBadFile) {
    TRunWorld w;
    // Row 2 fails while its value is set ("BAD" is not a number) and row 3 fails when written
    // ("WFAIL"). Rows 1 and 4 convert, so 2 are converted and the status is "Partly".
    const std::string src = w.Source("orders.csv", {{"1", "ann", "x"}, {"2", "BAD", "y"}, {"3", "WFAIL", "z"}, {"4", "dan", "w"}});
    const TRun run = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n");
    ASSERT_TRUE(run.executed);
    // The double's static "last" pointer is cleared when the session frees the writer.
    EXPECT_EQ(TRecordingWriter::last, nullptr);  // freed with the session
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(ItemStatusText(run.results[0].Status), "Partly");
    EXPECT_EQ(run.results[0].Converted, 2);
    EXPECT_TRUE(Has(run, "Start Convert"));
    EXPECT_TRUE(Has(run, "Set Value Error, at Row 2, column 2 [NAME], Value: BAD"));
    EXPECT_TRUE(Has(run, "'BAD' is not a valid number"));
    EXPECT_TRUE(Has(run, "Write Data Error, at: Row 3"));
    EXPECT_TRUE(Has(run, "column 2 [NAME]  Value: WFAIL  Length: 5"));
    EXPECT_TRUE(Has(run, "After the last record, Please see the Bad File: " + src + "_bad.csv."));
    EXPECT_TRUE(Has(run, "From Memory: " + src));
    EXPECT_TRUE(Has(run, "To Memory"));
    EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(\] 2 records    Elapsed: \d\d:\d\d:\d\d\.\d{3}\.  2 rows can not convert\.\r\n)")))
        << run.log;
    EXPECT_TRUE(Has(run, "Total Convert Records: 2"));
    // The bad file checked below starts with the UTF-8 byte order mark. It holds each failed row's
    // source values quoted and ended by CRLF, in source order.
    EXPECT_TRUE(Has(run, "End Convert"));
    EXPECT_FALSE(Has(run, "Total 1 files"));  // no summary block for one item
    // Both failed rows, raw, in the bad file; the written rows in the destination.
    EXPECT_EQ(ReadFile(src + "_bad.csv"), "\xEF\xBB\xBF\"2\",\"BAD\",\"y\"\r\n\"3\",\"WFAIL\",\"z\"\r\n");

    // A second run without bad rows removes the old bad file.
    MemTables()[src].rows = {{"5", "eve", "v"}};
    // Row 5 converts cleanly, so the run ends "Success" and the bad file from the previous run is
    // deleted.
    const TRun clean = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n");
    EXPECT_EQ(ItemStatusText(clean.results[0].Status), "Success");
    EXPECT_FALSE(FileExists(src + "_bad.csv"));
}

TEST(Converter, ErrorBudget) {
    struct TCase {
        int budget, rows;
        long long errors;  // counted before the loop stopped
    };
    // The loop stops once the errors exceed the budget; 0 means no budget.
    const TCase cases[] = {{50, 60, 51}, {0, 60, 60}, {3, 2, 2}};
    for (const TCase& c : cases) {
        TRunWorld w;
        std::vector<std::vector<std::string>> rows(static_cast<size_t>(c.rows), {"1", "BAD", "x"});
        const std::string src = w.Source("all_bad.csv", rows);
        const TRun run =
            w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\nErrorsToAllow=" + std::to_string(c.budget) + "\n");
        EXPECT_EQ(ItemStatusText(run.results.at(0).Status), "Partly");
        const std::string message = "Maxinum error count (" + std::to_string(c.budget) + ") exceeded. ";
        // The message appears only when there is a budget and the rows can exceed it.
        EXPECT_EQ(Has(run, message), c.budget > 0 && c.rows > c.budget) << c.budget;
        // Each case builds its own TRunWorld, so its log and its bad file hold only that case's
        // run.
        EXPECT_NE(run.log.find(".  " + std::to_string(c.errors) + " rows can not convert.\r\n"), std::string::npos)
            << c.budget;
        // Only the first five errors of an item reach the error log, but every row the bad file.
        EXPECT_EQ(SplitLines(ReadFile(src + "_bad.csv")).size(), static_cast<size_t>(c.errors));
    }
}

TEST(Converter, FinishingFailuresEmptySourcesAndStructOnly) {
    {  // a failed final commit fails the item
        TRunWorld w;
        const std::string src = w.Source("a.csv", {{"1", "ann", "x"}});
        // The commit fails after the row was handed over, so the item reports "Failed" and a total
        // of 0 records.
        TRecordingWriter::failAfterWork = true;
        const TRun run = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n");
        EXPECT_EQ(ItemStatusText(run.results.at(0).Status), "Failed");
        EXPECT_TRUE(Has(run, "Convert Failed"));
        EXPECT_TRUE(Has(run, "ConvertSessionExecutor.Convert GridDataConverter.Execute Exception"));
        EXPECT_TRUE(Has(run, "commit failed: disk full"));
        EXPECT_TRUE(Has(run, "Total Convert Records: 0"));
    }
    for (bool notCreate : {false, true}) {  // an empty source touches the table unless told not to
        TRunWorld w;
        AppSettings().NotCreateEmptyExportFile = notCreate;
        const std::string src = w.Source("empty.csv", {});
        // The static counter is zeroed so that the expectation below counts only this run's
        // BeforeWork calls.
        TRecordingWriter::beforeWorks = 0;
        const TRun run = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n");
        // The setting is restored before the expectations, so a failing check cannot carry it into
        // later tests.
        AppSettings().NotCreateEmptyExportFile = false;
        EXPECT_EQ(ItemStatusText(run.results.at(0).Status), "Success");
        // With NotCreateEmptyExportFile set, an empty source never reaches the writer, and no "0
        // records" line is logged.
        EXPECT_EQ(TRecordingWriter::beforeWorks, notCreate ? 0 : 1);
        EXPECT_EQ(run.log.find("0 records    Elapsed: ") != std::string::npos, !notCreate) << run.log;
    }
    {  // "Struct Only" runs no converter and succeeds with 0 records
        TRunWorld w;
        const std::string src = w.Source("s.csv", {{"1", "ann", "x"}});
        // The hook runs after the session is loaded and before Execute, so the changed load type
        // is the one that runs.
        const TRun run = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n", ".ldr",
                               [&](TConvertSessionExecutor& e) {
                                   // The only way to get "Struct Only" is the window: set it on the loaded model.
                                   auto& dest = dynamic_cast<TTableDestOptions&>(
                                       const_cast<TConvertSession&>(*e.Session()).DestSet().DestOptions());
                                   dest.Table.LoadType = "Struct Only";
                               });
        EXPECT_EQ(ItemStatusText(run.results.at(0).Status), "Success");
        EXPECT_EQ(run.results.at(0).Converted, 0);
        // No line about records is logged at all, not even "0 records".
        EXPECT_EQ(run.log.find("records    Elapsed"), std::string::npos);
    }
}

// A window run leaves the session it ran as "recent.ldr" in the per-user folder.
TEST(Executor, WindowRunsDumpTheirSession) {
    TRunWorld w;
    const std::string src = w.Source("a.csv", {{"1", "ann", "x"}});
    // SetCommandLine(false) makes this a window run, which dumps the session with CRLF line ends.
    const TRun run = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n", ".ldr",
                           [](TConvertSessionExecutor& e) { e.SetCommandLine(false); });
    EXPECT_EQ(ItemStatusText(run.results.at(0).Status), "Success");
    const std::string dump = ReadFile(w.home.Path() + "/Dalvera/recent.ldr");
    EXPECT_NE(dump.find("SourceFile=" + src + "\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("DestTable=ORDERS\r\n"), std::string::npos);
}

// Only a real lock conflict gets the hint to close the file in the other program.
TEST(Executor, LockedTableHint) {
    TRunWorld w;
    const std::string src = w.Source("a.csv", {{"1", "ann", "x"}});
    // The double reports the table as locked, and the executor adds the hint to close the file.
    TRecordingWriter::lockedTable = true;
    const TRun locked = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n");
    EXPECT_EQ(ItemStatusText(locked.results.at(0).Status), "Failed");
    EXPECT_TRUE(Has(locked, "Table ORDERS is in use by another program"));
    EXPECT_TRUE(Has(locked, "Please close data file if it is opened in other application."));
    TRecordingWriter::lockedTable = false;
    // The lock switch is cleared first, so this run fails for the other reason only.
    TRecordingWriter::failAfterWork = true;  // an ordinary failure: no hint
    const TRun failed = w.Run("[Load]\nSourceFile=" + src + "\nDestTable=ORDERS\n");
    EXPECT_FALSE(Has(failed, "Please close data file if it is opened in other application."));
}

TEST(Executor, SeveralItemsOneFailingAndStop) {
    TRunWorld w;
    const std::string a = w.Source("a.csv", {{"1", "ann", "x"}, {"2", "bob", "y"}});
    const std::string c = w.Source("c.csv", {{"3", "cid", "z"}});
    // b.csv is not registered in MemTables, so the middle item fails with "Can not find file"
    // while the others succeed.
    const std::string missing = w.dir.File("b.csv");
    const std::string text = "[Load]\nConvertType=MemSetToTable\nSourceType=MemSet\nDestType=Table\nDestTable=ORDERS\n"
                             "Sources=" + a + "|" + missing + "|" + c + "\n";
    const TRun run = w.Run(text, ".ldm");
    ASSERT_EQ(run.results.size(), 3u) << run.log;
    EXPECT_EQ(ItemStatusText(run.results[0].Status), "Success");
    EXPECT_EQ(ItemStatusText(run.results[1].Status), "Failed");
    EXPECT_EQ(ItemStatusText(run.results[2].Status), "Success");
    // The summary is the last 8 log lines. "Converted 3 files" counts every item that ran,
    // including the failed one, and the failed files are listed by path.
    const std::vector<std::string> tail(run.lines.end() - 8, run.lines.end());
    const std::vector<std::string> expected = {"Total Convert Records: 3", "End Convert",     "Total 3 files",
                                               "Converted 3 files",         "Succeeded 2 files", "Failed (partly) 1 files",
                                               "Failed (partly) files:",    missing};
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(Has(run, "Can not find file: " + missing));

    // Stop during the second item: it ends "Partly" and nothing further runs.
    MemTables()[missing] = {{"ID", "NAME", "SHIPPED"}, {{"4", "dan", "w"}, {"5", "eve", "v"}}};
    TConvertSessionExecutor* executor = nullptr;
    int records = 0;
    // Item a has two rows, so the third pump call comes during item b. The expectations show b
    // ending after one record with "Partly": 2 + 1 = 3 records and two results, and c never runs.
    const TRun stopped = w.Run(text, ".ldm", [&](TConvertSessionExecutor& e) {
        executor = &e;
        e.Converter().SetEventPump([&] {
            if (++records == 3) executor->Stop();
        });
    });
    ASSERT_EQ(stopped.results.size(), 2u);
    EXPECT_EQ(ItemStatusText(stopped.results[1].Status), "Partly");
    EXPECT_TRUE(Has(stopped, "Stopped"));
    EXPECT_TRUE(Has(stopped, "Converted 2 files"));
    EXPECT_TRUE(Has(stopped, "Total Convert Records: 3"));
}

TEST(Outputs, ElapsedFormatAndProgressStep) {
    // 3725004 ms is 1 h 2 min 5 s and 4 ms.
    EXPECT_EQ(FormatElapsed(3725004, true), "01:02:05.004");
    // Without milliseconds, 3725.504 s shows as 06, not 05.
    EXPECT_EQ(FormatElapsed(3725504, false), "01:02:06");
    // 90000000 ms is 25 hours; the hours do not wrap at 24.
    EXPECT_EQ(FormatElapsed(90000000, false), "25:00:00");
    const std::pair<long long, long long> steps[] = {{50, 1},   {99, 1},     {100, 10},     {999, 10},
                                                     {9999, 100}, {50000, 500}, {5000000, 1000}, {-1, 1}};
    // The step grows with the total, from 1 below 100 up to 1000 at five million. An unknown total
    // of -1 gets 1.
    for (auto [total, step] : steps) EXPECT_EQ(ProgressStep(total), step) << total;

    // The line a terminal shows while an item runs.
    TConvertStatus status;
    status.SourceDesc = "From File: a.csv";
    status.Total = 200;
    status.Converted = 50;
    // 50 of 200 rows is 25 %, and 50 rows in 2000 ms is 25 rows/s.
    EXPECT_EQ(TLogConvertOutputer::ProgressLine(status, 2000), "From File: a.csv: 50 / 200 rows (25%)  25 rows/s  00:00:02");
    status.Total = -1;
    status.Errors = 3;
    // With an unknown total, the "/ total" part and the percentage are left out. A time of 0 ms
    // gives 0 rows/s, and a nonzero error count is appended.
    EXPECT_EQ(TLogConvertOutputer::ProgressLine(status, 0), "From File: a.csv: 50 rows  0 rows/s  00:00:00  3 errors");
}

#include "app/UCmdLineProcessor.h"

// The unattended run's exit code follows the items: 0 all "Success", 1 any "Partly" or "Failed".
TEST(Executor, CommandLineExitCodeFollowsTheItems) {
    TRunWorld w;
    const std::string good = w.Source("good.csv", {{"1", "ann", "x"}});
    const std::string bad = w.Source("bad.csv", {{"1", "BAD", "x"}});
    struct TCase {
        std::string source;
        int exitCode;
    };
    for (const TCase& c : {TCase{good, 0}, TCase{bad, 1}}) {
        const std::string file = w.dir.File("run.ldr");
        // The three destination fields match the three source columns, so only the "BAD" value can
        // make the run fail.
        WriteFile(file, "[Load]\nSourceFile=" + c.source + "\nDestTable=ORDERS\nDestFields=ID#n##|NAME#c##|NOTE#c##\n");
        // Both cases log to the same cmd.log, which the checks below read after both runs.
        TDBConvertCmdLineProcessor processor({"session=" + file, "logfile=" + w.dir.File("cmd.log")}, &w.factory,
                                             nullptr, nullptr, nullptr, nullptr);
        processor.Execute();
        EXPECT_EQ(processor.ExitCode(), c.exitCode) << c.source;
    }
    const std::string log = ReadFile(w.dir.File("cmd.log"));
    // The processor's own lines carry an "[info]" level and a tab, unlike the outputer's lines.
    EXPECT_NE(log.find("[info]\t" + w.dir.File("run.ldr") + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("] Start Convert\r\n"), std::string::npos);  // outputer lines have no level
}
