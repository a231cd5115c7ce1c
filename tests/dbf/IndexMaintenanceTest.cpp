// Production indexes kept current by the table handler: a seeded random sequence of appends,
// edits, deletion flags, rolled-back transactions and packs on a table with a C, an N, a D and an
// I tag, checked against the records (every record exactly once, in key order, with the key of
// its current value) and against what REINDEX builds; indexed search returns every matching
// record for every operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "UDBFMemIndexFile.h"
#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFDBaseIV.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/dialects/UDBFFoxPro.h"
#include "dbf/index/UDBFIndexFile.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/table/UDBFIndexFactory.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

// A handler of the dialect Base whose production index is the in-memory double.
template <class Base>
class TMemIndexed : public Base {
public:
    using Base::Base;
    std::unique_ptr<TDBFIndexFile> GetIndexClass(const std::string& path) const override {
        return std::make_unique<TMemIndexFile>(path);
    }
};

enum class TKind { MemMDX, MemCDX, MDX, CDX };

struct TCase {
    TKind kind;
    const char* name;
    // Opened exclusively, the keys of full append batches wait for the next other call; small
    // batches make that happen often.
    bool exclusive = false;
};

std::unique_ptr<TDBFDBase> NewTable(TKind kind, const std::string& dir) {
    switch (kind) {
        case TKind::MemMDX: return std::make_unique<TMemIndexed<TDBFDBaseVII>>(dir, "stock");
        case TKind::MemCDX: return std::make_unique<TMemIndexed<TDBFVisualFoxPro>>(dir, "stock");
        case TKind::MDX: return std::make_unique<TDBFDBaseVII>(dir, "stock");
        case TKind::CDX: return std::make_unique<TDBFVisualFoxPro>(dir, "stock");
    }
    return nullptr;
}

TDBFIndexDef Tag(const std::string& name, int fieldNo, bool descending = false,
                 TDBFConstraintKind kind = TDBFConstraintKind::ckPrimaryKey) {
    TDBFIndexDef d;
    d.name = name;
    d.fieldNos = {fieldNo};
    d.descending = {descending};
    d.kind = kind;
    return d;
}

// NAME C(6), AMOUNT N(9,2), DAY D, QTY I, each with a tag (AMOUNT descending).
TDBFMembers StockMembers() {
    TDBFMembers m = Members({Col("NAME", "CHAR", 6), Col("AMOUNT", "NUMERIC", 9, 2), Col("DAY", "DATE"), Col("QTY", "INTEGER")});
    m.indexes = {Tag("T_NAME", 0), Tag("T_AMOUNT", 1, true), Tag("T_DAY", 2), Tag("T_QTY", 3)};
    return m;
}

// Values from small domains, so that keys repeat; sometimes null.
struct TValues {
    std::mt19937 rng;
    explicit TValues(unsigned seed) : rng(seed) {}
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::vector<TDBFValue> Row() {
        std::vector<TDBFValue> v;
        std::string name;
        for (int i = Uniform(1, 3); i > 0; --i) name += static_cast<char>('a' + Uniform(0, 4));
        v.push_back(Uniform(0, 30) == 0 ? TDBFValue::Null() : TDBFValue::Text(name));
        v.push_back(Uniform(0, 30) == 0 ? TDBFValue::Null() : TDBFValue::Float(Uniform(-2000, 2000) / 4.0));
        char day[16];
        std::snprintf(day, sizeof day, "2024-%02d-%02d", Uniform(1, 3), Uniform(1, 28));
        v.push_back(Uniform(0, 30) == 0 ? TDBFValue::Null() : TDBFValue::Text(day));
        v.push_back(TDBFValue::Integer(Uniform(-300, 300)));
        return v;
    }
};

using TWalk = std::vector<std::pair<std::string, std::uint32_t>>;

TWalk WalkTag(TDBFIndexFile& f, int tagNo) {
    TWalk w;
    f.Scan(tagNo, TDBFKeyRange{}, [&](const std::uint8_t* key, std::uint32_t recNo) {
        w.emplace_back(std::string(reinterpret_cast<const char*>(key), f.Tag(tagNo).keyLength), recNo);
        return true;
    });
    return w;
}

