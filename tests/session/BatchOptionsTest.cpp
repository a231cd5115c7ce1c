/*
 * These tests cover the batch options that turn a session file into a log file, a shell script and
 * a destination logon stored in the session. ProposeNames derives the log and script names from
 * the session path. Validate runs its checks in a fixed order and stops at the first failure,
 * which it leaves in ErrorText. StoreLogon rewrites the session's TargetDB section and keeps the
 * file's other sections and its leading comment. WriteScript writes the one-line executable
 * script, which the last test runs twice from the root folder, using example files under
 * DALVERA_SOURCE_DIR and the DALVERA_EXE binary.
 */
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "destination/UDBLogonOption.h"
#include "model/ULogonSection.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "session/UBatchOptions.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace fs = std::filesystem;

// For "/data/old.ldr.d/orders" the last name has no extension, so ".log" and ".sh" are appended.
// For "/data/v1.ldr/orders.ldr" only the final ".ldr" is replaced.
TEST(BatchOptions, NamesProposedFromTheSessionFile) {
    struct TCase {
        const char* session;
        const char* log;
        const char* batch;
    };
    const TCase cases[] = {
        {"/data/orders.ldr", "/data/orders.log", "/data/orders.sh"},
        {"/data/nightly.ldm", "/data/nightly.log", "/data/nightly.sh"},
        // Only the name's extension changes, never a folder's that happens to contain one.
        {"/data/old.ldr.d/orders", "/data/old.ldr.d/orders.log", "/data/old.ldr.d/orders.sh"},
        {"/data/v1.ldr/orders.ldr", "/data/v1.ldr/orders.log", "/data/v1.ldr/orders.sh"},
    };
    for (const TCase& c : cases) {
        TBatchOptions options;
        options.SessionFile = c.session;
        options.ProposeNames();
        EXPECT_EQ(options.LogFile, c.log) << c.session;
        EXPECT_EQ(options.BatchFile, c.batch) << c.session;
    }
    // SessionLabel follows ParamName: "task" gives "Task File" and the default gives "Session
    // File".
    TBatchOptions task;
    task.ParamName = "task";
    EXPECT_EQ(task.SessionLabel(), "Task File");
    EXPECT_EQ(TBatchOptions().SessionLabel(), "Session File");
}

// Each step applies its change to the state that all earlier steps left, so the steps only make
// sense in this order. Validate must return true exactly when ErrorText is empty.
TEST(BatchOptions, ChecksComeInOrderAndStopAtTheFirst) {
    TTempDir dir;
    TDBFDBLogonOption dest;
    TLogonBatchOptions options;
    options.DestLogon = &dest;
    options.SessionFile = dir.File("s.ldr");
    options.LogFile = dir.File("s.log");
    options.BatchFile = dir.File("s.sh");
    struct TStep {
        std::function<void()> change;
        std::string message;  // "-" for the missing folder's
    };
    // The first step fails on "Please choose DBF path." even though it clears the session file,
    // because dest.Database is still unset; so the destination path is checked before the session
    // name. The "  " log name shows that a name made only of blanks counts as missing.
    const TStep steps[] = {
        {[&] { options.SessionFile.clear(); }, "Please choose DBF path."},
        {[&] { dest.Database = dir.File("gone"); }, "-"},
        {[&] { dest.Database = dir.Path(); }, "Please enter sessoin file name."},
        {[&] { options.SessionFile = dir.File("s.ldr"), options.LogFile = "  "; }, "Please enter log file name."},
        {[&] { options.LogFile = dir.File("s.log"), options.BatchFile.clear(); }, "Please enter batch file name."},
        {[&] { options.BatchFile = dir.File("s.sh"), options.LogFile = dir.File("a\"b.log"); },
         "The file name " + dir.File("a\"b.log") + " contains a double quote, which the command line cannot pass."},
        {[&] { options.LogFile = dir.File("s.log"); }, ""},
    };
    for (const TStep& step : steps) {
        step.change();
        // The missing-folder message is built here because it embeds the temporary folder's path.
        const std::string expected = step.message == "-" ? "Path " + dir.File("gone") + " not exists." : step.message;
        EXPECT_EQ(options.Validate(), expected.empty()) << expected;
        EXPECT_EQ(options.ErrorText, expected);
    }
    // Validate never writes the script: the batch file is still absent after every step has
    // passed.
    EXPECT_FALSE(FileExists(options.BatchFile));
}

