// The program killed (SIGKILL) at many moments of a load, a pack, an ALTER TABLE, an index update
// and a REINDEX: afterwards the table opens, holds whole records only, its production index (where
// it has one) holds every record once in key order after the next open for writing, and the same
// command run again succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/io/UDBFIndexMark.h"
#include "hardening/ULoadSetup.h"
#include "hardening/UTableCheck.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

using TClock = std::chrono::steady_clock;

// The memo file of the table T in the folder (T.FPT or T.DBT).
std::string MemoPath(const std::string& folder) {
    for (const char* name : {"T.FPT", "T.DBT"})
        if (std::filesystem::exists(folder + "/" + name)) return folder + "/" + name;
    return {};
}

std::uint64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Files in the folder other than the table, its memo, its index and the index mark (a rewrite's
// temporary file).
bool HasTemporaryFile(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "T.DBF" && name != "T.FPT" && name != "T.DBT" && name != "T.CDX" && name != "T.MDX" &&
            name != "T.DBF.REINDEX")
            return true;
    }
    return false;
}

// The record count in the table's header (0 when it cannot be read).
std::uint32_t HeaderCount(const std::string& table) {
    std::ifstream in(table, std::ios::binary);
    unsigned char h[8] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
    return h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
}

// Polls until the condition holds or the program has ended.
template <class TCondition>
void WaitUntil(TDalveraProcess& process, TCondition condition) {
    while (process.Running() && !condition()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool KilledBySignal(const TRunResult& r) { return r.exitCode == 128 + SIGKILL; }

struct TKillLoadCase {
    const char* format;
    int rows;
    int killPoints;
    bool indexed;  // T has a production index (tag NAME)
};

void PrintTo(const TKillLoadCase& c, std::ostream* os) { *os << c.format << (c.indexed ? " indexed" : ""); }

class KillDuringLoad : public ::testing::TestWithParam<TKillLoadCase> {};

}  // namespace

// An append load killed at spread moments: the table holds a prefix of the source, whole rows with
// their own memos, in order; the same load run again appends the whole source behind that prefix.
// Kill points are spread over the run by time (every third) and by how far the memo file has
// grown (the others), so they fall into start-up, the record batches and the end. With an index,
// every third point waits instead for a batch whose mark is set and whose records the header
// already counts, so that the kill falls inside the index update. (Not before the header is
// written: a kill there leaves records behind the header's count and its end byte, which the
// engine goes by, yet before the old end byte, which they overwrite and dbfread goes by; two
// writes at two places of the file cannot change both at once.)
TEST_P(KillDuringLoad, TableHoldsAPrefixAndTheLoadRunsAgain) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    const TKillLoadCase& c = GetParam();
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string templ = dir.File("template"), db = dir.File("db"), table = db + "/T.DBF";
    std::filesystem::create_directories(templ);
    CreateNotesTable(templ, c.format, env, c.indexed);
    const TSource source = MakeSource(1, c.rows);
    WriteFile(dir.File("in.csv"), source.csv);
    WriteFile(dir.File("load.ldr"), LoadSession(dir.File("in.csv"), db, c.format));
    const std::vector<std::string> args = {"session=" + dir.File("load.ldr"), "logfile=" + dir.File("run.log")};

    // A whole run first: how long it takes and how far the memo file grows.
    CopyFolder(templ, db);
    const std::uint64_t memoStart = SizeOf(MemoPath(db));
    const auto t0 = TClock::now();
    ASSERT_EQ(RunDalvera(args, {env}).exitCode, 0) << ReadFile(dir.File("run.log"));
    const auto runTime = TClock::now() - t0;
    const std::uint64_t memoEnd = SizeOf(MemoPath(db));
    ASSERT_EQ(CheckTableConsistent(table, true).records, source.records);
    ASSERT_GT(memoEnd, memoStart);

    int killedMidLoad = 0, marksLeft = 0;
    std::string prefixes;
    for (int k = 0; k < c.killPoints; ++k) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        CopyFolder(templ, db);
        const std::string memo = MemoPath(db);
        TDalveraProcess load({"session=" + dir.File("load.ldr"), "logfile=" + dir.File("killed.log")}, {env});
        if (c.indexed && k % 3 == 2) {
            WaitUntil(load, [&] { return TDBFIndexMark::Present(table); });
            // The index update is short: polled without pauses.
            const std::uint32_t counted = HeaderCount(table);
            while (load.Running() && TDBFIndexMark::Present(table) && HeaderCount(table) == counted) {
            }
        } else if (k % 3 == 0) {
            const auto at = TClock::now() + runTime * k / c.killPoints;
            WaitUntil(load, [&] { return TClock::now() >= at; });
        } else {
            const std::uint64_t at = memoStart + (memoEnd - memoStart) * static_cast<std::uint64_t>(k) / c.killPoints;
            WaitUntil(load, [&] { return SizeOf(memo) >= at; });
        }
        const TRunResult killed = load.Kill();

        const TTableSnapshot after = CheckTableConsistent(table, true, true);
        ASSERT_TRUE(after.opened) << after.error;
        ASSERT_LE(after.records.size(), source.records.size());
        const std::size_t prefix = after.records.size();
        for (std::size_t i = 0; i < prefix; ++i)
            ASSERT_EQ(after.records[i], source.records[i]) << "record " << i + 1 << " of " << prefix;
        if (KilledBySignal(killed) && prefix < source.records.size()) ++killedMidLoad;
        if (c.indexed) {
            ASSERT_EQ(after.indexTags, 1);
        }
        marksLeft += after.indexMark;
        prefixes += " " + std::to_string(prefix);

        // The same load again, from where the kill left the table.
        const TRunResult again = RunDalvera(args, {env});
        ASSERT_EQ(again.exitCode, 0) << ReadFile(dir.File("run.log"));
        std::vector<std::string> expected(source.records.begin(), source.records.begin() + static_cast<long>(prefix));
        expected.insert(expected.end(), source.records.begin(), source.records.end());
        const TTableSnapshot rerun = CheckTableConsistent(table, true);
        ASSERT_EQ(rerun.records.size(), expected.size());
        EXPECT_TRUE(rerun.records == expected);
        // The load's own open for writing dealt with any mark the kill left.
        EXPECT_FALSE(rerun.indexMark);
    }
    std::cout << c.format << (c.indexed ? " indexed" : "") << ": " << c.killPoints << " kill points, " << killedMidLoad
              << " killed in the middle of the load, " << marksLeft
              << " left the index mark; records present after each kill:" << prefixes << "\n";
    EXPECT_GT(killedMidLoad, 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, KillDuringLoad,
                         ::testing::Values(TKillLoadCase{"dfVisualFoxPro", 5000, 16, false},
                                           TKillLoadCase{"dfdBaseIII", 5000, 12, false},
                                           TKillLoadCase{"dfVisualFoxPro", 5000, 12, true},
                                           TKillLoadCase{"dfdBaseIV", 5000, 12, true}),
                         [](const auto& info) {
                             return std::string(info.param.format + 2) + (info.param.indexed ? "Indexed" : "");
                         });

