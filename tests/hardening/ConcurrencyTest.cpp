// Several programs appending to one table in shared mode while another scans it: no record lost
// or duplicated, none torn, each writer's rows in its own order. With a production index, the
// index ends holding every record, and searches through it while the writers run return whole
// records only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "hardening/ULoadSetup.h"
#include "hardening/UTableCheck.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

constexpr int kWriterIdStep = 100000;  // writer w loads the ids w * kWriterIdStep + 1, + 2, ...

// The records of T as one reader sees them now, through the engine in shared mode.
std::vector<std::string> Scan(const std::string& folder) {
    auto t = NewDBFHandler(folder, "T", TDBFFormat::dfVisualFoxPro);
    t->Open(true, false);
    std::vector<std::string> records;
    for (t->First(); !t->Eof(); t->Next()) {
        if (!t->ReadRecord()) break;
        std::vector<std::string> values;
        for (int i = 0; i < t->GetFieldCount(); ++i)
            if (!t->IsSystemField(i)) values.push_back(t->GetFieldAsString(i));
        records.push_back((t->GetRecordDeleted() ? "*" : "") + RowText(values));
    }
    return records;
}

// Every record is a whole source row; each writer's rows come in their order, none missing
// between two of them, none twice. Returns the number of rows per writer.
std::map<int, int> CheckRows(const std::vector<std::string>& records) {
    std::map<int, int> last;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        const int id = std::atoi(r.c_str());
        EXPECT_EQ(r, SourceRecord(id)) << "record " << i + 1 << " is torn or holds another row's memo";
        const int writer = id / kWriterIdStep;
        EXPECT_EQ(id, writer * kWriterIdStep + last[writer] + 1) << "record " << i + 1 << ": a row is missing or repeated";
        last[writer] = id - writer * kWriterIdStep;
    }
    return last;
}

// The folder "db" in dir with the notes table T (Visual FoxPro, with its tag when indexed).
std::string NotesFolder(const TTempDir& dir, const std::string& env, bool indexed) {
    const std::string db = dir.File("db");
    std::filesystem::create_directories(db);
    CreateNotesTable(db, "dfVisualFoxPro", env, indexed);
    return db;
}

// Scans the table until done() holds, checking every scan.
template <class TDone>
void ScanWhileWriting(const std::string& folder, TDone done, std::vector<std::vector<std::string>>& scans) {
    while (!done()) {
        scans.push_back(Scan(folder));
        CheckRows(scans.back());
        if (::testing::Test::HasFailure()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Each scan saw a prefix of the final table (appends only add behind); partial counts the scans
// that saw some rows but not all.
void CheckScansArePrefixes(const std::vector<std::vector<std::string>>& scans, const std::vector<std::string>& final,
                           std::size_t& partial) {
    partial = 0;
    for (const auto& scan : scans) {
        ASSERT_LE(scan.size(), final.size());
        ASSERT_TRUE(std::equal(scan.begin(), scan.end(), final.begin())) << "a reader saw records the table lost later";
        if (!scan.empty() && scan.size() < final.size()) ++partial;
    }
}

// The table once the writers ended: consistent, every writer's rows whole and in order, and each
// scan taken meanwhile a prefix of it.
void CheckFinalTable(const std::string& db, int writers, int rows, const std::vector<std::vector<std::string>>& scans,
                     const char* during) {
    const TTableSnapshot final = CheckTableConsistent(db + "/T.DBF", true);
    std::map<int, int> expected;
    for (int w = 1; w <= writers; ++w) expected[w] = rows;
    EXPECT_EQ(CheckRows(final.records), expected);
    std::size_t partial = 0;
    CheckScansArePrefixes(scans, final.records, partial);
    std::cout << scans.size() << " scans during the " << during << ", " << partial << " of them saw part of the rows\n";
}

// Forked writers appending through the engine in shared mode, writer w (from 1) the ids
// w * kWriterIdStep + 1 .. + rows, in batches of 3 + 2w records so that their batches interleave.
struct TEngineWriters {
    std::vector<pid_t> children;
    std::vector<bool> ended;
    std::vector<int> status;

    bool AllEnded() {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (!ended[i] && ::waitpid(children[i], &status[i], WNOHANG) == children[i]) ended[i] = true;
        return std::all_of(ended.begin(), ended.end(), [](bool e) { return e; });
    }
    // Kills the writers still running (the test failed meanwhile); each must have exited with 0.
    void StopAndCheck() {
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (!ended[i]) {
                ::kill(children[i], SIGKILL);
                ::waitpid(children[i], &status[i], 0);
            }
            EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0) << "writer " << i + 1;
        }
    }
};

void StartEngineWriters(const std::string& db, int count, int rows, TEngineWriters& out) {
    for (int w = 1; w <= count; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            try {
                auto t = NewDBFHandler(db, "T", TDBFFormat::dfVisualFoxPro);
                t->Options().appendBatchRecords = 3 + 2 * static_cast<std::uint32_t>(w);
                t->Open(false, false);
                for (int id = w * kWriterIdStep + 1; id <= w * kWriterIdStep + rows; ++id) {
                    const std::string memo = MemoText(id);
                    t->InsertRecord({TDBFValue::Text(std::to_string(id)), TDBFValue::Text("name " + std::to_string(id)),
                                     memo.empty() ? TDBFValue::Null() : TDBFValue::Text(memo)});
                }
                t->Close();
            } catch (const std::exception& e) {
                std::cerr << "writer " << w << ": " << e.what() << "\n";
                code = 1;
            }
            std::fflush(nullptr);
            ::_exit(code);
        }
        out.children.push_back(pid);
        out.ended.push_back(false);
        out.status.push_back(0);
    }
}

}  // namespace

