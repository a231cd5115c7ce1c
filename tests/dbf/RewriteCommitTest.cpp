// A pack that replaces the table and its memo file together, cut short at each step of its commit:
// the files are laid down as a crash would leave them, then the table is opened. With a complete
// commit marker the open finishes the renames (the new table with its new memo file); without one
// (or with one cut short) the old files stand and the temporary files are ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/io/UDBFRewriteCommit.h"
#include "dbf/io/UDBFTableStream.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

// Every record with its deleted flag and field texts, memo texts included.
std::vector<std::string> Contents(TDBFDBase& t) {
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!t.ReadRecord()) break;
        std::string row = t.GetRecordDeleted() ? "*" : " ";
        for (int i = 0; i < t.GetFieldCount(); ++i) row += "|" + t.GetFieldAsString(i);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> ReadTable(const std::string& folder, TDBFFormat format) {
    auto t = NewDBFHandler(folder, "T.DBF", format);
    t->Open(true, false);
    return Contents(*t);
}

// The folder's file names, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

struct TPackFiles {
    std::string oldTable, oldMemo, newTable, newMemo;
    std::vector<std::string> oldRows, newRows;
};

// A table whose memos change with the pack: records with memos, one deleted, one with a memo
// replaced (its old blocks are dropped, so old and new block numbers differ).
TPackFiles MakePack(const std::string& folder, TDBFFormat format, const std::string& memoExt) {
    TPackFiles f;
    auto t = NewDBFHandler(folder, "T.DBF", format);
    t->Options().connectMode = TDBFConnectMode::cmExclusive;
    t->CreateTable(Members({Col("K", "CHAR", 4), Col("NOTES", "MEMO")}));
    t->InsertRecord(Texts({"a", std::string(700, 'a')}));
    t->InsertRecord(Texts({"b", "first memo of b"}));
    t->InsertRecord(Texts({"c", std::string(900, 'c')}));
    t->SetRecno(1);
    EXPECT_TRUE(t->ReadRecord());
    t->EditRecord(Texts({"b", "second memo of b"}));
    t->SetRecno(0);
    EXPECT_TRUE(t->ReadRecord());
    t->SetRecordDeleted(true);
    t->Close();
    const std::string table = folder + "/T.DBF", memo = folder + "/T" + memoExt;
    f.oldTable = ReadFile(table);
    f.oldMemo = ReadFile(memo);
    f.oldRows = ReadTable(folder, format);
    t->Open(false, true);
    t->PackTable(true, true);
    t->Close();
    f.newTable = ReadFile(table);
    f.newMemo = ReadFile(memo);
    f.newRows = ReadTable(folder, format);
    EXPECT_EQ(Names(folder), Sorted({"T" + memoExt, "T.DBF"}));
    EXPECT_NE(f.oldMemo, f.newMemo);
    EXPECT_EQ(f.newRows.size(), 2u);
    return f;
}

const std::string kMarker = "DALVERA-COMMIT 1\n";

// The marker as a crash leaves it: absent, written up to some byte, or complete.
enum class TMarker { None, Empty, CutInALine, WithoutEnd, Complete };

struct TCrashState {
    const char* name;
    bool tableIsNew, memoIsNew;  // what sits under the table's and the memo file's own names
    bool tableTmp, memoTmp;      // new files still under their temporary names
    TMarker marker;
    bool expectNew;
};

const TCrashState kStates[] = {
    {"ImagesWrittenNoMarker", false, false, true, true, TMarker::None, false},
    {"MemoImageOnly", false, false, false, true, TMarker::None, false},
    {"MarkerEmpty", false, false, true, true, TMarker::Empty, false},
    {"MarkerCutInALine", false, false, true, true, TMarker::CutInALine, false},
    {"MarkerWithoutEnd", false, false, true, true, TMarker::WithoutEnd, false},
    {"MarkerNothingRenamed", false, false, true, true, TMarker::Complete, true},
    {"MarkerMemoRenamed", false, true, true, false, TMarker::Complete, true},
    {"MarkerBothRenamed", true, true, false, false, TMarker::Complete, true},
};

struct TDialectCase {
    TDBFFormat format;
    const char* memoExt;
};

const TDialectCase kDialectCases[] = {{TDBFFormat::dfFoxPro2, ".FPT"}, {TDBFFormat::dfdBaseIII, ".DBT"}};

TEST(DBFRewriteCommit, OpenAfterACrashInEachStepOfAMemoPack) {
    for (const TDialectCase& d : kDialectCases) {
        TTempDir dir;
        const TPackFiles f = MakePack(dir.Path(), d.format, d.memoExt);
        const std::string memoName = std::string("T") + d.memoExt;
        for (const TCrashState& s : kStates) {
            SCOPED_TRACE(std::string(DBFFormatName(d.format)) + " " + s.name);
            TTempDir crash;
            WriteFile(crash.File("T.DBF"), s.tableIsNew ? f.newTable : f.oldTable);
            WriteFile(crash.File(memoName), s.memoIsNew ? f.newMemo : f.oldMemo);
            if (s.tableTmp) WriteFile(crash.File("T.DBF.TMP"), f.newTable);
            if (s.memoTmp) WriteFile(crash.File("T.TMP"), f.newMemo);
            const std::string renames = kMarker + "T.TMP\t" + memoName + "\nT.DBF.TMP\tT.DBF\n";
            switch (s.marker) {
                case TMarker::None: break;
                case TMarker::Empty: WriteFile(crash.File("T.DBF.COMMIT"), ""); break;
                case TMarker::CutInALine: WriteFile(crash.File("T.DBF.COMMIT"), renames + "EN"); break;
                case TMarker::WithoutEnd: WriteFile(crash.File("T.DBF.COMMIT"), renames); break;
                case TMarker::Complete: WriteFile(crash.File("T.DBF.COMMIT"), renames + "END\n"); break;
            }
            EXPECT_EQ(ReadTable(crash.Path(), d.format), s.expectNew ? f.newRows : f.oldRows);
            EXPECT_EQ(ReadFile(crash.File(memoName)), s.expectNew ? f.newMemo : f.oldMemo);
            EXPECT_FALSE(FileExists(crash.File("T.DBF.COMMIT")));
            if (s.expectNew) {
                EXPECT_EQ(Names(crash.Path()), Sorted({memoName, "T.DBF"}));
            }

            // Leftover temporary files do not stop the next pack, which gives the new table.
            auto t = NewDBFHandler(crash.Path(), "T.DBF", d.format);
            t->Open(false, true);
            t->PackTable(true, true);
            EXPECT_EQ(Contents(*t), f.newRows);
            t->Close();
            EXPECT_EQ(Names(crash.Path()), Sorted({memoName, "T.DBF"}));
        }
    }
}