// Every tag holds every record (deleted ones keep their keys) exactly once, in the tag's order,
// under the key of the record's current value; REINDEX builds the same entries.
void CheckTags(TDBFDBase& t, bool cdx, const std::string& when) {
    SCOPED_TRACE(when);
    t.Flush();
    TDBFIndexFile* f = t.IndexFile();
    ASSERT_NE(f, nullptr);
    const std::int64_t count = t.GetRecordCount();
    // The key of every record's current value, per tag, read in record order.
    std::vector<std::vector<std::string>> expected(static_cast<std::size_t>(f->TagCount()));
    std::vector<int> fieldNos;
    for (int tag = 0; tag < f->TagCount(); ++tag) {
        fieldNos.push_back(t.GetFieldNo(f->Tag(tag).expression));
        ASSERT_GE(fieldNos.back(), 0) << f->Tag(tag).expression;
    }
    for (t.First(); !t.Eof(); t.Next()) {
        ASSERT_TRUE(t.ReadRecord());
        for (int tag = 0; tag < f->TagCount(); ++tag) {
            std::string key;
            f->EncodeKey(tag, t.GetFieldValue(fieldNos[static_cast<std::size_t>(tag)]), key);
            expected[static_cast<std::size_t>(tag)].push_back(key);
        }
    }
    std::vector<TWalk> before;
    for (int tag = 0; tag < f->TagCount(); ++tag) {
        SCOPED_TRACE(f->Tag(tag).name);
        TWalk w = WalkTag(*f, tag);
        ASSERT_EQ(static_cast<std::int64_t>(w.size()), count);
        std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const std::uint32_t recNo = w[i].second;
            ASSERT_TRUE(recNo >= 1 && recNo <= count) << recNo;
            ASSERT_FALSE(seen[recNo]) << "record " << recNo << " twice";
            seen[recNo] = true;
            if (i > 0) {
                const int c = f->CompareKeys(tag, reinterpret_cast<const std::uint8_t*>(w[i - 1].first.data()),
                                             reinterpret_cast<const std::uint8_t*>(w[i].first.data()));
                // A CDX file walks every tag ascending (a descending one is read backwards by its users).
                ASSERT_TRUE(f->Tag(tag).descending && !cdx ? c >= 0 : c <= 0) << "out of order at " << i;
            }
            ASSERT_EQ(w[i].first, expected[static_cast<std::size_t>(tag)][recNo - 1]) << "stale key of record " << recNo;
        }
        std::sort(w.begin(), w.end());
        before.push_back(std::move(w));
    }
    t.ReindexTable();
    f = t.IndexFile();
    ASSERT_NE(f, nullptr);
    for (int tag = 0; tag < f->TagCount(); ++tag) {
        TWalk w = WalkTag(*f, tag);
        std::sort(w.begin(), w.end());
        EXPECT_EQ(w, before[static_cast<std::size_t>(tag)]) << "REINDEX differs for " << f->Tag(tag).name;
    }
}

// Each record's fields as the comparisons need them, read once.
struct TRecordValues {
    bool live = false;
    std::vector<bool> null;
    std::vector<std::string> text;
    std::vector<double> number;
};

std::vector<TRecordValues> ReadAll(TDBFDBase& t) {
    std::vector<TRecordValues> all;
    for (t.First(); !t.Eof(); t.Next()) {
        TRecordValues r;
        if (t.ReadRecord()) {
            r.live = !t.GetRecordDeleted();
            for (int f = 0; f < t.GetFieldCount(); ++f) {
                r.null.push_back(t.GetFieldNull(f));
                r.text.push_back(r.null.back() ? std::string() : t.GetFieldAsString(f));
                const TDBFValue v = r.null.back() ? TDBFValue::Null() : t.GetFieldValue(f);
                r.number.push_back(v.kind == TDBFValueKind::vkInteger ? static_cast<double>(v.i) : v.f);
            }
        }
        all.push_back(std::move(r));
    }
    return all;
}

// The live records whose field satisfies "field op probe".
std::set<std::int64_t> Matching(const std::vector<TRecordValues>& all, int fieldNo, TDBFSearchOp op, const TDBFValue& probe) {
    std::set<std::int64_t> out;
    const auto f = static_cast<std::size_t>(fieldNo);
    for (std::size_t r = 0; r < all.size(); ++r) {
        if (!all[r].live || all[r].null[f]) continue;
        int c = 0;
        if (probe.kind == TDBFValueKind::vkText) {
            c = all[r].text[f].compare(probe.s);
        } else {
            const double b = probe.kind == TDBFValueKind::vkInteger ? static_cast<double>(probe.i) : probe.f;
            c = all[r].number[f] < b ? -1 : all[r].number[f] > b ? 1 : 0;
        }
        bool match = false;
        switch (op) {
            case TDBFSearchOp::soEqual: match = c == 0; break;
            case TDBFSearchOp::soGreater: match = c > 0; break;
            case TDBFSearchOp::soLess: match = c < 0; break;
            case TDBFSearchOp::soGreaterEqual: match = c >= 0; break;
            case TDBFSearchOp::soLessEqual: match = c <= 0; break;
            case TDBFSearchOp::soNotEqual: match = c != 0; break;
        }
        if (match) out.insert(static_cast<std::int64_t>(r));
    }
    return out;
}

