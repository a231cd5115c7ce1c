// The crash rule of index upkeep (TDBFIndexMark): a writer that dies between a batch's records
// and their keys leaves the mark; readers then search by scanning, and the next open for writing
// (or the next write) rebuilds every tag and removes the mark. Every change that completes leaves
// no mark. The write lock is not lost when a change reads records under it. The edits of a
// transaction hold the write lock across calls and trust what they read meanwhile; what another
// writer changes between two holds is seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "UDBFIndexTestUtil.h"
#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFDBaseIV.h"
#include "dbf/dialects/UDBFFoxPro.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/io/UDBFTableStream.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

struct TFormatCase {
    const char* name;
    TDBFFormat format;
};

void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<TDBFDBase> NewTable(TDBFFormat format, const std::string& dir) {
    if (format == TDBFFormat::dfVisualFoxPro) return std::make_unique<TDBFVisualFoxPro>(dir, "t");
    return std::make_unique<TDBFDBaseVII>(dir, "t");
}

// NAME C(8) with the tag T_NAME, and N N(5).
TDBFMembers NamesMembers(TDBFConstraintKind kind = TDBFConstraintKind::ckPrimaryKey) {
    TDBFMembers m = Members({Col("NAME", "CHAR", 8), Col("N", "NUMERIC", 5)});
    TDBFIndexDef tag;
    tag.name = "T_NAME";
    tag.fieldNos = {0};
    tag.descending = {false};
    tag.kind = kind;
    m.indexes = {tag};
    return m;
}

// Row i's name: keys that arrive in an order scattered over the records.
std::string NameOf(int i) { return "k" + std::to_string((i * 37) % 1009); }

void Append(TDBFDBase& t, int from, int to) {
    for (int i = from; i < to; ++i) t.InsertRecord(Texts({NameOf(i), std::to_string(i)}));
    t.Flush();
}

// A new table of NamesMembers holding rows 0 .. rows - 1.
std::unique_ptr<TDBFDBase> NamesTable(TDBFFormat format, const std::string& dir, int rows) {
    auto t = NewTable(format, dir);
    t->CreateTable(NamesMembers());
    Append(*t, 0, rows);
    return t;
}

