// What a table's header tells other programs: the code page of its text and the date of its last
// update.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "UDBFTestUtil.h"
#include "dbf/core/UDBFLanguageDriver.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

std::unique_ptr<TDBFDBase> Handler(const std::string& folder, TDBFFormat format, int ansiCodePage,
                                   TDBFCodePage codePage = TDBFCodePage::dpDefault) {
    auto t = NewDBFHandler(folder, "t", format);
    t->Options().ansiCodePage = ansiCodePage;
    t->Options().codePage = codePage;
    return t;
}

std::string HeaderBytes(const std::string& file, std::size_t offset, std::size_t n) {
    return ReadFile(file).substr(offset, n);
}

void PatchBytes(const std::string& file, std::size_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new table names the code page its text is written in: the option's when one is chosen, else
// the ANSI code page in use. A handler whose ANSI code page is another one then still reads the
// text right.
TEST(DBFTableHeader, NewTablesNameTheCodePageOfTheirText) {
    const std::string zhizn = "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C";  // "Жизнь"
    const std::string zoe = "Zo\xC3\xAB \xE2\x82\xAC";                       // "Zoë €"
    struct TCase {
        TDBFFormat format;
        int ansi;
        TDBFCodePage option;
        std::string text;
        int langDrv;           // header byte 29; -1: not checked (dBase VII)
        const char* db7Name;   // dBase VII language-driver name
    };
    const TCase cases[] = {
        {TDBFFormat::dfdBaseIII, 1252, TDBFCodePage::dpDefault, zoe, 0x03, nullptr},
        {TDBFFormat::dfdBaseV, 1252, TDBFCodePage::dpDefault, zoe, 0x03, nullptr},
        {TDBFFormat::dfFoxPro2, 1252, TDBFCodePage::dpDefault, zoe, 0x03, nullptr},
        {TDBFFormat::dfVisualFoxPro, 1252, TDBFCodePage::dpDefault, zoe, 0x03, nullptr},
        {TDBFFormat::dfClipper, 1252, TDBFCodePage::dpDefault, zoe, 0x03, nullptr},
        {TDBFFormat::dfHiPerSix, 1252, TDBFCodePage::dpDefault, zoe, 0x03, nullptr},
        {TDBFFormat::dfdBaseIII, 1251, TDBFCodePage::dpDefault, zhizn, 0xC9, nullptr},
        {TDBFFormat::dfVisualFoxPro, 1250, TDBFCodePage::dpDefault, "\xC5\x81\xC3\xB3\xC5\xBA", 0xC8, nullptr},  // "Łóź"
        {TDBFFormat::dfdBaseIII, 1252, TDBFCodePage::dpCyrillicANSI, zhizn, 0xC9, nullptr},  // the option wins
        {TDBFFormat::dfdBaseVII, 1252, TDBFCodePage::dpDefault, zoe, -1, "DBWINUS0"},
        {TDBFFormat::dfdBaseVII, 1251, TDBFCodePage::dpDefault, zhizn, -1, "DBWINRU0"},
        {TDBFFormat::dfdBaseVII, 1252, TDBFCodePage::dpUnitedStatesOEM, "caf\xC3\xA9", -1, "DB437US0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format) + " ANSI " + std::to_string(c.ansi) + " option " +
                     std::to_string(static_cast<int>(c.option)));
        TTempDir dir;
        {
            auto t = Handler(dir.Path(), c.format, c.ansi, c.option);
            t->CreateTable(Members({Col("S", "CHAR", 10)}));
            t->InsertRecord(Texts({c.text}));
            t->Close();
        }
        const std::string file = dir.File("t.DBF");
        if (c.db7Name) {
            EXPECT_EQ(HeaderBytes(file, 32, 9), std::string(c.db7Name) + std::string(1, '\0'));
        } else {
            EXPECT_EQ(static_cast<unsigned char>(HeaderBytes(file, 29, 1)[0]), c.langDrv);
        }
        // Read by a handler whose ANSI code page is neither: the header decides.
        auto r = Handler(dir.Path(), c.format, 1253);
        r->Open(true, false);
        EXPECT_EQ(Rows(*r), std::vector<std::string>{c.text});
    }
    // A table that names no code page is read in the ANSI code page, as before.
    TTempDir dir;
    {
        auto t = Handler(dir.Path(), TDBFFormat::dfdBaseIII, 1251);
        t->CreateTable(Members({Col("S", "CHAR", 10)}));
        t->InsertRecord(Texts({zhizn}));
        t->Close();
    }
    PatchBytes(dir.File("t.DBF"), 29, std::string(1, '\0'));
    auto r = Handler(dir.Path(), TDBFFormat::dfdBaseIII, 1251);
    r->Open(true, false);
    EXPECT_EQ(r->CodePage(), 1251);
    EXPECT_EQ(Rows(*r), std::vector<std::string>{zhizn});
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {static_cast<char>(tm.tm_year), static_cast<char>(tm.tm_mon + 1), static_cast<char>(tm.tm_mday)};
}

const std::string kOldDate = {static_cast<char>(90), 1, 2};  // 1990-01-02

// Every change of a table's records or structure puts today's date into header bytes 1 to 3,
// once per handler (not with every record); reading leaves the date alone.
TEST(DBFTableHeader, ChangesWriteTodayAsTheLastUpdateDate) {
    using TChange = std::function<void(TDBFDBase&)>;
    auto atFirst = [](TDBFDBase& t) {
        t.First();
        ASSERT_TRUE(t.ReadRecord());
    };
    struct TCase {
        const char* name;
        TChange change;
        bool changes;
    };
    const TCase cases[] = {
        {"read only", [&](TDBFDBase& t) { EXPECT_EQ(Rows(t).size(), 2u); }, false},
        {"append", [](TDBFDBase& t) { t.InsertRecord(Texts({"Cy", "3", "c"})); }, true},
        {"edit",
         [&](TDBFDBase& t) {
             atFirst(t);
             t.EditRecord(Texts({"Ann", "10", "a"}));
         },
         true},
        {"delete",
         [&](TDBFDBase& t) {
             atFirst(t);
             t.SetRecordDeleted(true);
         },
         true},
        {"zap", [](TDBFDBase& t) { t.ZapTable(); }, true},
        {"pack", [](TDBFDBase& t) { t.PackTable(true, true); }, true},
        {"add field", [](TDBFDBase& t) { t.AlterTableAddField(Members({Col("X", "CHAR", 2)})); }, true},
        {"drop memo file", [](TDBFDBase& t) { t.DropMemoFile(); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        {
            auto t = Handler(dir.Path(), TDBFFormat::dfdBaseIII, 1252);
            t->CreateTable(Members({Col("NAME", "CHAR", 10), Col("N", "NUMERIC", 4), Col("NOTE", "MEMO")}));
            t->InsertRecord(Texts({"Ann", "1", "a"}));
            t->InsertRecord(Texts({"Bob", "2", ""}));
            t->Close();
        }
        const std::string file = dir.File("t.DBF");
        PatchBytes(file, 1, kOldDate);
        auto t = Handler(dir.Path(), TDBFFormat::dfdBaseIII, 1252);
        t->Open(false, false);
        c.change(*t);
        t->Close();
        EXPECT_EQ(HeaderBytes(file, 1, 3), c.changes ? Today() : kOldDate);
    }
    // Once: after the first edit has written the date, further edits by the same handler do not
    // write it again.
    TTempDir dir;
    auto t = Handler(dir.Path(), TDBFFormat::dfFoxPro2, 1252);
    t->CreateTable(Members({Col("NAME", "CHAR", 10), Col("N", "NUMERIC", 4)}));
    t->InsertRecord(Texts({"Ann", "1"}));
    t->Close();
    PatchBytes(dir.File("t.DBF"), 1, kOldDate);
    t->Open(false, false);
    atFirst(*t);
    t->EditRecord(Texts({"Ann", "5"}));
    EXPECT_EQ(HeaderBytes(dir.File("t.DBF"), 1, 3), Today());
    PatchBytes(dir.File("t.DBF"), 1, kOldDate);
    t->EditRecord(Texts({"Ann", "6"}));
    EXPECT_EQ(HeaderBytes(dir.File("t.DBF"), 1, 3), kOldDate);
}

}  // namespace
}  // namespace dalvera
