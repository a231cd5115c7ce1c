// "Replace" empties the table only once it knows that the writes of the load can go through: a
// table that cannot be written (its file or its memo file cut short, a folder where the index mark
// cannot be made) fails the item, and the table, memo and index files keep every byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "hardening/ULoadSetup.h"
#include "support/UTestSupport.h"

using namespace dalvera::test;

namespace {

const char* const kFiles[] = {"T.DBF", "T.FPT", "T.CDX"};

// The indexed Visual FoxPro table T in a folder of its own, holding rows 1..12 (44-byte records
// after a 425-byte header; memos in 64-byte blocks after 512 bytes).
void MakeTwelveRows(const TTempDir& dir, const std::string& folder, const std::string& env) {
    std::filesystem::create_directories(folder);
    CreateNotesTable(folder, "dfVisualFoxPro", env, true);
    WriteFile(dir.File("seed.csv"), MakeSource(1, 12).csv);
    WriteFile(dir.File("seed.ldr"), LoadSession(dir.File("seed.csv"), folder, "dfVisualFoxPro"));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("seed.ldr")}, {env}).exitCode, 0);
    ASSERT_EQ(std::filesystem::file_size(folder + "/T.DBF"), 425u + 12 * 44 + 1);
}

std::vector<std::string> Images(const std::string& folder) {
    std::vector<std::string> images;
    for (const char* f : kFiles) images.push_back(ReadFile(folder + "/" + f));
    return images;
}

void ExpectUnchanged(const std::string& folder, const std::vector<std::string>& before) {
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(ReadFile(folder + "/" + kFiles[i]) == before[i]) << kFiles[i] << " changed";
    EXPECT_FALSE(std::filesystem::exists(folder + "/T.DBF.REINDEX")) << "an index mark was left";
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(ReplaceChecksFirst, FileCutShortFailsTheItemAndKeepsEveryRecord) {
    struct TCase {
        const char* name;
        const char* file;     // the file cut
        std::uint64_t keep;   // bytes kept
        const char* message;  // part of the error
    };
    const TCase cases[] = {
        {"table inside its last record", "T.DBF", 425 + 12 * 44 - 2, "holds 11 whole records, its header counts 12"},
        {"memo inside the memos", "T.FPT", 1000, "is damaged: the file ends (1000 bytes)"},
    };
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string templ = dir.File("template"), db = dir.File("db");
    ASSERT_NO_FATAL_FAILURE(MakeTwelveRows(dir, templ, env));
    WriteFile(dir.File("in.csv"), MakeSource(101, 3).csv);
    WriteFile(dir.File("replace.ldr"), LoadSession(dir.File("in.csv"), db, "dfVisualFoxPro", 1));

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CopyFolder(templ, db);
        std::filesystem::resize_file(db + "/" + c.file, c.keep);
        const std::vector<std::string> before = Images(db);
        const std::string logFile = dir.File(std::string(c.file) + ".log");
        const TRunResult r = RunDalvera({"session=" + dir.File("replace.ldr"), "logfile=" + logFile}, {env});
        const std::string log = ReadFile(logFile);
        EXPECT_EQ(r.exitCode, 1) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_NE(log.find(db + "/" + c.file), std::string::npos) << log;
        ExpectUnchanged(db, before);
    }
}

TEST(ReplaceChecksFirst, FolderWhereTheIndexMarkCannotBeMadeKeepsEveryRecord) {
    // The table's files may be written, its folder may not: the index mark cannot be made. Root
    // writes into a read-only folder all the same, so as root the program runs as nobody.
    const bool root = ::geteuid() == 0;
    if (root && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db"), work = dir.File("work");
    std::filesystem::create_directories(work);
    const std::string config = work + "/config";
    std::filesystem::create_directories(config);
    ASSERT_NO_FATAL_FAILURE(MakeTwelveRows(dir, db, "XDG_CONFIG_HOME=" + home.Path()));
    WriteFile(work + "/in.csv", MakeSource(101, 3).csv);
    WriteFile(work + "/replace.ldr", LoadSession(work + "/in.csv", db, "dfVisualFoxPro", 1));
    using std::filesystem::perms;
    std::filesystem::permissions(dir.Path(), perms::owner_all | perms::group_read | perms::group_exec |
                                                 perms::others_read | perms::others_exec);
    for (const std::string& d : {work, config}) std::filesystem::permissions(d, perms::all);
    for (const char* f : kFiles)
        std::filesystem::permissions(db + "/" + f, perms::owner_read | perms::owner_write | perms::group_read |
                                                        perms::group_write | perms::others_read | perms::others_write);
    std::filesystem::permissions(db, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                         perms::others_read | perms::others_exec);
    struct TWritableAgain {
        std::string folder;
        ~TWritableAgain() { std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add); }
    } writableAgain{db};
    const std::vector<std::string> before = Images(db);

    // The build folder may lie where nobody cannot reach it (a clone under /root): nobody runs a
    // copy of the program from the work folder.
    const std::string program = work + "/dalvera";
    std::filesystem::copy_file(DALVERA_EXE, program);
    std::filesystem::permissions(program, perms::all);
    const std::string logFile = work + "/replace.log";
    const std::string command = std::string(root ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
                                "env XDG_CONFIG_HOME=" + Quoted(config) + " " + Quoted(program) + " " +
                                Quoted("session=" + work + "/replace.ldr") + " " + Quoted("logfile=" + logFile) +
                                " >/dev/null 2>&1; echo $?";
    const std::string exitCode = RunCommand(command);
    const std::string log = ReadFile(logFile);
    EXPECT_EQ(exitCode, "1\n") << log;
    EXPECT_NE(log.find("Cannot create " + db + "/T.DBF.REINDEX"), std::string::npos) << log;
    ExpectUnchanged(db, before);
}