// The record numbers (1-based) the tag holds, sorted.
std::vector<std::uint32_t> TagRecords(TDBFDBase& t) {
    std::vector<std::uint32_t> out;
    for (const auto& e : ScanEntries(*t.IndexFile(), 0)) out.push_back(e.second);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint32_t> OneTo(std::uint32_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = i + 1;
    return v;
}

// Whether the index answers a search for the name, and the records (0-based) it gives.
bool Search(TDBFDBase& t, const std::string& name, std::vector<std::int64_t>& recNos) {
    return t.IndexedSearch(t.GetFieldNo("NAME"), TDBFSearchOp::soEqual, TDBFValue::Text(name), recNos);
}

// What ends the dead writer's mark: an open for writing, or the first write of an open that
// started read-only (shared mode).
struct TRecoveryCase {
    const char* name;
    std::function<void(TDBFDBase&)> recover;
    int recordsAfter;
};

class IndexCrashRule : public ::testing::TestWithParam<TFormatCase> {};

// A writer killed after a batch's records reached the table and before its keys reached the index
// is made here by putting back the index file from before the batch and leaving the mark.
TEST_P(IndexCrashRule, ADeadWritersMarkMakesReadersScanAndTheNextWriterRebuild) {
    const std::vector<TRecoveryCase> cases = {
        {"exclusive open", [](TDBFDBase& t) { t.Open(false, true); }, 80},
        {"first write of a shared open", [](TDBFDBase& t) {
             t.Open(false, false);
             Append(t, 80, 81);
         }, 81},
    };
    for (const TRecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        auto t = NewTable(GetParam().format, dir.Path());
        t->CreateTable(NamesMembers());
        Append(*t, 0, 50);
        const std::string indexPath = t->IndexFile()->FileName();
        const std::string table = t->FileName();
        t->Close();
        const std::string before = ReadFile(indexPath);
        t->Open(false, false);
        Append(*t, 50, 80);
        t->Close();
        WriteFile(indexPath, before);

        // Without the mark, the stale index is taken at its word: record 70 is not found.
        std::vector<std::int64_t> found;
        t->Open(true, false);
        ASSERT_TRUE(Search(*t, NameOf(70), found));
        EXPECT_TRUE(found.empty());
        t->Close();

        // With it, a reader scans instead, and leaves the mark to a writer.
        ASSERT_TRUE(TDBFIndexMark::Set(table));
        t->Open(true, false);
        EXPECT_FALSE(Search(*t, NameOf(70), found));
        EXPECT_EQ(TagRecords(*t), OneTo(50));
        t->Close();
        EXPECT_TRUE(TDBFIndexMark::Present(table));

        c.recover(*t);
        EXPECT_FALSE(TDBFIndexMark::Present(table));
        EXPECT_EQ(TagRecords(*t), OneTo(static_cast<std::uint32_t>(c.recordsAfter)));
        ASSERT_TRUE(Search(*t, NameOf(70), found));
        EXPECT_EQ(found, std::vector<std::int64_t>{70});
        t->Close();
    }
}

// Every change that writes keys, or rewrites the records under them, removes its mark when it
// completes, and the index then matches the table.
TEST_P(IndexCrashRule, EveryCompletedChangeLeavesNoMark) {
    const std::vector<std::pair<const char*, std::function<void(TDBFDBase&)>>> changes = {
        {"append", [](TDBFDBase& t) { Append(t, 30, 40); }},
        {"edit of a key", [](TDBFDBase& t) {
             t.SetRecno(3);
             t.EditRecord(Texts({"changed", "3"}));
         }},
        {"rollback of an edit", [](TDBFDBase& t) {
             t.SetInTransaction(true);
             t.SetRecno(5);
             t.EditRecord(Texts({"again", "5"}));
             t.RollbackTransaction();
             t.SetInTransaction(false);
         }},
        {"pack", [](TDBFDBase& t) {
             t.SetRecno(2);
             t.SetRecordDeleted(true);
             t.PackTable(false, true);
         }},
        {"reindex", [](TDBFDBase& t) { t.ReindexTable(); }},
        {"alter field", [](TDBFDBase& t) {
             TDBFMembers m = Members({Col("N", "NUMERIC", 7)});
             t.AlterTableAlterField(m);
         }},
        {"zap", [](TDBFDBase& t) { t.ZapTable(); }},
    };
    TTempDir dir;
    auto t = NewTable(GetParam().format, dir.Path());
    t->CreateTable(NamesMembers());
    Append(*t, 0, 30);
    t->Close();
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        t->Open(false, true);
        change(*t);
        EXPECT_FALSE(TDBFIndexMark::Present(t->FileName()));
        ASSERT_NE(t->IndexFile(), nullptr);
        EXPECT_EQ(TagRecords(*t), OneTo(static_cast<std::uint32_t>(t->GetRecordCount())));
        t->Close();
    }
}

// In exclusive use the keys of full batches wait in memory while their records are already in the
// table: the mark stays for as long, so a process that dies with keys waiting (made here by copying
// the files away at that moment) leaves a table whose next writer rebuilds the index.
TEST_P(IndexCrashRule, KeysThatWaitAreCoveredByTheMark) {
    TTempDir dir, copy;
    auto t = NewTable(GetParam().format, dir.Path());
    t->Options().connectMode = TDBFConnectMode::cmExclusive;
    t->Options().appendBatchRecords = 5;
    t->CreateTable(NamesMembers());
    for (int i = 0; i < 23; ++i) t->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
    ASSERT_TRUE(TDBFIndexMark::Present(t->FileName()));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        std::filesystem::copy_file(entry.path(), copy.Path() + "/" + entry.path().filename().string());
    t->Flush();
    EXPECT_FALSE(TDBFIndexMark::Present(t->FileName()));
    EXPECT_EQ(TagRecords(*t), OneTo(23));
    t->Close();

    auto dead = NewTable(GetParam().format, copy.Path());
    ASSERT_TRUE(TDBFIndexMark::Present(dead->FileName()));
    dead->Open(false, true);
    EXPECT_FALSE(TDBFIndexMark::Present(dead->FileName()));
    EXPECT_EQ(dead->GetRecordCount(), 20);  // the four full batches reached the table
    EXPECT_EQ(TagRecords(*dead), OneTo(20));
}

