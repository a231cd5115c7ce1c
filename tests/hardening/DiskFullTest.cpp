// A load into a file system that fills up: the item fails with the system's message, and the
// table stays readable with the rows written before, for the engine and for other readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hardening/ULoadSetup.h"
#include "hardening/UTableCheck.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

TEST(DiskFull, LoadFailsWithTheSystemMessageAndKeepsTheRowsBefore) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    const std::string templ = dir.File("template"), mnt = dir.File("mnt"), out = dir.File("out");
    for (const std::string& d : {templ, mnt, out}) std::filesystem::create_directories(d);
    CreateNotesTable(templ, "dfVisualFoxPro", "XDG_CONFIG_HOME=" + home.Path());
    const TSource source = MakeSource(1, 20000);  // about 9 MB of records and memos
    WriteFile(dir.File("in.csv"), source.csv);
    WriteFile(dir.File("load.ldr"), LoadSession(dir.File("in.csv"), mnt + "/db", "dfVisualFoxPro"));

    // A 2 MB tmpfs in a mount namespace of its own: the load runs there, and the table is copied
    // out before the namespace ends.
    const std::string script = "mount -t tmpfs -o size=2m tmpfs '" + mnt + "' || exit 99\n"
                               "cp -a '" + templ + "' '" + mnt + "/db'\n"
                               "XDG_CONFIG_HOME='" + home.Path() + "' '" DALVERA_EXE "' session='" + dir.File("load.ldr") +
                               "' logfile='" + dir.File("run.log") + "'\n"
                               "echo $? > '" + dir.File("rc") + "'\n"
                               "cp -a '" + mnt + "/db' '" + out + "/'\n";
    WriteFile(dir.File("run.sh"), script);
    std::string how = RunCommand("unshare -m sh '" + dir.File("run.sh") + "' 2>&1; echo $?");
    if (!std::filesystem::exists(dir.File("rc"))) how += RunCommand("unshare -rm sh '" + dir.File("run.sh") + "' 2>&1; echo $?");
    if (!std::filesystem::exists(dir.File("rc")))
        GTEST_SKIP() << "cannot mount a small tmpfs here (unshare -m / unshare -rm): " << how;

    const std::string log = ReadFile(dir.File("run.log"));
    EXPECT_EQ(ReadFile(dir.File("rc")), "1\n") << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;

    const TTableSnapshot after = CheckTableConsistent(out + "/db/T.DBF", true);
    ASSERT_TRUE(after.opened);
    ASSERT_GT(after.records.size(), 0u) << "no rows were written before the disk filled";
    ASSERT_LT(after.records.size(), source.records.size());
    for (std::size_t i = 0; i < after.records.size(); ++i) ASSERT_EQ(after.records[i], source.records[i]) << "record " << i + 1;
    // The rows that could not be stored count as errors (the error budget ends the item) and are
    // in the bad file; the log counts only the rows stored.
    EXPECT_NE(log.find("] Maxinum error count (50) exceeded."), std::string::npos) << log;
    EXPECT_NE(log.find("] Total Convert Records: " + std::to_string(after.records.size()) + "\r\n"), std::string::npos) << log;
    const std::string next = std::to_string(after.records.size() + 1);
    EXPECT_NE(ReadFile(dir.File("in_bad.txt")).find("\r\n" + next + ",name " + next + ","), std::string::npos);
    // The first row not stored is named by the line of the source where it starts.
    const std::size_t at = source.csv.find("\n" + next + ",name " + next + ",");
    ASSERT_NE(at, std::string::npos);
    const auto line = std::count(source.csv.begin(), source.csv.begin() + static_cast<std::ptrdiff_t>(at) + 1, '\n') + 1;
    EXPECT_NE(log.find("At line " + std::to_string(line) + ", "), std::string::npos) << log;
}