// For every operator and probes below, at and above the keys present: the search answers, and
// its candidates include every matching live record.
void CheckSearch(TDBFDBase& t, const std::string& when) {
    SCOPED_TRACE(when);
    const std::vector<std::pair<int, std::vector<TDBFValue>>> probes = {
        {0, {TDBFValue::Text("a"), TDBFValue::Text("ab"), TDBFValue::Text("c"), TDBFValue::Text("eee"),
             TDBFValue::Text("A"), TDBFValue::Text("zz")}},
        {1, {TDBFValue::Float(-1000), TDBFValue::Float(-0.25), TDBFValue::Integer(0), TDBFValue::Float(12.5),
             TDBFValue::Float(500), TDBFValue::Float(9999.75)}},
        {2, {TDBFValue::Text("2023-12-31"), TDBFValue::Text("2024-01-01"), TDBFValue::Text("2024-02-14"),
             TDBFValue::Text("2024-03-28"), TDBFValue::Text("2025-01-01")}},
        {3, {TDBFValue::Integer(-301), TDBFValue::Integer(-300), TDBFValue::Integer(0), TDBFValue::Integer(7),
             TDBFValue::Integer(300), TDBFValue::Integer(1000)}},
    };
    const std::vector<TRecordValues> all = ReadAll(t);
    const TDBFSearchOp ops[] = {TDBFSearchOp::soEqual,        TDBFSearchOp::soGreater,     TDBFSearchOp::soLess,
                                TDBFSearchOp::soGreaterEqual, TDBFSearchOp::soLessEqual,   TDBFSearchOp::soNotEqual};
    for (const auto& [fieldNo, values] : probes)
        for (const TDBFValue& probe : values)
            for (const TDBFSearchOp op : ops) {
                std::vector<std::int64_t> found;
                ASSERT_TRUE(t.IndexedSearch(fieldNo, op, probe, found))
                    << "field " << fieldNo << " op " << static_cast<int>(op) << " " << probe.s << probe.f << probe.i;
                const std::set<std::int64_t> got(found.begin(), found.end());
                for (const std::int64_t r : Matching(all, fieldNo, op, probe))
                    ASSERT_TRUE(got.count(r)) << "field " << fieldNo << " op " << static_cast<int>(op) << " value "
                                              << probe.s << probe.f << probe.i << ": record " << r << " left out";
            }
}

class IndexMaintenance : public ::testing::TestWithParam<TCase> {};

