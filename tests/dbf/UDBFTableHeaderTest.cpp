// What a table's header tells other programs: the code page of its text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "UDBFTestUtil.h"
#include "dbf/UDBFFileClass.h"
#include "dbf/UDBFLanguageDriver.h"
#include "dbf/UDBFLayout.h"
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

}  // namespace
}  // namespace dalvera
