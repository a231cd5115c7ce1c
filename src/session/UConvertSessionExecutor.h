// Runs a whole session: configures and converts its items one after the other, keeps each
// item's status (TItemStatus), writes the run's lines to the outputer and
// ends with a summary. No failure of one item stops the next.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "session/UGridDataConverter.h"
#include "session/UItemStatus.h"
#include "session/UOutputer.h"

namespace dalvera {

class TDestOptions;

class TConvertSession;

class TConvertSessionExecutor {
public:
    struct TItemResult {
        std::string Name;
        TItemStatus Status = TItemStatus::Failed;
        long long Converted = 0;
        long long Rejected = 0;  // rows that went to the bad file or could not be stored
        std::string BadFile;     // the bad file, when rows went to it
        std::string Reason;      // why a failed item failed
        // source + ": " + status + ", N rows stored, M rows rejected" [+ ", bad file " + file]
        // [+ ": " + reason], for the summary of a run without a log file.
        std::string SummaryLine() const;
    };

    void SetSession(TConvertSession* session);
    void SetOutputer(TConvertOutputer* outputer) { FOutputer = outputer; }
    void SetBatchOutputer(TBatchOutputer* outputer) { FBatchOutputer = outputer; }
    void SetCommandLine(bool commandLine) { FCommandLine = commandLine; }

    // True when the item loop ran to its end; item failures are reported, not raised. Nothing
    // runs when an output of the session is one of its data files (CheckSessionOutputFiles).
    bool Execute();
    // Ends the run before the next record; no further item starts. Writes "Stopped".
    void Stop();
    // The same without writing, safe from another thread than the run's (the window's Stop);
    // the caller reports the stop once the run has ended.
    void RequestStop();

    const std::vector<TItemResult>& Results() const { return FResults; }
    long long TotalRecords() const { return FTotal; }
    // Every item ended TItemStatus::Success (true for a run without items).
    bool AllSucceeded() const;
    TGridDataConverter& Converter() { return FConverter; }
    TConvertSession* Session() const { return FSession; }

private:
    // CheckSessionOutputFiles against the outputer's log file; a refused log file is dropped
    // from the outputer before the refusal is reported.
    void CheckOutputs();
    void ConvertItems();
    void Write(const std::string& line);
    void ReportItemException(const std::string& context, const std::exception& e);
    void HandToBatchOutputer(TItemStatus status);
    // After the destination's work is finished (for a many-to-one run, after its last item): the
    // destination's notes (pack after Replace, room, size) go to the output and the log; a failure
    // there is reported and leaves the items' status alone.
    void AfterDestItem(TDestOptions& dest, bool succeeded);
    void DumpTemplate();

    TConvertSession* FSession = nullptr;          // not owned
    TConvertOutputer* FOutputer = nullptr;        // not owned
    TBatchOutputer* FBatchOutputer = nullptr;     // not owned
    bool FCommandLine = false;
    TGridDataConverter FConverter;
    int FItemCount = 0;
    long long FTotal = 0;
    std::atomic<bool> FStopFlag{false};
    std::vector<TItemResult> FResults;
};

}  // namespace dalvera
