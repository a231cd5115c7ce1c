// Writes and flushes that fail (a full disk, an I/O error), made in-process by failing the chosen
// call: a batch of appended records whose records or keys cannot be written is taken back, so the
// table holds what it held before, byte for byte, and the next writer finds a usable index; a
// pack whose flush fails changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>

#include "UDBFIndexTestUtil.h"
#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFDBaseIV.h"
#include "dbf/dialects/UDBFFoxPro.h"
#include "dbf/io/UDBFIndexMark.h"
#include "platform/UFileUtil.h"
#include "support/UFaultyFileIo.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

struct TFormatCase {
    const char* name;
    TDBFFormat format;
};

void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.name; }

// NAME C(8) with the tag T_NAME, and N N(5): records of 14 bytes.
std::unique_ptr<TDBFDBase> NewTable(TDBFFormat format, const std::string& dir) {
    std::unique_ptr<TDBFDBase> t;
    if (format == TDBFFormat::dfVisualFoxPro)
        t = std::make_unique<TDBFVisualFoxPro>(dir, "t");
    else
        t = std::make_unique<TDBFDBaseVII>(dir, "t");
    TDBFMembers m = Members({Col("NAME", "CHAR", 8), Col("N", "NUMERIC", 5)});
    TDBFIndexDef tag;
    tag.name = "T_NAME";
    tag.fieldNos = {0};
    tag.descending = {false};
    m.indexes = {tag};
    t->CreateTable(m);
    return t;
}

void Append(TDBFDBase& t, int from, int to) {
    for (int i = from; i < to; ++i) t.InsertRecord(Texts({"k" + std::to_string(i), std::to_string(i)}));
}

std::vector<std::uint32_t> TagRecords(TDBFDBase& t) {
    std::vector<std::uint32_t> out;
    for (const auto& e : ScanEntries(*t.IndexFile(), 0)) out.push_back(e.second);
    std::sort(out.begin(), out.end());
    return out;
}

class FailedWrite : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(FailedWrite, ABatchCutShortByAFailedWriteIsTakenBack) {
    struct TCase {
        const char* name;
        bool inIndex;              // the failing write goes to the index file, else to the table
        std::size_t chunkRecords;  // records per write call (0: whole writes)
        int failAt;                // the failing write of that file, counted from the flush
        int error;
        // What the error says, given the record length and the table's name.
        std::function<std::string(std::size_t, const std::string&)> message;
    } cases[] = {
        {"the batch's second part", false, 4, 2, ENOSPC,
         [](std::size_t recLen, const std::string& table) {
             return "Written " + std::to_string(4 * recLen) + " bytes instead of " + std::to_string(10 * recLen + 1) +
                    ": " + table + ": " + SystemErrorText(ENOSPC);
         }},
        {"the header after the batch", false, 0, 2, EIO,
         [](std::size_t, const std::string& table) { return table + ": " + SystemErrorText(EIO); }},
        {"the batch's keys", true, 0, 1, ENOSPC,
         [](std::size_t, const std::string& table) { return "Records 31 to 40 of " + table + " are taken back"; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        auto t = NewTable(GetParam().format, dir.Path());
        const std::size_t recLen = t->RecordLength();
        Append(*t, 0, 30);
        t->Flush();
        const std::string table = t->FileName();
        const std::string before = ReadFile(table);
        Append(*t, 30, 40);
        {
            TFaultyFileIo io;
            io.OnlyFile(c.inIndex ? t->IndexFile()->FileName() : table);
            io.LimitTransfer(c.chunkRecords * recLen);
            io.FailWrite(c.failAt, c.error);
            TScopedFileIo scope(io);
            try {
                t->Flush();
                ADD_FAILURE() << "the failed write went unnoticed";
            } catch (const EDBFError& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.message(recLen, table)), std::string::npos) << what;
                EXPECT_NE(what.find(SystemErrorText(c.error)), std::string::npos) << what;
            }
        }
        EXPECT_EQ(t->GetRecordCount(), 30);
        t->Close();
        EXPECT_TRUE(ReadFile(table) == before) << "the batch stayed in the table";

        t->Open(false, true);
        Append(*t, 40, 41);
        t->Flush();
        EXPECT_EQ(t->GetRecordCount(), 31);
        std::vector<std::uint32_t> all(31);
        std::iota(all.begin(), all.end(), 1u);
        EXPECT_EQ(TagRecords(*t), all);
        t->Close();
    }
}

// A pack writes the new table beside the old one and flushes it before the rename: when the flush
// fails, the old table stays as it was and the new one is removed.
TEST_P(FailedWrite, APackWhoseFlushFailsLeavesTheTableAsItWas) {
    TTempDir dir;
    auto t = NewTable(GetParam().format, dir.Path());
    Append(*t, 0, 10);
    for (int i : {0, 3, 9}) {
        t->SetRecno(i);
        t->SetRecordDeleted(true);
    }
    t->Flush();
    const std::string table = t->FileName();
    const std::string before = ReadFile(table);
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files.insert(e.path().filename().string());
    {
        TFaultyFileIo io;
        io.FailSync(1, EIO);
        TScopedFileIo scope(io);
        try {
            t->PackTable(false, true);
            ADD_FAILURE() << "the failed flush went unnoticed";
        } catch (const EDBFError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Cannot flush " + table + ".", 0), 0u) << what;
            EXPECT_NE(what.find(": " + SystemErrorText(EIO)), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(ReadFile(table) == before) << "the table changed";
    std::set<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) after.insert(e.path().filename().string());
    // The index mark the pack set stays (the next writer rebuilds the index); nothing else is new.
    after.erase(std::filesystem::path(TDBFIndexMark::MarkPath(table)).filename().string());
    EXPECT_EQ(after, files) << "the new table was left behind";
    EXPECT_EQ(t->GetRecordCount(), 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedWrite,
                         ::testing::Values(TFormatCase{"VisualFoxPro", TDBFFormat::dfVisualFoxPro},
                                           TFormatCase{"dBaseVII", TDBFFormat::dfdBaseVII}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dalvera
