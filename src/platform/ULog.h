// Named loggers with ordered appenders, and the one routine that appends a line to a log file.
//
// Every log file of the program has one line format:
//   "[" + "yyyy-mm-dd hh:mm:ss:zzz" + "] " + text + CR LF
// A logger puts the level prefix ("[info]" + TAB, ...) in front of the text; outputers of a
// conversion run write their lines without one. Each line is written by one open-write-close
// under a process-wide lock and an advisory lock on the file, as a single write() to a file
// opened for appending, so lines from threads and from other processes never tear or interleave.
//
// Loggers do not own their appenders: whoever creates an appender frees it, after taking it off
// its logger. Loggers and memory appenders take no lock; they are used from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dalvera {

enum class TLogLevel : std::uint8_t { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

// "[debug]" + TAB, "[info]" + TAB, ...
const char* LogLevelPrefix(TLogLevel level);

// "yyyy-mm-dd hh:mm:ss:zzz" of the current local time.
std::string LogTimestamp();

// Appends "[" + timestamp + "] " + text + CR LF to the file, creating it when missing.
// An empty file name writes nothing. Raises EInOutError when the file cannot be written.
void AppendLineToFile(const std::string& fileName, const std::string& text);

// The same, but a failure never reaches the caller: the first failure of the process is
// reported once on standard error and later ones are dropped. Returns whether the line was
// written. A log that cannot be written must never stop a conversion.
bool AppendLineToFileReporting(const std::string& fileName, const std::string& text);

class TLogAppender {
public:
    virtual ~TLogAppender() = default;
    TLogLevel Level() const { return FLevel; }
    void SetLevel(TLogLevel level) { FLevel = level; }
    virtual void Append(const std::string& text) = 0;

private:
    TLogLevel FLevel = TLogLevel::Debug;
};

// Writes each message as one line of a file; an empty file name swallows every line.
class TFileLogAppender : public TLogAppender {
public:
    explicit TFileLogAppender(std::string fileName) : FFileName(std::move(fileName)) {}
    const std::string& FileName() const { return FFileName; }
    void Append(const std::string& text) override;

private:
    std::string FFileName;
};

// Keeps timestamped lines in memory, trimmed to about its capacity (0 = unbounded).
// Invariant: the lines never hold more than capacity characters plus what 1000 appends add
// since the last trim; a trim leaves exactly capacity characters, starting with "......".
class TMemoryLogAppender : public TLogAppender {
public:
    explicit TMemoryLogAppender(std::size_t capacity = 0) : FCapacity(capacity) {}
    void Append(const std::string& text) override;
    std::string Text() const;  // the lines joined by CR LF
    void Clear();
    const std::vector<std::string>& Lines() const { return FLines; }
    std::size_t Capacity() const { return FCapacity; }

private:
    void TrimToCapacity();

    std::vector<std::string> FLines;
    std::size_t FCapacity;
    int FAppendCounter = 0;
};

class TLogger {
public:
    explicit TLogger(std::string name) : FName(std::move(name)) {}
    const std::string& Name() const { return FName; }

    void AddAppender(TLogAppender* appender);
    void RemoveAppender(TLogAppender* appender);
    std::size_t AppenderCount() const { return FAppenders.size(); }

    // Hands prefix + text to every appender whose threshold is at most level, in the order in
    // which the appenders were added.
    void Log(TLogLevel level, const std::string& text);
    void Debug(const std::string& text) { Log(TLogLevel::Debug, text); }
    void Info(const std::string& text) { Log(TLogLevel::Info, text); }
    void Warn(const std::string& text) { Log(TLogLevel::Warn, text); }
    void Error(const std::string& text) { Log(TLogLevel::Error, text); }
    void Fatal(const std::string& text) { Log(TLogLevel::Fatal, text); }

private:
    std::string FName;
    std::vector<TLogAppender*> FAppenders;
};

// The process-wide registry of loggers. Names compare without regard to case.
class TLog {
public:
    static TLogger& GetLogger(const std::string& name);
    static TLogger& GetLogger() { return GetLogger("Global"); }
};

// Takes an appender off its logger when it goes out of scope, so that no logger ever holds a
// freed appender.
class TScopedAppender {
public:
    TScopedAppender(TLogger& logger, TLogAppender& appender) : FLogger(logger), FAppender(appender) {
        FLogger.AddAppender(&FAppender);
    }
    ~TScopedAppender() { FLogger.RemoveAppender(&FAppender); }
    TScopedAppender(const TScopedAppender&) = delete;
    TScopedAppender& operator=(const TScopedAppender&) = delete;

private:
    TLogger& FLogger;
    TLogAppender& FAppender;
};

// The debug memory log (level debug, 524288 characters, on "Global") that lives for the whole
// process, and the set of source files already described in it.
class TDebugHelper {
public:
    static TDebugHelper& Instance();  // created and attached on first use
    std::string Text() const { return FLog.Text(); }
    void Clear();
    void AddDescribedFile(const std::string& fileName);
    bool IsDescribedFile(const std::string& fileName) const;

private:
    TDebugHelper();
    TMemoryLogAppender FLog{524288};
    std::set<std::string> FDescribedFiles;
};

// The error memory log of the window run: level error, 1024 characters, on "Global".
class TExceptionStat {
public:
    using TErrorWindow = std::function<void(const std::string& message, const std::string& details)>;

    static void Start();
    static void Stop();
    static bool HasText();
    static void Clear();
    static std::string Text();
    // When the log holds text: shows the error window with the message and clears the log.
    static void ReportIfAny(const std::string& message);
    // The window mode installs the error window here; without one, ReportIfAny only clears.
    static void SetErrorWindow(TErrorWindow window);
};

}  // namespace dalvera
