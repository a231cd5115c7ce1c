#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/UFileLock.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::ReadFile;
using dalvera::test::TTempDir;

namespace {

class TRecordingAppender : public TLogAppender {
public:
    void Append(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

const std::regex kLine(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] .*)");

}  // namespace

TEST(Log, ThresholdsAndOrderOfAppenders) {
    TLogger& logger = TLog::GetLogger("log-test-thresholds");
    EXPECT_EQ(&logger, &TLog::GetLogger("LOG-TEST-Thresholds"));  // names ignore case
    TRecordingAppender errors, all;
    errors.SetLevel(TLogLevel::Error);
    TScopedAppender a(logger, errors), b(logger, all);
    logger.Debug("d");
    logger.Info("i");
    logger.Error("e");
    EXPECT_EQ(errors.lines, (std::vector<std::string>{"[error]\te"}));
    EXPECT_EQ(all.lines, (std::vector<std::string>{"[debug]\td", "[info]\ti", "[error]\te"}));
}

TEST(Log, FileAppenderWritesOneLineFormatAndAppendsAcrossUses) {
    TTempDir dir;
    const std::string file = dir.File("run.log");
    TLogger& logger = TLog::GetLogger("log-test-file");
    {
        TFileLogAppender appender(file);
        appender.SetLevel(TLogLevel::Info);
        TScopedAppender scoped(logger, appender);
        logger.Debug("hidden");
        logger.Info("first");
    }
    AppendLineToFile(file, "outputer line");
    TFileLogAppender silent("");  // an empty name swallows every line
    silent.Append("nowhere");

    const std::string text = ReadFile(file);
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(text.size(), lines[0].size() + lines[1].size() + 4);  // each line ends in CR LF
    EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], kLine)) << lines[1];
    EXPECT_EQ(lines[0].substr(26), "[info]\tfirst");
    EXPECT_EQ(lines[1].substr(26), "outputer line");
}

TEST(Log, UnwritableFileNeverStopsTheCaller) {
    EXPECT_THROW(AppendLineToFile("/nonexistent-dir/x.log", "t"), EInOutError);
    EXPECT_FALSE(AppendLineToFileReporting("/nonexistent-dir/x.log", "t"));
    TFileLogAppender appender("/nonexistent-dir/x.log");
    EXPECT_NO_THROW(appender.Append("t"));
}

// A log file that this process holds locked as data (an open table holds such a lock) is not
// written, and the append does not wait for a lock that would never go.
TEST(Log, NeverWaitsForALockThisProcessHolds) {
    TTempDir dir;
    const std::string file = dir.File("T.DBF");
    dalvera::test::WriteFile(file, "table bytes");
    TUniqueFd table(::open(file.c_str(), O_RDWR));
    TFileLock open(table.Get(), TLockKind::Shared, false, 0x7FFFFFFF00000000LL, 1);
    ASSERT_TRUE(open.Locked());
    EXPECT_EXIT(
        {
            ::alarm(10);  // a wait that never ends ends the child
            try {
                AppendLineToFile(file, "a log line");
            } catch (const EInOutError&) {
                std::_Exit(ReadFile(file) == "table bytes" ? 0 : 2);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Log, MemoryLogTrimsOnThe1001stAppendToExactlyItsCapacity) {
    TMemoryLogAppender log(1024);
    for (int i = 0; i < 1000; ++i) log.Append("line " + std::to_string(i));
    EXPECT_GT(log.Text().size(), 1024u);  // not cut before
    EXPECT_EQ(log.Lines().size(), 1000u);
    log.Append("line 1000");
    const std::string text = log.Text();
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(0, 6), "......");
    EXPECT_NE(text.find("\tline 1000"), std::string::npos);
    EXPECT_EQ(log.Lines().back().substr(log.Lines().back().size() - 9), "line 1000");

    TMemoryLogAppender unbounded;
    for (int i = 0; i < 2000; ++i) unbounded.Append("x");
    EXPECT_EQ(unbounded.Lines().size(), 2000u);
}

TEST(Log, ExceptionStatCollectsErrorsOnlyWhileStarted) {
    TExceptionStat::Start();
    std::string shown;
    TExceptionStat::SetErrorWindow([&](const std::string& m, const std::string&) { shown = m; });
    TLog::GetLogger().Info("not an error");
    EXPECT_FALSE(TExceptionStat::HasText());
    TLog::GetLogger().Error("boom");
    EXPECT_TRUE(TExceptionStat::HasText());
    TExceptionStat::ReportIfAny("Convert Has Exception.");
    EXPECT_EQ(shown, "Convert Has Exception.");
    EXPECT_FALSE(TExceptionStat::HasText());
    TExceptionStat::Stop();
    TExceptionStat::SetErrorWindow(nullptr);
    TLog::GetLogger().Error("after stop");
    EXPECT_FALSE(TExceptionStat::HasText());
}

// Two processes appending to one file lose and tear no line.
TEST(Log, ConcurrentProcessesNeverTearLines) {
    TTempDir dir;
    const std::string file = dir.File("shared.log");
    const int kLines = 10000;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string text = "process " + std::to_string(p) + " " + std::string(100, static_cast<char>('a' + p));
            for (int i = 0; i < kLines; ++i) AppendLineToFile(file, text + " " + std::to_string(i));
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ReadFile(file);
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] process ([01]) (a{100}|b{100}) (\d+))");
    int next[2] = {0, 0};
    size_t start = 0, count = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++count) {
        std::smatch m;
        const std::string one = text.substr(start, end - start);
        ASSERT_TRUE(std::regex_match(one, m, line)) << one;
        const int p = std::stoi(m[1]);
        EXPECT_EQ(m[2].str()[0], 'a' + p);
        EXPECT_EQ(std::stoi(m[3]), next[p]++);  // each process's lines in its order
    }
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(count, 2u * kLines);
}