// Two command-line loads of different files into one table at once, scanned while they run; the
// second time into a table with a production index, where each load's keys wait between its
// batches beside the other's.
TEST(ConcurrentWriters, TwoLoadsIntoOneTableWhileAReaderScans) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with an index" : "without an index");
        TScopedConfigHome home;
        const std::string env = "XDG_CONFIG_HOME=" + home.Path();
        TTempDir dir;
        const std::string db = NotesFolder(dir, env, indexed);
        constexpr int kRows = 5000;
        for (int w = 1; w <= 2; ++w) {
            const std::string name = "in" + std::to_string(w);
            WriteFile(dir.File(name + ".csv"), MakeSource(w * kWriterIdStep + 1, kRows).csv);
            WriteFile(dir.File(name + ".ldr"), LoadSession(dir.File(name + ".csv"), db, "dfVisualFoxPro"));
        }
        std::vector<std::vector<std::string>> scans;
        {
            TDalveraProcess a({"session=" + dir.File("in1.ldr"), "logfile=" + dir.File("run.log")}, {env});
            TDalveraProcess b({"session=" + dir.File("in2.ldr"), "logfile=" + dir.File("run.log")}, {env});
            ScanWhileWriting(db, [&] {
                const bool aRuns = a.Running(), bRuns = b.Running();
                return !aRuns && !bRuns;
            }, scans);
            EXPECT_EQ(a.Wait(120).exitCode, 0) << ReadFile(dir.File("run.log"));
            EXPECT_EQ(b.Wait(120).exitCode, 0) << ReadFile(dir.File("run.log"));
        }
        CheckFinalTable(db, 2, kRows, scans, "loads");
        EXPECT_FALSE(std::filesystem::exists(db + "/T.DBF.REINDEX"));
    }
}

// Forked writers appending through the engine in small batches, so that their batches interleave,
// scanned while they write.
TEST(ConcurrentWriters, EngineWritersInSmallBatchesWhileAReaderScans) {
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string db = NotesFolder(dir, env, false);
    constexpr int kWriters = 3, kRows = 4000;
    TEngineWriters writers;
    ASSERT_NO_FATAL_FAILURE(StartEngineWriters(db, kWriters, kRows, writers));
    auto allEnded = [&] { return writers.AllEnded(); };
    std::vector<std::vector<std::string>> scans;
    ScanWhileWriting(db, allEnded, scans);
    writers.StopAndCheck();
    CheckFinalTable(db, kWriters, kRows, scans, "writes");
}