TEST(BatchOptions, LogonStoredInTheSessionWithTheRestKept) {
    TTempDir dir;
    const std::string session = dir.File("orders.ldr");
    WriteFile(session,
              "; nightly orders\n[Load]\nSourceFile=orders.csv\nDestTable=ORDERS\n"
              "[TargetDB]\nDatabase=old\nPassword=0123456789ABCDEF\nDBFFormat=dfFoxPro2\n[Extra]\nKeep=1\n");
    TDBFDBLogonOption dest;
    dest.Database = dir.Path() + "/db/";
    dest.DBFFormat = "dfVisualFoxPro";
    dest.Username = "night";
    TLogonBatchOptions options;
    options.DestLogon = &dest;
    options.SessionFile = session;
    // The session names another folder: the window asks before re-targeting it.
    EXPECT_NE(options.StoredLogonConflict(), "");
    options.StoreLogon();
    EXPECT_EQ(options.StoredLogonConflict(), "");

    const TIniFile file(session);
    TLogonSection stored;
    stored.Load(file, "TargetDB");
    // The trailing slash of "<dir>/db/" is dropped when stored.
    EXPECT_EQ(stored.Database, dir.Path() + "/db");
    EXPECT_EQ(stored.DBFFormat, "dfVisualFoxPro");
    EXPECT_EQ(stored.Username, "night");
    EXPECT_EQ(stored.Password, "");  // the old password did not stay behind
    EXPECT_EQ(file.ReadString("Load", "SourceFile"), "orders.csv");
    EXPECT_EQ(file.ReadString("Extra", "Keep"), "1");
    // rfind with a start of 0 checks a prefix: the file's comment line is still its first line.
    EXPECT_EQ(ReadFile(session).rfind("; nightly orders\n", 0), 0u);

    // A password is stored enciphered and reads back.
    dest.Password = "s3cret";
    options.StoreLogon();
    // The new password is absent from the file as plain text, yet TLogonSection reads it back.
    EXPECT_EQ(ReadFile(session).find("s3cret"), std::string::npos);
    TLogonSection again;
    again.Load(TIniFile(session), "TargetDB");
    EXPECT_EQ(again.Password, "s3cret");
    // DestText masks the password as six asterisks and starts with the destination kind.
    EXPECT_NE(options.DestText().find("dbf_password=\"******\""), std::string::npos) << options.DestText();
    EXPECT_EQ(options.DestText().find("s3cret"), std::string::npos);
    EXPECT_EQ(options.DestText().rfind("DBF (Target DB) ", 0), 0u) << options.DestText();
}

TEST(BatchOptions, ScriptIsOneQuotedLineAndRunsTheSession) {
    TTempDir tmp;
    // Blanks, quotes, dollars, backquotes and backslashes in every path the script names.
    const std::string dir = tmp.File("it's a $HOME `x` \\ dir");
    fs::create_directories(dir + "/db");
    fs::copy_file(std::string(DALVERA_SOURCE_DIR) + "/examples/orders.csv", dir + "/orders.csv");
    fs::copy_file(std::string(DALVERA_SOURCE_DIR) + "/examples/orders.ldr", dir + "/orders.ldr");
    fs::copy_file(std::string(DALVERA_SOURCE_DIR) + "/examples/db/orders.dbf", dir + "/db/orders.dbf");

    TDBFDBLogonOption dest;
    dest.Database = dir + "/db";
    dest.DBFFormat = "dfFoxPro2";
    TLogonBatchOptions options;
    options.DestLogon = &dest;
    options.SessionFile = dir + "/orders.ldr";
    options.ProposeNames();
    ASSERT_TRUE(options.Validate()) << options.ErrorText;
    options.StoreLogon();
    options.WriteScript(DALVERA_EXE);

    // Inside double quotes, $, backquote and backslash each get a backslash. The single quote and
    // the blanks pass as they are.
    const std::string quotedDir = tmp.Path() + "/it's a \\$HOME \\`x\\` \\\\ dir";
    EXPECT_EQ(ReadFile(options.BatchFile), "#!/bin/sh\n\"" + std::string(DALVERA_EXE) + "\"  session=\"" + quotedDir +
                                               "/orders.ldr\" logfile=\"" + quotedDir + "/orders.log\"\n");
    EXPECT_EQ(ShellDoubleQuoted("say \"hi\" $1"), "\"say \\\"hi\\\" \\$1\"");
    struct stat st {};
    ASSERT_EQ(::stat(options.BatchFile.c_str(), &st), 0);
    // Only the permission bits are compared: the script must be readable and executable by all,
    // and writable by its owner.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // Run from elsewhere, twice, as a scheduler would: the log gets both runs.
    TScopedConfigHome config;
    // Running from "/" shows that the script does not depend on the current folder. The echo
    // captures the script's exit status as "exit=N".
    const std::string run = "cd / && " + ShellDoubleQuoted(options.BatchFile) + "; echo \"exit=$?\"";
    EXPECT_EQ(RunCommand(run), "exit=1\n");  // orders.csv holds one bad row
    EXPECT_EQ(RunCommand(run), "exit=1\n");
    const std::string log = ReadFile(options.LogFile);
    size_t runs = 0;
    // Counts the non-overlapping occurrences of the total line, so two runs show the log was
    // appended to, not replaced.
    for (size_t at = log.find("Total Convert Records: 299"); at != std::string::npos; at = log.find("Total Convert Records: 299", at + 1))
        ++runs;
    EXPECT_EQ(runs, 2u) << log;
    // The check is optional and runs only where Python's dbfread module exists. After two runs the
    // table holds 299 rows, not 598, so the second run does not add to the first run's rows.
    if (HavePython("dbfread")) {
        const std::string count = RunCommand("/usr/bin/python3 -c 'import dbfread,sys; print(len(dbfread.DBF(sys.argv[1])))' " +
                                             ShellDoubleQuoted(dir + "/db/orders.dbf"));
        EXPECT_EQ(count, "299\n");
    }
}