// An index update that fails after a batch's records reached the table (here the index file is cut
// short under the open handle) takes the batch's records back out, so that a batch reported as not
// stored is not in the table either; the mark makes the next writer rebuild the index.
TEST_P(IndexCrashRule, ABatchWhoseKeysFailIsTakenBack) {
    TTempDir dir;
    auto t = NewTable(GetParam().format, dir.Path());
    t->CreateTable(NamesMembers());
    Append(*t, 0, 300);
    t->Close();
    const std::string table = t->FileName();
    const std::string tableBefore = ReadFile(table);
    t->Open(false, true);  // read-write from the start
    const std::string index = t->IndexFile()->FileName();
    const std::string indexBefore = ReadFile(index);
    std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
    for (int i = 300; i < 310; ++i) t->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
    try {
        t->Flush();
        ADD_FAILURE() << "the keys went into a file cut in half";
    } catch (const EDBFError& e) {
        EXPECT_NE(std::string(e.what()).find("Records 301 to 310 of " + table + " are taken back"), std::string::npos)
            << e.what();
    }
    t->Close();
    EXPECT_TRUE(ReadFile(table) == tableBefore) << "the batch stayed in the table";
    EXPECT_TRUE(TDBFIndexMark::Present(table));
    WriteFile(index, indexBefore);  // readable again; the mark still says it cannot be trusted
    t->Open(false, false);
    Append(*t, 300, 301);
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    EXPECT_EQ(TagRecords(*t), OneTo(301));
}

// In shared use the keys of records written by FlushRecords wait after the write lock is released;
// the mark lists the waiting writer's holder slot. Another writer meanwhile adds its own keys
// without taking the mark for a dead writer's, readers scan, and the waiting keys go in at Flush.
TEST_P(IndexCrashRule, SharedKeysWaitWhileAnotherWriterAddsItsOwn) {
    TTempDir dir;
    auto a = NamesTable(GetParam().format, dir.Path(), 50);
    const std::string table = a->FileName();
    for (int i = 50; i < 80; ++i) a->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
    a->FlushRecords();
    TDBFIndexMark::TState mark = TDBFIndexMark::Read(table);
    ASSERT_TRUE(mark.present);
    ASSERT_EQ(mark.slots.size(), 1u);

    auto b = NewTable(GetParam().format, dir.Path());
    b->Open(false, false);
    Append(*b, 80, 90);
    std::vector<std::uint32_t> expected = OneTo(50);
    for (std::uint32_t r = 81; r <= 90; ++r) expected.push_back(r);
    EXPECT_EQ(TagRecords(*b), expected) << "the second writer rebuilt, or added the first one's keys";
    EXPECT_EQ(TDBFIndexMark::Read(table).slots, mark.slots);
    std::vector<std::int64_t> found;
    EXPECT_FALSE(Search(*b, NameOf(60), found)) << "a search trusted an index that lacks waiting keys";

    a->Flush();
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    EXPECT_EQ(TagRecords(*b), OneTo(90));
    ASSERT_TRUE(Search(*b, NameOf(60), found));
    EXPECT_EQ(found, std::vector<std::int64_t>{60});
}

// Another writer changes the key of a record whose key still waits: once the waiting keys are in,
// the tag holds each record once, under its key as it is now (a unique tag too, where a record
// missing from the tag is no sign by itself).
TEST_P(IndexCrashRule, AnotherWriterEditsARecordWhoseKeyWaits) {
    for (const TDBFConstraintKind kind : {TDBFConstraintKind::ckPrimaryKey, TDBFConstraintKind::ckUnique}) {
        SCOPED_TRACE(kind == TDBFConstraintKind::ckUnique ? "unique tag" : "primary key tag");
        TTempDir dir;
        auto a = NewTable(GetParam().format, dir.Path());
        a->CreateTable(NamesMembers(kind));
        Append(*a, 0, 50);
        for (int i = 50; i < 80; ++i) a->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
        a->FlushRecords();
        ASSERT_TRUE(TDBFIndexMark::Present(a->FileName()));

        auto b = NewTable(GetParam().format, dir.Path());
        b->Open(false, false);
        b->First();
        b->SetRecno(60);
        ASSERT_TRUE(b->ReadRecord());
        b->EditRecord(Texts({"renamed", "60"}));
        b->Close();

        a->Flush();
        EXPECT_FALSE(TDBFIndexMark::Present(a->FileName()));
        EXPECT_EQ(TagRecords(*a), OneTo(80));
        std::vector<std::string> keysOfEdited;
        for (const auto& e : ScanEntries(*a->IndexFile(), 0))
            if (e.second == 61) keysOfEdited.push_back(e.first);
        ASSERT_EQ(keysOfEdited.size(), 1u);
        EXPECT_NE(keysOfEdited[0].find("renamed"), std::string::npos) << "the record is under its old key";
    }
}