// A complete marker that does not follow the format stops the open with a message naming it, and
// nothing is renamed.
TEST(DBFRewriteCommit, DamagedMarkerIsReported) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"UnknownFormat", "DALVERA-COMMIT 9\nT.TMP\tT.FPT\nEND\n"},
        {"NoTab", "DALVERA-COMMIT 1\nT.TMP T.FPT\nEND\n"},
        {"PathOutsideTheFolder", "DALVERA-COMMIT 1\nT.TMP\t../T.FPT\nEND\n"},
        {"EmptyTarget", "DALVERA-COMMIT 1\nT.TMP\t\nEND\n"},
    };
    TTempDir dir;
    const TPackFiles f = MakePack(dir.Path(), TDBFFormat::dfFoxPro2, ".FPT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir crash;
        WriteFile(crash.File("T.DBF"), f.oldTable);
        WriteFile(crash.File("T.FPT"), f.oldMemo);
        WriteFile(crash.File("T.TMP"), f.newMemo);
        WriteFile(crash.File("T.DBF.COMMIT"), c.text);
        auto t = NewDBFHandler(crash.Path(), "T.DBF", TDBFFormat::dfFoxPro2);
        try {
            t->Open(true, false);
            ADD_FAILURE() << "the table opened";
        } catch (const EDBFError& e) {
            EXPECT_NE(std::string(e.what()).find(crash.File("T.DBF.COMMIT") + " is damaged"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ReadFile(crash.File("T.FPT")), f.oldMemo);
        EXPECT_TRUE(FileExists(crash.File("T.TMP")));
    }
}

// The folder of a pack killed after its complete marker, before either rename.
void LeaveCompleteMarker(const TTempDir& crash, const TPackFiles& f) {
    WriteFile(crash.File("T.DBF"), f.oldTable);
    WriteFile(crash.File("T.FPT"), f.oldMemo);
    WriteFile(crash.File("T.DBF.TMP"), f.newTable);
    WriteFile(crash.File("T.TMP"), f.newMemo);
    WriteFile(crash.File("T.DBF.COMMIT"), kMarker + "T.TMP\tT.FPT\nT.DBF.TMP\tT.DBF\nEND\n");
}

// While the table is held exclusively (a pack may be in the middle of its commit) a marker is left
// to its holder; once the table is free, the next open finishes it.
TEST(DBFRewriteCommit, MarkerOfATableHeldExclusivelyIsLeftToItsHolder) {
    TTempDir dir;
    const TPackFiles f = MakePack(dir.Path(), TDBFFormat::dfFoxPro2, ".FPT");
    TTempDir crash;
    LeaveCompleteMarker(crash, f);
    {
        TDBFTableStream holder;
        holder.Open(crash.File("T.DBF"), true, TDBFConnectMode::cmExclusive);
        EXPECT_FALSE(TDBFRewriteCommit::Recover(crash.File("T.DBF")));
        EXPECT_EQ(ReadFile(crash.File("T.FPT")), f.oldMemo);
        EXPECT_TRUE(FileExists(crash.File("T.DBF.COMMIT")));
    }
    EXPECT_EQ(ReadTable(crash.Path(), TDBFFormat::dfFoxPro2), f.newRows);
    EXPECT_FALSE(FileExists(crash.File("T.DBF.COMMIT")));
}

// A marker left behind must not rename its old files over a table created or dropped later under
// the same name.
TEST(DBFRewriteCommit, CreateAndDropFinishAStaleMarker) {
    TTempDir dir;
    const TPackFiles f = MakePack(dir.Path(), TDBFFormat::dfFoxPro2, ".FPT");
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop, then create" : "create over it");
        TTempDir crash;
        LeaveCompleteMarker(crash, f);
        auto t = NewDBFHandler(crash.Path(), "T.DBF", TDBFFormat::dfFoxPro2);
        if (drop) {
            t->DropTable();
            EXPECT_TRUE(Names(crash.Path()).empty());
        }
        t->CreateTable(Members({Col("ID", "CHAR", 3), Col("M", "MEMO")}));
        t->InsertRecord(Texts({"x", "fresh memo"}));
        t->Close();
        EXPECT_EQ(ReadTable(crash.Path(), TDBFFormat::dfFoxPro2), (std::vector<std::string>{" |x|fresh memo"}));
        EXPECT_EQ(Names(crash.Path()), (std::vector<std::string>{"T.DBF", "T.FPT"}));
    }
}

}  // namespace
}  // namespace dalvera