TEST_P(IndexMaintenance, RandomChangesKeepEveryTagEqualToItsRebuild) {
    TTempDir dir;
    std::unique_ptr<TDBFDBase> t = NewTable(GetParam().kind, dir.Path());
    t->Options().appendBatchRecords = GetParam().exclusive ? 3 : 37;  // batches end at many different points
    if (GetParam().exclusive) t->Options().connectMode = TDBFConnectMode::cmExclusive;
    t->CreateTable(StockMembers());
    TValues values(20261212);
    // 100,000 operations; under AddressSanitizer that takes minutes, so the same sequence is cut
    // to its first 20,000 there.
#if defined(__SANITIZE_ADDRESS__)
    const int operations = 20000;
#else
    const int operations = 100000;
#endif
    for (int op = 1; op <= operations; ++op) {
        const int r = values.Uniform(0, 999);
        const std::int64_t count = t->GetRecordCount();
        if (r < 450 || count == 0) {
            t->InsertRecord(values.Row());
        } else if (r < 750) {
            t->SetRecno(values.Uniform(0, static_cast<int>(count - 1)));
            t->EditRecord(values.Row());
        } else if (r < 900) {
            t->SetRecno(values.Uniform(0, static_cast<int>(count - 1)));
            t->ReadRecord();
            t->SetRecordDeleted(!t->GetRecordDeleted());
        } else if (r < 995) {
            // A few changes in a transaction that is rolled back.
            t->SetInTransaction(true);
            for (int k = 0; k < 4; ++k) {
                const std::int64_t n = t->GetRecordCount();
                t->SetRecno(values.Uniform(0, static_cast<int>(n - 1)));
                if (k % 2 == 0) {
                    t->EditRecord(values.Row());
                } else {
                    t->ReadRecord();
                    t->SetRecordDeleted(!t->GetRecordDeleted());
                }
            }
            t->InsertRecord(values.Row());
            t->RollbackTransaction();
            t->SetInTransaction(false);
        } else {
            t->PackTable(false, true);
        }
        if (op % (operations / 4) == 0) {
            CheckTags(*t, GetParam().kind == TKind::CDX || GetParam().kind == TKind::MemCDX, "after operation " + std::to_string(op));
            CheckSearch(*t, "after operation " + std::to_string(op));
            if (HasFatalFailure()) return;
        }
    }
    // Reopened from the files, the tags still hold.
    t->Close();
    t->Open(false, false);
    CheckTags(*t, GetParam().kind == TKind::CDX || GetParam().kind == TKind::MemCDX, "reopened");
    // Another reader takes the table as it is: the same live and deleted records (dbfread does not
    // read dBase VII tables; the SQL tests read a dBase IV table with its .MDX).
    if (t->Format() == TDBFFormat::dfVisualFoxPro && HavePython("dbfread")) {
        std::int64_t live = 0;
        for (t->First(); !t->Eof(); t->Next()) live += t->ReadRecord() && !t->GetRecordDeleted();
        const std::string script =
            "import sys, dbfread\n"
            "t = dbfread.DBF(sys.argv[1], load=True)\n"
            "print(len(t.records), len(t.deleted))\n";
        EXPECT_EQ(RunCommand("/usr/bin/python3 -c '" + script + "' '" + t->FileName() + "' 2>&1"),
                  std::to_string(live) + " " + std::to_string(t->GetRecordCount() - live) + "\n");
    }
}

// A new stock table holding rows from values, written out.
std::unique_ptr<TDBFDBase> FilledStock(TKind kind, const std::string& dir, TValues& values, int rows) {
    std::unique_ptr<TDBFDBase> t = NewTable(kind, dir);
    t->CreateTable(StockMembers());
    for (int i = 0; i < rows; ++i) t->InsertRecord(values.Row());
    t->Flush();
    return t;
}

// A rebuild puts the new trees where the old ones were: after edits that changed every key,
// REINDEX leaves an index file of the size that REINDEX gives a table holding those records from
// the start, and another REINDEX keeps that size.
TEST(IndexRebuild, ReindexTakesBackTheRoomOfTheOldTrees) {
    for (const TKind kind : {TKind::MDX, TKind::CDX}) {
        SCOPED_TRACE(kind == TKind::MDX ? "MDX" : "CDX");
        const int rows = 3000;
        TTempDir editedDir, freshDir;
        std::unique_ptr<TDBFDBase> edited = NewTable(kind, editedDir.Path());
        edited->CreateTable(StockMembers());
        TValues first(1), second(2), same(2);
        for (int i = 0; i < rows; ++i) edited->InsertRecord(first.Row());
        for (int i = 0; i < rows; ++i) {
            edited->SetRecno(i);
            edited->EditRecord(second.Row());
        }
        edited->Flush();
        std::unique_ptr<TDBFDBase> fresh = NewTable(kind, freshDir.Path());
        fresh->CreateTable(StockMembers());
        for (int i = 0; i < rows; ++i) fresh->InsertRecord(same.Row());
        fresh->ReindexTable();
        const std::string editedIndex = edited->IndexFile()->FileName();
        const auto compact = std::filesystem::file_size(fresh->IndexFile()->FileName());
        ASSERT_GT(std::filesystem::file_size(editedIndex), compact) << "the edits did not grow the file: no case";

        edited->ReindexTable();
        EXPECT_EQ(std::filesystem::file_size(editedIndex), compact);
        edited->ReindexTable();
        EXPECT_EQ(std::filesystem::file_size(editedIndex), compact);
        CheckTags(*edited, kind == TKind::CDX, "after REINDEX");

        // What the file says a rebuild leaves: exactly that for MDX, at least that (keys counted
        // whole) and not far off for CDX.
        TDBFIndexFile& f = *edited->IndexFile();
        std::vector<std::uint64_t> entries;
        for (int tag = 0; tag < f.TagCount(); ++tag) entries.push_back(WalkTag(f, tag).size());
        const std::uint64_t rebuilt = f.RebuiltSize(entries);
        if (kind == TKind::MDX) {
            EXPECT_EQ(rebuilt, compact);
        } else {
            EXPECT_GE(rebuilt, compact);
            EXPECT_LE(rebuilt, 4 * compact);  // these keys compress to a byte or two
        }
    }
}