// A writer killed with keys waiting leaves its slot listed and free: the next writer rebuilds.
// A live writer whose waiting keys such a rebuild took in drops them instead of adding them twice.
TEST_P(IndexCrashRule, DeadHoldersAreRebuiltAndTheirRebuildTakesInLiveHoldersKeys) {
    TTempDir dir;
    auto t = NewTable(GetParam().format, dir.Path());
    t->CreateTable(NamesMembers());
    Append(*t, 0, 50);
    const std::string table = t->FileName();
    t->Close();

    // A live writer's keys wait; then a writer dies with its keys waiting beside them.
    auto live = NewTable(GetParam().format, dir.Path());
    live->Open(false, false);
    for (int i = 50; i < 65; ++i) live->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
    live->FlushRecords();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto dying = NewTable(GetParam().format, dir.Path());
        for (int i = 65; i < 95; ++i) dying->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
        dying->FlushRecords();
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(TDBFIndexMark::Read(table).slots.size(), 2u);

    auto next = NewTable(GetParam().format, dir.Path());
    next->Open(false, false);
    Append(*next, 95, 100);
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    EXPECT_EQ(TagRecords(*next), OneTo(100));

    Append(*live, 100, 110);  // its waiting keys are in already: only the new ones are added
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    EXPECT_EQ(TagRecords(*live), OneTo(110));
}

// What the mark's content says: nothing (the plain mark), holder slots, or something no writer
// wrote (taken for a dead writer's).
TEST(IndexMarkContent, ReadsSlotListsAndRefusesAnythingElse) {
    const struct {
        const char* content;
        bool readable;
        std::vector<int> slots;
    } cases[] = {
        {"", true, {}},
        {"0\n", true, {0}},
        {"3\n17\n255\n", true, {3, 17, 255}},
        {"3\n17", false, {}},        // cut short
        {"3\n\n", false, {}},        // empty line
        {"rebuild\n", false, {}},    // Condemn
        {"-1\n", false, {}},
        {"123456\n", false, {}},
    };
    TTempDir dir;
    const std::string table = dir.File("T.DBF");
    EXPECT_FALSE(TDBFIndexMark::Read(table).present);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(TDBFIndexMark::MarkPath(table), c.content);
        const TDBFIndexMark::TState state = TDBFIndexMark::Read(table);
        EXPECT_TRUE(state.present);
        EXPECT_EQ(state.readable, c.readable);
        EXPECT_EQ(state.slots, c.slots);
    }
    TDBFIndexMark::WriteSlots(table, {4, 9});
    EXPECT_EQ(TDBFIndexMark::Read(table).slots, (std::vector<int>{4, 9}));
    TDBFIndexMark::Condemn(table);
    EXPECT_FALSE(TDBFIndexMark::Read(table).readable);
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexCrashRule,
                         ::testing::Values(TFormatCase{"VisualFoxPro_CDX", TDBFFormat::dfVisualFoxPro},
                                           TFormatCase{"dBaseVII_MDX", TDBFFormat::dfdBaseVII}),
                         [](const auto& info) { return std::string(info.param.name); });

// A change reads records while it holds the write lock: the read lock it asks for then must
// neither turn the write lock into a read lock nor drop it when released.
TEST(TableStreamLocks, AReadLockTakenUnderTheWriteLockKeepsIt) {
    TTempDir dir;
    WriteFile(dir.File("t.dbf"), std::string(64, ' '));
    TDBFTableStream s;
    s.Open(dir.File("t.dbf"), true, TDBFConnectMode::cmShared);
    {
        auto write = s.LockForWrite();
        EXPECT_TRUE(s.WriteLocked());
        {
            auto read = s.LockForRead();
            auto nested = s.LockForWrite();
        }
        EXPECT_FALSE(WriteLockFree(dir.File("t.dbf")));
        EXPECT_TRUE(s.WriteLocked());
    }
    EXPECT_TRUE(WriteLockFree(dir.File("t.dbf")));
    EXPECT_FALSE(s.WriteLocked());
}

class EditHold : public ::testing::TestWithParam<TFormatCase> {};

