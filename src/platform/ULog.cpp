#include "platform/ULog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/UFileLock.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

const char* LogLevelPrefix(TLogLevel level) {
    switch (level) {
        case TLogLevel::Debug: return "[debug]\t";
        case TLogLevel::Info: return "[info]\t";
        case TLogLevel::Warn: return "[warn]\t";
        case TLogLevel::Error: return "[error]\t";
        case TLogLevel::Fatal: return "[fatal]\t";
    }
    return "";
}

std::string LogTimestamp() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

namespace {

std::mutex& LogFileMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

void AppendLineToFile(const std::string& fileName, const std::string& text) {
    if (fileName.empty()) return;
    std::string line;
    line.reserve(text.size() + 32);
    line += '[';
    line += LogTimestamp();
    line += "] ";
    line += text;
    line += "\r\n";

    std::lock_guard<std::mutex> guard(LogFileMutex());
    TUniqueFd fd(::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.Valid())
        throw EInOutError("Cannot open log file \"" + fileName + "\". " + SystemErrorText(errno));
    // Other processes appending to the same file wait here; with O_APPEND and one write per
    // line, the lock only matters where appends are not atomic (network file systems).
    TFileLock lock(fd.Get(), TLockKind::Exclusive, true);
    if (lock.Error() == EDEADLK)
        throw EInOutError("Cannot write log file \"" + fileName +
                          "\": this program has the file open, as a table or another data file, and may hold its lock.");
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.Get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot write log file \"" + fileName + "\". " + SystemErrorText(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

bool AppendLineToFileReporting(const std::string& fileName, const std::string& text) {
    static std::atomic<bool> reported{false};
    try {
        AppendLineToFile(fileName, text);
        return true;
    } catch (const std::exception& e) {
        if (!reported.exchange(true)) std::fprintf(stderr, "dalvera: %s\n", e.what());
        return false;
    }
}

void TFileLogAppender::Append(const std::string& text) {
    AppendLineToFileReporting(FFileName, text);
}

void TMemoryLogAppender::Append(const std::string& text) {
    FLines.push_back(LogTimestamp() + "\t" + text);
    if (FCapacity == 0) return;
    if (FAppendCounter > 999) {
        FAppendCounter = 0;
        TrimToCapacity();
    } else {
        ++FAppendCounter;
    }
}

std::string TMemoryLogAppender::Text() const { return JoinText(FLines, "\r\n"); }

void TMemoryLogAppender::Clear() {
    FLines.clear();
    FAppendCounter = 0;
}

void TMemoryLogAppender::TrimToCapacity() {
    const std::string text = Text();
    if (text.size() <= FCapacity) return;
    const std::string kept = "......" + text.substr(text.size() - (FCapacity - 6));
    // Split again only at the CR LF pairs that join lines, so that joining gives the same text.
    FLines.clear();
    size_t start = 0;
    for (size_t pos; (pos = kept.find("\r\n", start)) != std::string::npos; start = pos + 2)
        FLines.push_back(kept.substr(start, pos - start));
    FLines.push_back(kept.substr(start));
}

void TLogger::AddAppender(TLogAppender* appender) {
    if (appender != nullptr) FAppenders.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender* appender) {
    for (auto it = FAppenders.begin(); it != FAppenders.end(); ++it) {
        if (*it == appender) {
            FAppenders.erase(it);
            return;
        }
    }
}

void TLogger::Log(TLogLevel level, const std::string& text) {
    for (TLogAppender* appender : FAppenders) {
        if (level >= appender->Level()) appender->Append(LogLevelPrefix(level) + text);
    }
}

TLogger& TLog::GetLogger(const std::string& name) {
    static std::mutex lock;
    // Loggers live until the process ends; references handed out stay valid.
    static auto* loggers = new std::map<std::string, std::unique_ptr<TLogger>, TCaseInsensitiveLess>();
    std::lock_guard<std::mutex> guard(lock);
    auto it = loggers->find(name);
    if (it == loggers->end()) it = loggers->emplace(name, std::make_unique<TLogger>(name)).first;
    return *it->second;
}

TDebugHelper::TDebugHelper() {
    FLog.SetLevel(TLogLevel::Debug);
    TLog::GetLogger().AddAppender(&FLog);
}

TDebugHelper& TDebugHelper::Instance() {
    // Never destroyed: the global logger keeps pointing at its appender until the process ends.
    static TDebugHelper* helper = new TDebugHelper();
    return *helper;
}

void TDebugHelper::Clear() {
    FLog.Clear();
    FDescribedFiles.clear();
}

void TDebugHelper::AddDescribedFile(const std::string& fileName) { FDescribedFiles.insert(fileName); }

bool TDebugHelper::IsDescribedFile(const std::string& fileName) const {
    return FDescribedFiles.count(fileName) != 0;
}

namespace {

struct TExceptionStatState {
    std::unique_ptr<TMemoryLogAppender> log;
    TExceptionStat::TErrorWindow window;
};

TExceptionStatState& ExceptionStat() {
    static TExceptionStatState state;
    return state;
}

}  // namespace

void TExceptionStat::Start() {
    TExceptionStatState& s = ExceptionStat();
    if (s.log) return;
    s.log = std::make_unique<TMemoryLogAppender>(1024);
    s.log->SetLevel(TLogLevel::Error);
    TLog::GetLogger().AddAppender(s.log.get());
}

void TExceptionStat::Stop() {
    TExceptionStatState& s = ExceptionStat();
    if (!s.log) return;
    TLog::GetLogger().RemoveAppender(s.log.get());
    s.log.reset();
}

bool TExceptionStat::HasText() {
    const TExceptionStatState& s = ExceptionStat();
    return s.log && !s.log->Text().empty();
}

void TExceptionStat::Clear() {
    if (TExceptionStatState& s = ExceptionStat(); s.log) s.log->Clear();
}

std::string TExceptionStat::Text() {
    const TExceptionStatState& s = ExceptionStat();
    return s.log ? s.log->Text() : std::string();
}

void TExceptionStat::ReportIfAny(const std::string& message) {
    if (!HasText()) return;
    TExceptionStatState& s = ExceptionStat();
    if (s.window) s.window(message, s.log->Text());
    Clear();
}

void TExceptionStat::SetErrorWindow(TErrorWindow window) { ExceptionStat().window = std::move(window); }

}  // namespace dalvera
