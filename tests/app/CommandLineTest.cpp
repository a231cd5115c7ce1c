#include <gtest/gtest.h>
#include <regex>

#include "app/UApp.h"
#include "app/UCmdLineProcessor.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UStrUtil.h"
#include "session/USessionObjectFactory.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::ReadFile;
using dalvera::test::RunDalvera;
using dalvera::test::TScopedConfigHome;
using dalvera::test::TTempDir;
using dalvera::test::WriteFile;

namespace {

// A destination whose logon and script runs are recorded instead of reaching a database.
class TRecordingFactory : public TDBObjectFactory {
public:
    TRecordingFactory() : TDBObjectFactory("Dbf", TNoParts{}) {}
    void LogonFromParams(const TParamLookup& param) override {
        calls.push_back("params:" + param("dbf_database") + "|" + param("DBF_FORMAT"));
        if (!failWith.empty()) throw EDalveraError(failWith);
        connected = true;
    }
    void LogonFromIni(const std::string& file, const std::string& section) override {
        calls.push_back("ini:" + ExtractName(file) + "|" + section);
        connected = true;
    }
    bool Connected() const override { return connected; }
    void ExecuteSqlScript(const std::string& script) override {
        calls.push_back("sql:" + script);
        if (!sqlFailWith.empty()) throw EDalveraError(sqlFailWith);
    }
    static std::string ExtractName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    std::vector<std::string> calls;
    std::string failWith;
    std::string sqlFailWith;
    bool connected = false;
};

struct TProcessorRun {
    int exitCode;
    std::string log;
};

TProcessorRun RunProcessor(std::vector<std::string> args, TDBObjectFactory* dest, const std::string& logFile) {
    TMorrantSessionObjectFactory sessions;
    args.push_back("logfile=" + logFile);
    TDBConvertCmdLineProcessor processor(args, &sessions, nullptr, dest, nullptr, nullptr);
    processor.Execute();
    return {processor.ExitCode(), ReadFile(logFile)};
}

}  // namespace

TEST(CommandLine, ArgumentGrammar) {
    struct TCase {
        const char* argument;
        bool pair;
        const char* name;
        const char* value;
    };
    const TCase cases[] = {{"session=a.ldr", true, "session", "a.ldr"},
                           {"logfile= /tmp/x y.log \t", true, "logfile", "/tmp/x y.log"},
                           {"sql=a=b", true, "sql", "a=b"},
                           {"=x", true, "", "x"},
                           {"bare-path.ldr", false, "", ""}};
    for (const TCase& c : cases) {
        std::string name, value;
        EXPECT_EQ(TCmdLineProcessor::SplitArgument(c.argument, name, value), c.pair) << c.argument;
        if (c.pair) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
    }

    TTempDir dir;
    TRecordingFactory dest;
    // Quotes vanish wherever they stand; the first occurrence of a name counts; names ignore case.
    RunProcessor({"\"DBF_Database=/data/one\"", "dbf_format=\"dfFoxPro2\"", "dbf_database=/data/two"}, &dest,
        dir.File("r.log"));
    EXPECT_EQ(dest.calls, (std::vector<std::string>{"params:/data/one|dfFoxPro2"}));
}

TEST(CommandLine, LogonSourceAndItsFailures) {
    TTempDir dir;
    const std::string load = "[Load]\r\nSourceFile=a.csv\r\nDestTable=T\r\nDestFields=A#c##\r\n";
    WriteFile(dir.File("with.ldr"), load + "[targetdb]\r\nDatabase=/d\r\n");
    WriteFile(dir.File("without.ldr"), load);

    {  // the session's section, found ignoring case
        TRecordingFactory dest;
        RunProcessor({"session=" + dir.File("with.ldr")}, &dest, dir.File("a.log"));
        ASSERT_FALSE(dest.calls.empty());
        EXPECT_EQ(dest.calls[0], "ini:with.ldr|targetdb");
    }
    {  // any name containing "server" or "database" selects the command line over the section
        TRecordingFactory dest;
        const TProcessorRun r = RunProcessor({"session=" + dir.File("with.ldr"), "MyServer=x"}, &dest, dir.File("b.log"));
        ASSERT_FALSE(dest.calls.empty());
        EXPECT_EQ(dest.calls[0].substr(0, 7), "params:");
        // The name is still one the program does not read; the log has the warning too.
        EXPECT_NE(r.log.find("] [warn]\tunknown parameter MyServer\r\n"), std::string::npos) << r.log;
    }
    {
        TRecordingFactory dest;
        const TProcessorRun r = RunProcessor({"session=" + dir.File("without.ldr")}, &dest, dir.File("c.log"));
        EXPECT_TRUE(dest.calls.empty());
        EXPECT_EQ(r.exitCode, kExitCannotStart);
        // The session is checked before the logon, which therefore never starts.
        EXPECT_NE(r.log.find("[error]\tsession file " + dir.File("without.ldr") + " has no [TargetDB] section;"),
                  std::string::npos)
            << r.log;
    }
    {
        TRecordingFactory dest;
        dest.failWith = "Can not via cmd login database /nope. Path /nope not exists.";
        const TProcessorRun r = RunProcessor({"dbf_database=/nope", "session=" + dir.File("with.ldr")}, &dest, dir.File("d.log"));
        EXPECT_EQ(r.exitCode, kExitCannotStart);
        EXPECT_NE(r.log.find("[error]\tCan not via cmd login database /nope. Path /nope not exists.\r\n"),
                  std::string::npos);
        EXPECT_EQ(r.log.find(dir.File("with.ldr")), std::string::npos);  // the session never ran
    }
}

