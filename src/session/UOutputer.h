// Outputers turn the executor's lines and the converter's status notifications into what the
// user sees: lines in the run's log file (command line), or window controls (window mode, which
// implements these interfaces outside the core).
#pragma once

#include <string>

#include "session/UConvertStatus.h"
#include "session/UItemStatus.h"

namespace dalvera {

class TOutputer {
public:
    virtual ~TOutputer() = default;
    const std::string& LogFile() const { return FLogFile; }
    void SetLogFile(const std::string& logFile) { FLogFile = logFile; }

    virtual void Bind() = 0;
    virtual void Clear() {}
    // Appends the line, with a timestamp and no level, to the log file when one is set. A log
    // that cannot be written is reported once on standard error and never stops the run.
    virtual void WriteLine(const std::string& text);

protected:
    std::string FLogFile;
};

class TConvertOutputer : public TOutputer {
public:
    void SetStatus(TConvertStatus* status) { FStatus = status; }
    TConvertStatus* Status() const { return FStatus; }
    // Connects the status notifications to DoError, DoMessage, DoStart, DoEnd, DoProgress.
    void Bind() override;

protected:
    virtual void DoError() = 0;
    virtual void DoMessage() = 0;
    virtual void DoStart() = 0;
    virtual void DoEnd() = 0;
    virtual void DoProgress() = 0;

    TConvertStatus* FStatus = nullptr;  // not owned
};

// The command line's outputer: errors, messages and each item's end line go to the log file.
// With terminal progress on, one line per item on standard error shows rows done of the total,
// the percentage, rows per second and the elapsed time, updated at most five times a second.
class TLogConvertOutputer : public TConvertOutputer {
public:
    // converted + " records" + "    Elapsed: " + hh:mm:ss.zzz [+ ".  " + errors + " rows can not convert."]
    static std::string EndLine(const TConvertStatus& status, std::uint64_t elapsed);
    // The line after the end line for a load that can find no record for a row: "Update":
    // updated + " rows updated, " + unmatched + " rows matched no record."; "Upsert": inserted +
    // " rows inserted, " + updated + " rows updated."; empty for other loads.
    static std::string CountsLine(const TConvertStatus& status);
    // The progress line for the state of the status after elapsed milliseconds.
    static std::string ProgressLine(const TConvertStatus& status, std::uint64_t elapsed);
    void SetTerminalProgress(bool on) { FTerminalProgress = on; }

protected:
    void DoError() override { WriteLine(FStatus->ErrorText); }
    void DoMessage() override { WriteLine(FStatus->MessageText); }
    void DoStart() override;
    void DoProgress() override;
    void DoEnd() override;

private:
    void ShowProgress(bool last);
    bool FTerminalProgress = false;
    std::uint64_t FLastShown = 0;
};

// Hides the progress controls of a window behind a small interface.
class TProgressMonitor {
public:
    virtual ~TProgressMonitor() = default;
    virtual void SetMax(long long total) = 0;
    virtual void Progress(long long n) = 0;
    virtual void Done(long long n) = 0;
    virtual void Reset() = 0;
    virtual void SetErrorText(const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

// A monitor that shows nothing (downloads without a window).
class TMockProgressMonitor : public TProgressMonitor {
public:
    void SetMax(long long) override {}
    void Progress(long long) override {}
    void Done(long long) override {}
    void Reset() override {}
    void SetErrorText(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
};

// Follows the items of a session with several items.
class TBatchOutputer {
public:
    virtual ~TBatchOutputer() = default;
    virtual void SetSourceName(const std::string& name) = 0;
    // How the current item ended; shown as ItemStatusText(status).
    virtual void SetStatus(TItemStatus status) = 0;
    virtual void SetConverted(long long count) = 0;
    virtual void SetDestName(const std::string& name) = 0;
    virtual void Start() = 0;
    virtual void SetItemCount(int count) = 0;
    virtual void Finish(long long totalRecords) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace dalvera