// A rebuild cut short once the old trees are emptied (the mark still there) leaves a file whose
// tags open, and the next write rebuilds them.
TEST(IndexRebuild, ARebuildCutShortAfterEmptyingTheTreesIsDoneAgain) {
    for (const TKind kind : {TKind::MDX, TKind::CDX}) {
        SCOPED_TRACE(kind == TKind::MDX ? "MDX" : "CDX");
        TTempDir dir;
        TValues values(3);
        std::unique_ptr<TDBFDBase> t = FilledStock(kind, dir.Path(), values, 2000);
        ASSERT_TRUE(TDBFIndexMark::Set(t->FileName()));
        t->IndexFile()->ClearTrees();
        t->Close();

        t->Open(false, false);
        t->InsertRecord(values.Row());
        t->Flush();
        EXPECT_FALSE(TDBFIndexMark::Present(t->FileName()));
        CheckTags(*t, kind == TKind::CDX, "after the next write");
    }
}

// A free list that another program kept in the index header (CDX FreeList, MDX FreePage and
// BlockFree) may name room a rebuild cuts off or fills: after REINDEX the header names none.
TEST(IndexRebuild, ReindexClearsAFreeListOfAnotherProgram) {
    for (const TKind kind : {TKind::MDX, TKind::CDX}) {
        SCOPED_TRACE(kind == TKind::MDX ? "MDX" : "CDX");
        TTempDir dir;
        TValues values(4);
        std::unique_ptr<TDBFDBase> t = FilledStock(kind, dir.Path(), values, 2000);
        const std::string index = t->IndexFile()->FileName();
        t->Close();
        const std::vector<std::size_t> fields = kind == TKind::MDX ? std::vector<std::size_t>{36, 40} : std::vector<std::size_t>{4};
        std::string bytes = ReadFile(index);
        for (const std::size_t at : fields) bytes.replace(at, 4, std::string("\x00\x02\x00\x00", 4));  // 512
        WriteFile(index, bytes);

        t->Open(false, false);
        t->ReindexTable();
        t->Close();
        bytes = ReadFile(index);
        for (const std::size_t at : fields) EXPECT_EQ(bytes.substr(at, 4), std::string(4, '\0')) << "offset " << at;
        t->Open(false, false);
        CheckTags(*t, kind == TKind::CDX, "after REINDEX");
    }
}