TEST(CommandLine, SqlScriptsRunOnTheDestination) {
    TTempDir dir;
    // A UTF-16 LE script with a byte-order mark.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("Z\0A\0P\0 \0\xE9\0;\0", 12);
    WriteFile(dir.File("s.sql"), utf16);
    {
        TRecordingFactory dest;
        const TProcessorRun r = RunProcessor({"dbf_database=/d", "dest_sql=" + dir.File("s.sql")}, &dest, dir.File("a.log"));
        EXPECT_EQ(r.exitCode, kExitSuccess);
        ASSERT_EQ(dest.calls.size(), 2u);
        EXPECT_EQ(dest.calls[1], "sql:ZAP \xC3\xA9;");
        const std::vector<std::string> lines = SplitLines(r.log);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find("[info]\tstart execute sql."), std::string::npos);
        EXPECT_NE(lines[2].find("[info]\tend execute sql."), std::string::npos);
    }
    {
        TRecordingFactory dest;
        dest.sqlFailWith = "no such table: T";
        const TProcessorRun r = RunProcessor({"dbf_database=/d", "sql=" + dir.File("s.sql")}, &dest, dir.File("b.log"));
        EXPECT_EQ(r.exitCode, kExitCannotStart);
        EXPECT_NE(r.log.find("[error]\texception: no such table: T\r\n"), std::string::npos);
    }
    {  // this program has no source database
        TRecordingFactory dest;
        const TProcessorRun r = RunProcessor({"dbf_database=/d", "source_sql=" + dir.File("s.sql")}, &dest, dir.File("c.log"));
        EXPECT_EQ(r.exitCode, kExitCannotStart);
        EXPECT_NE(r.log.find("[error]\tcan not execute sql file, check your parameter sql/source_sql/dest_sql.\r\n"),
                  std::string::npos);
    }
}

// The built program, run as cron or a script would run it.
TEST(CommandLineProgram, HelpAndVersion) {
    for (const char* flag : {"--help", "-h"}) {
        const auto r = RunDalvera({flag});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("session=FILE"), std::string::npos);
        EXPECT_NE(r.out.find("Exit codes"), std::string::npos);
    }
    const auto v = RunDalvera({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex(R"(Dalvera \d+\.\d+\.\d+\n)"))) << v.out;
}