// Edits the record found by name: its number gets the new value.
void EditByName(TDBFDBase& t, const std::string& name, const std::string& newName, int n) {
    std::vector<std::int64_t> found;
    ASSERT_TRUE(Search(t, name, found));
    ASSERT_EQ(found.size(), 1u) << name;
    t.SetRecno(found[0]);
    ASSERT_TRUE(t.ReadRecord());
    t.EditRecord(Texts({newName, std::to_string(n)}));
}

// The edits of a transaction keep the write lock until the transaction ends, through commits that
// go straight on (retaining). Another open of the table in this process that needs the lock makes
// the hold let go instead of waiting for its own process; the next edit holds it again.
TEST_P(EditHold, TheEditsOfATransactionHoldTheLockUntilItEnds) {
    TTempDir dir;
    auto a = NamesTable(GetParam().format, dir.Path(), 50);
    a->Close();
    const std::string table = a->FileName();
    a->Open(false, false);

    a->SetInTransaction(true);
    EXPECT_TRUE(WriteLockFree(table)) << "a transaction without edits holds nothing";
    EditByName(*a, NameOf(3), NameOf(3), 1003);
    EXPECT_FALSE(WriteLockFree(table));
    auto b = NewTable(GetParam().format, dir.Path());
    b->Open(false, false);
    b->SetRecno(3);
    ASSERT_TRUE(b->ReadRecord());
    EXPECT_EQ(b->GetFieldAsString(1), "1003");
    EXPECT_TRUE(WriteLockFree(table)) << "the hold did not let go for the second open";
    EditByName(*a, NameOf(5), NameOf(5), 1005);
    EXPECT_FALSE(WriteLockFree(table));

    a->SetInTransaction(false, true);  // a commit followed at once by the next transaction
    a->SetInTransaction(true);
    EXPECT_FALSE(WriteLockFree(table));
    EditByName(*a, NameOf(4), NameOf(4), 1004);
    a->SetInTransaction(false);
    EXPECT_TRUE(WriteLockFree(table));

    std::vector<std::int64_t> found;
    b->First();
    ASSERT_TRUE(Search(*b, NameOf(4), found));
    ASSERT_EQ(found, std::vector<std::int64_t>{4});
    b->SetRecno(4);
    ASSERT_TRUE(b->ReadRecord());
    EXPECT_EQ(b->GetFieldAsString(1), "1004");
    a->Close();
    EXPECT_EQ(TagRecords(*b), OneTo(50));
}

// While another writer's keys wait (the mark lists it), the edits of a transaction do not hold the
// lock across calls: that writer needs it to add its keys. Once a search finds no mark they hold again.
TEST_P(EditHold, NoHoldWhileAnotherWritersKeysWait) {
    TTempDir dir;
    auto a = NamesTable(GetParam().format, dir.Path(), 50);
    const std::string table = a->FileName();
    auto w = NewTable(GetParam().format, dir.Path());
    w->Open(false, false);
    for (int i = 50; i < 60; ++i) w->InsertRecord(Texts({NameOf(i), std::to_string(i)}));
    w->FlushRecords();
    ASSERT_TRUE(TDBFIndexMark::Present(table));

    a->SetInTransaction(true);
    a->First();
    std::vector<std::int64_t> found;
    EXPECT_FALSE(Search(*a, NameOf(3), found));
    a->SetRecno(3);
    ASSERT_TRUE(a->ReadRecord());
    a->EditRecord(Texts({NameOf(3), "1003"}));
    EXPECT_TRUE(WriteLockFree(table)) << "an edit held the lock while another writer's keys waited";

    w->Flush();
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    EditByName(*a, NameOf(4), NameOf(4), 1004);
    EXPECT_FALSE(WriteLockFree(table));
    a->SetInTransaction(false);
    EXPECT_TRUE(WriteLockFree(table));
    EXPECT_EQ(TagRecords(*a), OneTo(60));
}