// Two forked writers append in small batches to a table with a production index while the test
// searches it: through the index, or by a scan while the writers' keys wait (the index mark is
// there). Every search finds its row at most once and whole, and at the end every tag holds every
// record once (CheckTableConsistent): a live writer's waiting keys are never taken for a dead
// one's, nor lost when another writer rebuilds or adds its own keys.
TEST(ConcurrentWriters, IndexedTableSearchedWhileTwoWritersAppend) {
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string db = NotesFolder(dir, env, true);
    constexpr int kWriters = 2, kRows = 3000;
    TEngineWriters writers;
    ASSERT_NO_FATAL_FAILURE(StartEngineWriters(db, kWriters, kRows, writers));
    auto allEnded = [&] { return writers.AllEnded(); };
    std::mt19937 random(5);
    int searches = 0, found = 0, byIndex = 0;
    {
        auto t = NewDBFHandler(db, "T", TDBFFormat::dfVisualFoxPro);
        t->Open(true, false);
        const int nameField = t->GetFieldNo("NAME");
        ASSERT_GE(nameField, 0);
        std::vector<std::int64_t> recNos;
        while (!allEnded() && !::testing::Test::HasFailure()) {
            t->First();  // takes the writers' record count
            const int id = static_cast<int>(random() % kWriters + 1) * kWriterIdStep + static_cast<int>(random() % kRows) + 1;
            ++searches;
            const std::string name = "name " + std::to_string(id);
            recNos.clear();
            if (t->IndexedSearch(nameField, TDBFSearchOp::soEqual, TDBFValue::Text(name), recNos)) {
                ++byIndex;
            } else {
                for (t->First(); !t->Eof(); t->Next())
                    if (t->ReadRecord() && t->GetFieldAsString(nameField) == name) recNos.push_back(t->GetRecno());
            }
            ASSERT_LE(recNos.size(), 1u) << "name " << id << " found more than once";
            for (const std::int64_t r : recNos) {
                t->SetRecno(r);
                ASSERT_TRUE(t->ReadRecord());
                std::vector<std::string> values;
                for (int i = 0; i < t->GetFieldCount(); ++i)
                    if (!t->IsSystemField(i)) values.push_back(t->GetFieldAsString(i));
                ASSERT_EQ(RowText(values), SourceRecord(id)) << "record " << r + 1 << " found for name " << id;
                ++found;
            }
        }
    }
    writers.StopAndCheck();
    const TTableSnapshot final = CheckTableConsistent(db + "/T.DBF", true);
    EXPECT_EQ(CheckRows(final.records), (std::map<int, int>{{1, kRows}, {2, kRows}}));
    EXPECT_EQ(final.indexTags, 1);
    EXPECT_FALSE(final.indexMark);
    std::cout << searches << " searches during the writes (" << byIndex << " through the index), " << found
              << " of them found their row\n";
}

// Two forked writers append to an indexed table, their keys waiting between batches beside each
// other's; one is killed at a moment that differs from round to round. The other finishes, the
// next writer finds the dead one's line in the mark and rebuilds, and the table holds the
// survivor's rows and a whole prefix of the killed one's, every record once in the index: the
// dead writer's waiting keys are not taken for a live one's, and the live one's are neither lost
// nor added twice.
TEST(ConcurrentWriters, OneOfTwoIndexedWritersKilledWhileKeysWait) {
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    constexpr int kWriters = 2, kRows = 3000, kRounds = 4;
    std::string counts;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TTempDir dir;
        const std::string db = NotesFolder(dir, env, true);
        TEngineWriters writers;
        ASSERT_NO_FATAL_FAILURE(StartEngineWriters(db, kWriters, kRows, writers));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 60 * round));
        ::kill(writers.children[0], SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writers.children[0], &status, 0), writers.children[0]);
        ASSERT_EQ(::waitpid(writers.children[1], &status, 0), writers.children[1]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the surviving writer failed";
        // The next shared writer takes the killed writer's line in the mark for a dead one's and
        // rebuilds, so that the mark goes with its change.
        {
            auto t = NewDBFHandler(db, "T", TDBFFormat::dfVisualFoxPro);
            const int id = 3 * kWriterIdStep + 1;
            const std::string memo = MemoText(id);
            t->InsertRecord({TDBFValue::Text(std::to_string(id)), TDBFValue::Text("name " + std::to_string(id)),
                             memo.empty() ? TDBFValue::Null() : TDBFValue::Text(memo)});
            t->Close();
        }
        EXPECT_FALSE(std::filesystem::exists(db + "/T.DBF.REINDEX"));
        const TTableSnapshot final = CheckTableConsistent(db + "/T.DBF", false);
        const std::map<int, int> rows = CheckRows(final.records);
        EXPECT_EQ(final.indexTags, 1);
        ASSERT_EQ(rows.count(2), 1u);
        EXPECT_EQ(rows.at(2), kRows);
        counts += " " + std::to_string(rows.count(1) ? rows.at(1) : 0);
    }
    std::cout << "rows of the killed writer in the table, by round:" << counts << "\n";
}