// Keys that keep moving to a new range leave emptied nodes behind. A write run that finds the
// index file more than twice what a rebuild would leave rebuilds it first, and the file is cut
// back; the next run leaves it as it is.
// (An MDX file keeps emptied leaves; a CDX handle reuses its emptied nodes, so its file grows far
// more slowly, and RebuiltSize, which counts its compressed keys whole, is checked below.)
TEST(IndexRebuild, AWriteRunCutsBackAnIndexGrownByMovedKeys) {
    {
        const TKind kind = TKind::MDX;
        TTempDir dir;
        std::unique_ptr<TDBFDBase> t = NewTable(kind, dir.Path());
        TDBFMembers m = Members({Col("NAME", "CHAR", 10), Col("QTY", "INTEGER")});
        m.indexes = {Tag("T_NAME", 0)};
        t->CreateTable(m);
        const int rows = 5000;
        const auto row = [](int round, int i) {
            return std::vector<TDBFValue>{TDBFValue::Text("r" + std::to_string(round) + "-" + std::to_string(10000 + i)),
                                          TDBFValue::Integer(i)};
        };
        for (int i = 0; i < rows; ++i) t->InsertRecord(row(0, i));
        t->Flush();
        const std::string index = t->IndexFile()->FileName();
        for (int round = 1; round <= 8; ++round)
            for (int i = 0; i < rows; ++i) {
                t->SetRecno(i);
                t->EditRecord(row(round, i));
            }
        t->Close();
        const auto grown = std::filesystem::file_size(index);

        // The run's first write is an edit of the record it stands on.
        t->Open(false, false);
        t->SetRecno(7);
        ASSERT_TRUE(t->ReadRecord());
        t->EditRecord(row(9, 7));
        const auto cut = std::filesystem::file_size(index);
        EXPECT_LT(cut * 2, grown) << "the index file was not cut back";
        CheckTags(*t, kind == TKind::CDX, "after the write run");
        t->Close();

        t->Open(false, false);
        t->InsertRecord(row(9, rows));
        t->Flush();
        EXPECT_LE(std::filesystem::file_size(index), cut + 2048) << "rebuilt again";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexMaintenance,
                         ::testing::Values(TCase{TKind::MemMDX, "MemMDX"}, TCase{TKind::MemCDX, "MemCDX"},
                                           TCase{TKind::MDX, "dBaseVII_MDX"}, TCase{TKind::CDX, "VisualFoxPro_CDX"},
                                           TCase{TKind::MDX, "dBaseVII_MDX_Exclusive", true},
                                           TCase{TKind::CDX, "VisualFoxPro_CDX_Exclusive", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dalvera

namespace dalvera {
namespace {

using namespace dalvera::test;

// Tags other programs made: one keyed on an expression (UPPER(NAME)) is maintained with the
// expression's value; one whose expression the engine cannot evaluate makes the table read-only
// (reading still works) until it is dropped.
TEST(IndexMaintenanceTags, ExpressionTagsAreMaintainedAndUnknownOnesBlockWrites) {
    for (const TDBFFormat format : {TDBFFormat::dfdBaseIV, TDBFFormat::dfVisualFoxPro}) {
        SCOPED_TRACE(static_cast<int>(format));
        TTempDir dir;
        {
            auto t = NewDBFHandler(dir.Path(), "T", format);
            TDBFMembers m = Members({Col("NAME", "CHAR", 6, 0, true)});
            m.indexes = {Tag("NAME", 0)};
            t->CreateTable(m);
            t->InsertRecord(Texts({"beta"}));
            t->Close();
        }
        const std::string indexPath = dir.File(format == TDBFFormat::dfdBaseIV ? "T.MDX" : "T.CDX");
        const auto addTag = [&](const std::string& name, const std::string& expression) {
            std::unique_ptr<TDBFIndexFile> f = NewIndexFile(
                format == TDBFFormat::dfdBaseIV ? TIndexFileType::itMDX : TIndexFileType::itCDX, indexPath);
            f->Open(true, TDBFIndexFileParams{"T", 0, format});
            TDBFIndexTagInfo tag;
            tag.name = name;
            tag.expression = expression;
            tag.keyType = 'C';
            tag.keyLength = 6;
            f->AddTag(tag);
            f->Close();
        };
        addTag("UP", "UPPER(NAME)");
        auto t = NewDBFHandler(dir.Path(), "T", format);
        t->ReindexTable();  // the new tag gets the existing record
        for (const char* name : {"Alpha", "gamma", "ALPHA", "Delta"}) t->InsertRecord(Texts({name}));
        t->SetRecno(0);
        t->EditRecord(Texts({"zeta"}));
        t->Flush();
        TDBFIndexFile* f = t->IndexFile();
        ASSERT_NE(f, nullptr) << t->ReadOnlyReason();
        const int up = f->FindTag("UP");
        ASSERT_GE(up, 0);
        std::vector<std::string> keys;
        std::vector<std::uint32_t> recNos;
        f->Scan(up, TDBFKeyRange{}, [&](const std::uint8_t* key, std::uint32_t r) {
            keys.emplace_back(reinterpret_cast<const char*>(key), 6);
            recNos.push_back(r);
            return true;
        });
        EXPECT_EQ(keys, (std::vector<std::string>{"ALPHA ", "ALPHA ", "DELTA ", "GAMMA ", "ZETA  "}));
        EXPECT_EQ(recNos, (std::vector<std::uint32_t>{2, 4, 5, 3, 1}));
        t->Close();

        addTag("BAD", "NOSUCHFN(NAME)");
        t->Open(false, false);
        EXPECT_NE(t->ReadOnlyReason().find("cannot be evaluated"), std::string::npos) << t->ReadOnlyReason();
        EXPECT_THROW(t->InsertRecord(Texts({"omega"})), EDBFError);
        EXPECT_EQ(Rows(*t).size(), 5u);
        TDBFMembers drop;
        TDBFIndexDef bad;
        bad.name = "bad";
        drop.indexes = {bad};
        t->AlterTableDropIndex(drop);
        EXPECT_EQ(t->ReadOnlyReason(), "");
        t->InsertRecord(Texts({"omega"}));
        t->Close();
        EXPECT_EQ(Rows(*t).size(), 6u);
    }
}

}  // namespace
}  // namespace dalvera