// Edits that change keys under the hold leave the plain mark in place until the hold ends (its
// own searches still trust the index); a writer killed while holding leaves it, and the next
// writer rebuilds.
TEST_P(EditHold, KeyChangesKeepTheMarkUntilTheHoldEnds) {
    TTempDir dir;
    auto a = NamesTable(GetParam().format, dir.Path(), 50);
    const std::string table = a->FileName();
    a->SetInTransaction(true);
    EditByName(*a, NameOf(3), "new3", 3);
    EditByName(*a, NameOf(4), "new4", 4);
    EXPECT_TRUE(TDBFIndexMark::Present(table));
    std::vector<std::int64_t> found;
    ASSERT_TRUE(Search(*a, "new3", found)) << "the handle's own mark made it scan";
    EXPECT_EQ(found, std::vector<std::int64_t>{3});
    {
        // Another open of this process that waits for the lock ends the hold, and the mark with it.
        auto b = NewTable(GetParam().format, dir.Path());
        b->Open(false, false);
        b->First();
        EXPECT_FALSE(TDBFIndexMark::Present(table));
        ASSERT_TRUE(Search(*b, "new4", found));
        EXPECT_EQ(found, std::vector<std::int64_t>{4});
    }
    EditByName(*a, NameOf(6), "new6", 6);
    EXPECT_TRUE(TDBFIndexMark::Present(table));
    a->SetInTransaction(false);
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    a->Close();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto dying = NewTable(GetParam().format, dir.Path());
        dying->Open(false, false);
        dying->SetInTransaction(true);
        std::vector<std::int64_t> at;
        if (Search(*dying, NameOf(5), at) && at.size() == 1) {
            dying->SetRecno(at[0]);
            dying->ReadRecord();
            dying->EditRecord(Texts({"new5", "5"}));
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(TDBFIndexMark::Present(table));

    auto next = NewTable(GetParam().format, dir.Path());
    next->Open(false, false);
    Append(*next, 50, 51);
    EXPECT_FALSE(TDBFIndexMark::Present(table));
    EXPECT_EQ(TagRecords(*next), OneTo(51));
    ASSERT_TRUE(Search(*next, "new5", found));
    EXPECT_EQ(found, std::vector<std::int64_t>{5});
}

// Between two holds another writer appends (splitting index nodes), changes a key and deletes a
// record: the next hold finds the table, records and index nodes as they are now, not as the
// last hold left them.
TEST_P(EditHold, AnotherWritersChangesBetweenHoldsAreSeen) {
    TTempDir dir;
    auto a = NamesTable(GetParam().format, dir.Path(), 50);
    a->Close();
    a->Open(false, false);
    a->SetInTransaction(true);
    for (int i = 0; i < 50; i += 7) EditByName(*a, NameOf(i), NameOf(i), 1000 + i);
    a->SetInTransaction(false);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        try {
            auto other = NewTable(GetParam().format, dir.Path());
            other->Open(false, false);
            Append(*other, 50, 400);
            std::vector<std::int64_t> found;
            if (Search(*other, NameOf(7), found) && found.size() == 1) {
                other->SetRecno(found[0]);
                other->ReadRecord();
                other->EditRecord(Texts({"moved7", "7"}));
                other->SetRecno(9);
                other->ReadRecord();
                other->SetRecordDeleted(true);
                other->Close();
                code = 0;
            }
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    a->SetInTransaction(true);
    a->First();  // as a statement starts: takes the records other programs appended
    std::vector<std::int64_t> found;
    ASSERT_TRUE(Search(*a, NameOf(7), found));
    EXPECT_TRUE(found.empty()) << "the old key of record 7 was still found";
    EditByName(*a, "moved7", "moved7", 2007);
    EditByName(*a, NameOf(399), NameOf(399), 2399);
    EditByName(*a, NameOf(14), "new14", 2014);
    a->SetInTransaction(false);
    EXPECT_EQ(a->GetRecordCount(), 400);

    auto check = NewTable(GetParam().format, dir.Path());
    check->Open(true, false);
    const std::vector<std::string> rows = Rows(*check);
    ASSERT_EQ(rows.size(), 399u);  // record 9 is deleted
    EXPECT_EQ(rows[7], "moved7|2007");
    EXPECT_EQ(rows[14 - 1], "new14|2014");  // one row (9) before it is left out
    EXPECT_EQ(rows.back(), NameOf(399) + "|2399");
    ASSERT_TRUE(Search(*check, "new14", found));
    EXPECT_EQ(found, std::vector<std::int64_t>{14});
    EXPECT_EQ(TagRecords(*check), OneTo(400));
}

INSTANTIATE_TEST_SUITE_P(Formats, EditHold,
                         ::testing::Values(TFormatCase{"VisualFoxPro_CDX", TDBFFormat::dfVisualFoxPro},
                                           TFormatCase{"dBaseVII_MDX", TDBFFormat::dfdBaseVII}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dalvera