namespace {

struct TKillRewriteCase {
    const char* name;
    const char* sql;
    int killPoints;
    bool indexed = false;  // T has a production index (tag NAME), rebuilt after the rewrite
};

void PrintTo(const TKillRewriteCase& c, std::ostream* os) { *os << c.name; }

class KillDuringRewrite : public ::testing::TestWithParam<TKillRewriteCase> {};

}  // namespace

// PACK and ALTER TABLE rewrite the table into a temporary file and rename it over the table (a PACK
// with the memo file commits both files together). Killed at spread moments of the rewrite, the
// table is the old one or the new one, never a mix; a temporary file left behind does not stop the
// command from running again.
TEST_P(KillDuringRewrite, TableIsTheOldOrTheNewOne) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    const TKillRewriteCase& c = GetParam();
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string templ = dir.File("template"), db = dir.File("db"), table = db + "/T.DBF";
    std::filesystem::create_directories(templ);
    CreateNotesTable(templ, "dfVisualFoxPro", env, c.indexed);
    const TSource source = MakeSource(1, 6000);
    WriteFile(dir.File("in.csv"), source.csv);
    WriteFile(dir.File("load.ldr"), LoadSession(dir.File("in.csv"), templ, "dfVisualFoxPro"));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("load.ldr")}, {env}).exitCode, 0);
    {
        auto t = NewDBFHandler(templ, "T", TDBFFormat::dfVisualFoxPro);
        t->Open(false, true);
        for (t->First(); !t->Eof(); t->Next())
            if (t->GetRecno() % 3 == 1) t->SetRecordDeleted(true);
        t->Close();
    }
    const TTableSnapshot oldTable = CheckTableConsistent(templ + "/T.DBF", true);
    WriteFile(dir.File("op.sql"), c.sql);
    const std::vector<std::string> args = {"dest_sql=" + dir.File("op.sql"), "dbf_database=" + db,
                                           "dbf_format=dfVisualFoxPro", "logfile=" + dir.File("op.log")};

    // A whole run: the new table, and how long the rewrite takes from the moment its temporary
    // file appears.
    CopyFolder(templ, db);
    TClock::duration rewriteTime{};
    {
        TDalveraProcess op(args, {env});
        WaitUntil(op, [&] { return HasTemporaryFile(db); });
        const auto t0 = TClock::now();
        ASSERT_EQ(op.Wait(120).exitCode, 0) << ReadFile(dir.File("op.log"));
        rewriteTime = TClock::now() - t0;
    }
    const TTableSnapshot newTable = CheckTableConsistent(table, true);
    ASSERT_NE(newTable.records, oldTable.records);
    if (std::string(c.sql).rfind("PACK", 0) == 0) {
        EXPECT_EQ(newTable.records, oldTable.Live());
    } else {
        ASSERT_EQ(newTable.records.size(), oldTable.records.size());
        for (std::size_t i = 0; i < oldTable.records.size(); ++i) ASSERT_EQ(newTable.records[i], oldTable.records[i] + "|");
    }

    int oldSeen = 0, newSeen = 0, marksLeft = 0;
    for (int k = 0; k < c.killPoints; ++k) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        CopyFolder(templ, db);
        {
            TDalveraProcess op(args, {env});
            if (k > 0) {  // kill point 0: right after the start, before the rewrite begins
                WaitUntil(op, [&] { return HasTemporaryFile(db); });
                const auto at = TClock::now() + rewriteTime * (k - 1) / (c.killPoints - 1);
                WaitUntil(op, [&] { return TClock::now() >= at; });
            }
            op.Kill();
        }
        const TTableSnapshot after = CheckTableConsistent(table, true);
        ASSERT_TRUE(after.opened) << after.error;
        const bool isOld = after.records == oldTable.records && after.fields == oldTable.fields;
        const bool isNew = after.records == newTable.records && after.fields == newTable.fields;
        ASSERT_TRUE(isOld || isNew) << "the table is neither the old nor the new one: " << after.records.size()
                                    << " records";
        (isOld ? oldSeen : newSeen)++;
        if (c.indexed) {
            ASSERT_EQ(after.indexTags, 1);
        }
        marksLeft += after.indexMark;
        if (isOld) {
            const TRunResult again = RunDalvera(args, {env});
            ASSERT_EQ(again.exitCode, 0) << ReadFile(dir.File("op.log"));
            const TTableSnapshot rerun = CheckTableConsistent(table, false);
            EXPECT_TRUE(rerun.records == newTable.records && rerun.fields == newTable.fields);
        }
    }
    std::cout << c.name << ": " << c.killPoints << " kill points; the old table after " << oldSeen
              << ", the new table after " << newSeen << "; " << marksLeft << " left the index mark\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, KillDuringRewrite,
                         ::testing::Values(TKillRewriteCase{"Pack", "PACK DBF T;", 14},
                                           TKillRewriteCase{"Alter", "ALTER TABLE T ADD COLUMN EXTRA NUMERIC(5,0) NOT NULL;", 14},
                                           TKillRewriteCase{"PackIndexed", "PACK DBF T;", 14, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Packing the memo file too replaces two files, the table and the memo file; killed between the
// two renames, the next open finishes them from the commit marker.
INSTANTIATE_TEST_SUITE_P(MemoPack, KillDuringRewrite, ::testing::Values(TKillRewriteCase{"PackWithMemo", "PACK T;", 14}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct TIndexKillCase {
    const char* name;
    const char* format;
    const char* indexFile;
    TDBFFormat dialect;
};

void PrintTo(const TIndexKillCase& c, std::ostream* os) { *os << c.name; }

class KillDuringIndexUpdate : public ::testing::TestWithParam<TIndexKillCase> {};

// Runs body in a forked child that ends with _exit (1 when body throws, with who and the message
// on stderr).
pid_t ForkRunning(const char* who, const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int code = 0;
    try {
        body();
    } catch (const std::exception& e) {
        std::cerr << who << ": " << e.what() << "\n";
        code = 1;
    }
    std::fflush(nullptr);
    ::_exit(code);
}

// Appends rows first .. first + count - 1 of the notes source to T in one batch, in a forked child.
pid_t ForkAppender(const std::string& folder, TDBFFormat dialect, int first, int count) {
    return ForkRunning("appender", [&] {
        auto t = NewDBFHandler(folder, "T", dialect);
        t->Options().appendBatchRecords = static_cast<std::uint32_t>(count);
        t->Open(false, false);
        for (int id = first; id < first + count; ++id) {
            const std::string memo = MemoText(id);
            t->InsertRecord({TDBFValue::Text(std::to_string(id)), TDBFValue::Text("name " + std::to_string(id)),
                             memo.empty() ? TDBFValue::Null() : TDBFValue::Text(memo)});
        }
        t->Close();
    });
}

// Appends rows first .. first + count - 1 in a forked child and waits for it to succeed.
void AppendAndWait(const std::string& folder, TDBFFormat dialect, int first, int count) {
    int status = 0;
    const bool reaped = ::waitpid(ForkAppender(folder, dialect, first, count), &status, 0) > 0;
    ASSERT_TRUE(reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the appender failed";
}

// The index kinds the index kill tests run on.
const TIndexKillCase kIndexKillCases[] = {
    {"VisualFoxPro_CDX", "dfVisualFoxPro", "T.CDX", TDBFFormat::dfVisualFoxPro},
    {"dBaseIV_MDX", "dfdBaseIV", "T.MDX", TDBFFormat::dfdBaseIV},
};

// Lets the child run, stopping it (SIGSTOP) whenever the table's index mark is there; a stop at
// which the mark is still there and counts() holds is counted, and the child is killed (SIGKILL)
// at counted stop number target. Stopped, the child's files hold still while they are looked at.
// Returns whether it was killed; seen is the number of counted stops, status the child's wait
// status.
bool StepAndKill(pid_t pid, const std::string& table, int target, const std::function<bool()>& counts, int& seen,
                 int& status) {
    seen = 0;
    status = 0;
    for (;;) {
        if (!TDBFIndexMark::Present(table)) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            continue;
        }
        ::kill(pid, SIGSTOP);
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
        if (TDBFIndexMark::Present(table) && counts() && seen++ >= target) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return true;
        }
        ::kill(pid, SIGCONT);
    }
}

}  // namespace

// A writer killed inside the index update of a batch: the batch's records are in the table and
// counted, the index holds only part of their keys. The kill points are chosen by the writer's
// state, not by time: the writer is stopped (SIGSTOP) again and again and looked at while it
// stands still; kill point k kills it at its (k * k * 4)-th stop inside the update (the mark is
// there and the header counts the batch). A writer whose update ends before that stop is no
// failure (the update is shorter on some runs), but some kill points must land. After each kill
// the table must read whole, the next open for writing must rebuild the index, and a further
// append must find it sound.
TEST_P(KillDuringIndexUpdate, TheNextWriterRebuildsTheIndex) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    const TIndexKillCase& c = GetParam();
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string templ = dir.File("template"), db = dir.File("db"), table = db + "/T.DBF";
    std::filesystem::create_directories(templ);
    CreateNotesTable(templ, c.format, env, true);
    constexpr int kBefore = 500, kBatch = 6000, kKillPoints = 6;
    // The template holds rows before the batch.
    CopyFolder(templ, db);
    ASSERT_NO_FATAL_FAILURE(AppendAndWait(db, c.dialect, 1, kBefore));
    CopyFolder(db, templ);
    const TSource source = MakeSource(1, kBefore + kBatch);

    int inside = 0;
    std::string stops;
    for (int k = 0; k < kKillPoints; ++k) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        CopyFolder(templ, db);
        const int target = k * k * 4;
        const pid_t pid = ForkAppender(db, c.dialect, kBefore + 1, kBatch);
        ASSERT_GT(pid, 0);
        int seen = 0, status = 0;
        if (!StepAndKill(pid, table, target, [&] { return HeaderCount(table) == kBefore + kBatch; }, seen, status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            stops += " (ended after " + std::to_string(seen) + ")";
            continue;
        }
        ++inside;
        stops += " " + std::to_string(target);
        const TTableSnapshot after = CheckTableConsistent(table, true);
        ASSERT_TRUE(after.opened) << after.error;
        EXPECT_TRUE(after.indexMark);
        EXPECT_EQ(after.indexTags, 1);
        EXPECT_TRUE(after.records == source.records) << after.records.size() << " records";
        // The table itself still has the mark: the next writer deals with it.
        ASSERT_TRUE(TDBFIndexMark::Present(table));
        ASSERT_NO_FATAL_FAILURE(AppendAndWait(db, c.dialect, kBefore + kBatch + 1, 1));
        EXPECT_FALSE(TDBFIndexMark::Present(table));
        const TTableSnapshot next = CheckTableConsistent(table, false);
        EXPECT_EQ(next.records.size(), source.records.size() + 1);
        EXPECT_FALSE(next.indexMark);
    }
    std::cout << c.name << ": " << inside << " of " << kKillPoints << " kill points inside the index update; killed at stop"
              << stops << "\n";
    EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KillDuringIndexUpdate,
                         ::testing::ValuesIn(kIndexKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Rebuilds every tag of T (REINDEX) in a forked child.
pid_t ForkReindexer(const std::string& folder, TDBFFormat dialect) {
    return ForkRunning("reindexer", [&] {
        auto t = NewDBFHandler(folder, "T", dialect);
        t->ReindexTable();
        t->Close();
    });
}

class KillDuringReindex : public ::testing::TestWithParam<TIndexKillCase> {};

}  // namespace

// A REINDEX killed part way leaves the mark it set before the rebuild began, whatever the index
// file holds by then: the table reads whole, the next open for writing rebuilds the index, and a
// REINDEX run again completes. Kill points are chosen as in KillDuringIndexUpdate, by stopping
// the child while the mark is there, spread over the stops of a whole run.
TEST_P(KillDuringReindex, TheMarkStaysUntilTheRebuildIsComplete) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    const TIndexKillCase& c = GetParam();
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string templ = dir.File("template"), db = dir.File("db"), table = db + "/T.DBF";
    std::filesystem::create_directories(templ);
    CreateNotesTable(templ, c.format, env, true);
    constexpr int kRows = 3000, kKillPoints = 6;
    ASSERT_NO_FATAL_FAILURE(AppendAndWait(templ, c.dialect, 1, kRows));
    const TSource source = MakeSource(1, kRows);

    // Runs a REINDEX, killed at stop target (see StepAndKill); returns whether it was killed.
    const auto runStepped = [&](int target, int& seen) {
        CopyFolder(templ, db);
        int status = 0;
        if (StepAndKill(ForkReindexer(db, c.dialect), table, target, [] { return true; }, seen, status)) return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return false;
    };
    // A whole run gives the number of stops; the kill points spread over them.
    int total = 0;
    ASSERT_FALSE(runStepped(std::numeric_limits<int>::max(), total));
    ASSERT_FALSE(TDBFIndexMark::Present(table));
    int inside = 0;
    std::string stops;
    for (int k = 0; k < kKillPoints; ++k) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        const int target = total * k / kKillPoints;
        int seen = 0;
        if (!runStepped(target, seen)) {
            stops += " (ended after " + std::to_string(seen) + ")";
            continue;
        }
        ++inside;
        stops += " " + std::to_string(target);
        const TTableSnapshot after = CheckTableConsistent(table, true);
        ASSERT_TRUE(after.opened) << after.error;
        EXPECT_TRUE(after.indexMark);
        EXPECT_EQ(after.indexTags, 1);
        EXPECT_TRUE(after.records == source.records) << after.records.size() << " records";
        auto t = NewDBFHandler(db, "T", c.dialect);
        t->ReindexTable();
        t->Close();
        EXPECT_FALSE(TDBFIndexMark::Present(table));
        EXPECT_FALSE(CheckTableConsistent(table, false).indexMark);
    }
    std::cout << c.name << ": " << inside << " of " << kKillPoints << " kill points inside the REINDEX of " << total
              << " stops; killed at stop" << stops << "\n";
    EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KillDuringReindex,
                         ::testing::ValuesIn(kIndexKillCases),
                         [](const auto& info) { return std::string(info.param.name); });