TEST(CommandLineProgram, SessionAndWorkspaceFilesThatCannotRun) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string log = dir.File("r.log");
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();

    auto r = RunDalvera({"session=/nonexistent.ldr", "logfile=" + log}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(std::regex_match(ReadFile(log), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[error\]\tsession file: /nonexistent\.ldr not exists\.\r\n)")))
        << ReadFile(log);
    EXPECT_EQ(r.err, "");  // the log file is the report

    WriteFile(dir.File("a.LDR"), "[Main]\r\n");
    r = RunDalvera({"SESSION=" + dir.File("a.LDR"), "logfile=" + log}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(ReadFile(log).find("[error]\tinvalid session file: " + dir.File("a.LDR") +
                                 " (the extension must be .ldr in lower case)\r\n"),
              std::string::npos);

    // A workspace names no session to log on from: the logon comes from the command line.
    const std::vector<std::string> logon = {"dbf_database=" + dir.Path(), "dbf_format=dfVisualFoxPro"};
    r = RunDalvera({"workspace=" + dir.File("none.txt")}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dalvera: Can not logon Target DB: a workspace run needs dbf_database=FOLDER and "
                     "dbf_format=NAME, or session=FILE whose [TargetDB] section supplies the logon.\n");

    // Without a log file a failure still leaves one line on standard error.
    r = RunDalvera({"workspace=" + dir.File("none.txt"), logon[0], logon[1]}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dalvera: workspace file: " + dir.File("none.txt") + " not exists.\n");

    // One entry that cannot run does not stop the next; the run then reports failure.
    WriteFile(dir.File("bad.ldr"), "[Load]\r\nSourceFile=x.csv\r\nDestFields=A#c##\r\n");
    WriteFile(dir.File("list.txt"), dir.File("gone.ldr") + "\n\n" + dir.File("a.LDR") + "\n" + dir.File("bad.ldr") + "\n");
    r = RunDalvera({"workspace=" + dir.File("list.txt"), "logfile=" + dir.File("w.log"), logon[0], logon[1]}, {env});
    EXPECT_EQ(r.exitCode, 1);
    const std::string w = ReadFile(dir.File("w.log"));
    EXPECT_NE(w.find("[info]\t" + dir.File("list.txt") + "\r\n"), std::string::npos);
    EXPECT_NE(w.find("[error]\tsession file: " + dir.File("gone.ldr") + " not exists.\r\n"), std::string::npos);
    EXPECT_NE(w.find("[error]\tinvalid session file: " + dir.File("a.LDR") + " (the extension"), std::string::npos);
    EXPECT_NE(w.find("[error]\tsession file " + dir.File("bad.ldr") + ", [Load] DestTable: missing or empty;"),
              std::string::npos);
    EXPECT_EQ(SplitLines(w).size(), 6u) << w;  // the blank line names no session
}

TEST(CommandLineProgram, NothingToDoAndUnwritableLogs) {
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    // A bare argument selects the unattended run, which finds no logon.
    auto r = RunDalvera({"orders.csv"}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dalvera: warning: argument orders.csv is not name=value, ignored\n"
                     "dalvera: Can not logon Target DB, no cmd params, no ini values. Give dbf_database=FOLDER and "
                     "dbf_format=NAME, or session=FILE with a [TargetDB] section.\n");

    // With a logon and no action there is nothing to do.
    TTempDir folder;
    r = RunDalvera({"dbf_database=" + folder.Path(), "dbf_format=dfFoxPro2"}, {env});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // A command-line logon without a format cannot apply its options.
    r = RunDalvera({"dbf_database=" + folder.Path()}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dalvera: Can not via cmd login database " + folder.Path() +
                         ". dbf_format is missing; name the DBF dialect: dfAuto, dfdBaseIII, dfdBaseIV, dfdBaseV, "
                         "dfdBaseVII, dfFoxPro2, dfVisualFoxPro, dfHiPerSix, dfCodebase or dfClipper.\n");
    r = RunDalvera({"dbf_database=" + folder.File("missing"), "dbf_format=dfFoxPro2"}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dalvera: Can not via cmd login database " + folder.File("missing") + ". \"" + folder.File("missing") +
                         "\" is not a valid path\n");

    // A log that cannot be written is named with the system's reason; the run goes on without
    // it, so its failure is reported on standard error as for a run without a log file.
    r = RunDalvera({"session=/nonexistent.ldr", "logfile=/nonexistent-dir/r.log"}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dalvera: warning: cannot write the log file /nonexistent-dir/r.log: No such file or directory; "
                     "the run goes on without a log file\n"
                     "dalvera: session file: /nonexistent.ldr not exists.\n");
}

// Without a display the window cannot open: one line that shows the unattended form, exit 2,
// whether the display variables are missing or name a display nobody serves.
TEST(CommandLineProgram, WithoutADisplay) {
    TScopedConfigHome home;
    const std::string config = "XDG_CONFIG_HOME=" + home.Path();
    const std::vector<std::vector<std::string>> environments = {
        {config, "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
        {config, "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"},
        {config, "DISPLAY=:97", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},  // no X server serves display 97
    };
    for (const auto& env : environments) {
        const auto r = RunDalvera({}, env);
        EXPECT_EQ(r.exitCode, 2) << env[1] << "\n" << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(SplitLines(r.err).size(), 1u) << env[1] << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("dalvera: no display to open the window on", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("dalvera session=FILE logfile=FILE"), std::string::npos);
        EXPECT_NE(r.err.find("dalvera --help"), std::string::npos);
    }
}
