// Appending to a table or memo file that was cut short (by something else than this engine, whose
// writes put data before the header that counts it): the append fails, naming the file, and the
// files keep their bytes, in every connect mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/table/UDBFDBase.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "hardening/ULoadSetup.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

TEST(CutShort, AppendRefusesAFileCutShort) {
    struct TCase {
        const char* name;
        const char* file;     // the file cut
        std::uint64_t keep;   // bytes kept
        const char* message;  // part of the error
    };
    // Twelve rows of 44 bytes after a 425-byte header; memos in 64-byte blocks after 512 bytes.
    const TCase cases[] = {
        {"table inside a record", "T.DBF", 425 + 5 * 44 + 7, "holds 5 whole records, its header counts 12"},
        {"table after the header", "T.DBF", 425, "holds 0 whole records, its header counts 12"},
        {"memo inside its header", "T.FPT", 100, "is damaged: the file ends (100 bytes)"},
        {"memo inside the memos", "T.FPT", 1000, "is damaged: the file ends (1000 bytes)"},
    };
    TScopedConfigHome home;
    TTempDir dir;
    const std::string templ = dir.File("template");
    std::filesystem::create_directories(templ);
    CreateNotesTable(templ, "dfVisualFoxPro", "XDG_CONFIG_HOME=" + home.Path());
    WriteFile(dir.File("seed.csv"), MakeSource(1, 12).csv);
    WriteFile(dir.File("seed.ldr"), LoadSession(dir.File("seed.csv"), templ, "dfVisualFoxPro"));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("seed.ldr")}, {"XDG_CONFIG_HOME=" + home.Path()}).exitCode, 0);
    ASSERT_EQ(std::filesystem::file_size(templ + "/T.DBF"), 425u + 12 * 44 + 1);

    for (const TCase& c : cases) {
        for (const TDBFConnectMode mode : {TDBFConnectMode::cmShared, TDBFConnectMode::cmExclusive}) {
            SCOPED_TRACE(std::string(c.name) + (mode == TDBFConnectMode::cmShared ? ", shared" : ", exclusive"));
            const std::string db = dir.File("db");
            CopyFolder(templ, db);
            std::filesystem::resize_file(db + "/" + c.file, c.keep);
            const std::string table = ReadFile(db + "/T.DBF"), memo = ReadFile(db + "/T.FPT");
            std::string error;
            try {
                auto t = NewDBFHandler(db, "T", TDBFFormat::dfVisualFoxPro);
                t->Options().connectMode = mode;
                t->Open(false, false);
                t->InsertRecord({TDBFValue::Text("13"), TDBFValue::Text("name 13"), TDBFValue::Text(MemoText(13))});
                t->Close();
            } catch (const EDBFError& e) {
                error = e.what();
            }
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            EXPECT_NE(error.find(db + "/" + c.file), std::string::npos) << error;
            EXPECT_TRUE(ReadFile(db + "/T.DBF") == table) << "the table changed";
            EXPECT_TRUE(ReadFile(db + "/T.FPT") == memo) << "the memo file changed";
        }
    }
}
