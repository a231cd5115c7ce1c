// The record conversion loop: moves the rows of one prepared item from its reader to its writer,
// record by record and column by column; counts what was converted and what failed; stops at the
// error budget; routes rejected rows to the bad file; reports through the status notifications.
//
// Error kinds: a failure of the reader's FilteredValue or Next is a read error, of the writer's
// SetValue a value error, of Write or FlushBatch a write error. Each failed row counts once
// (a failed batch counts its failed rows) and the record is left unwritten; a row whose values
// cannot be read, and value and write errors, put the source row into the bad file.
//
// Counts: converted is the rows handed to the writer less those it reported as not stored, so
// after the final flush it is what the table gained. A batch writer stores rows some time after
// they were read; the loop keeps the source text of each row handed over until its batch has run,
// so that a row the batch rejects still goes to the bad file as its source row.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "session/UConvertStatus.h"

namespace dalvera {

class TConvertItem;
class TDataReader;
class TDataWriter;
class TBadFileCreator;

class TIterativeConverter {
public:
    virtual ~TIterativeConverter() = default;

    TConvertStatus& Status() { return FStatus; }
    // Init, then unless SkipWork: StartConvert, the loop, EndConvert; Finish always. An
    // exception goes on to the caller after Finish.
    bool Execute();
    // Ends the loop before the next record; safe to call from another thread than the loop's.
    void Stop() { FStopped = true; }
    bool IsStopped() const { return FStopped.load(); }
    // A new run: not stopped. (Not done per item, so that a stop asked for while an item is
    // still being prepared is not lost.)
    void ResetStop() { FStopped = false; }
    // The loop step that was running ("HasNext", "ConvertOneRecord", "DoAfterConvertSome", "Next").
    const std::string& StepName() const { return FStepName; }
    long long Completed() const { return FCompleted; }
    // Called after every record: the window processes its pending events here.
    void SetEventPump(std::function<void()> pump) { FEventPump = std::move(pump); }

protected:
    virtual void Init() = 0;
    virtual void StartConvert() = 0;
    virtual void AfterLoop() {}
    virtual void EndConvert() = 0;
    virtual void Finish() = 0;
    virtual bool SkipWork() { return false; }
    virtual bool HasNext() = 0;
    virtual void Next() = 0;
    virtual void ConvertOneRecord() = 0;
    virtual bool IsStreaming() const { return FStatus.Total == -1; }
    virtual void CalcTotalRows() = 0;
    virtual long long CurrentIndex() const = 0;

    bool ShouldStop();
    // The rows converted so far: CurrentIndex - errors (one less after the loop), never below 0.
    virtual long long ConvertedRows(bool afterLoop) const;
    // converted := ConvertedRows; OnProgress.
    void Progress(bool afterLoop);
    // Status error text := context + CR LF + message; OnError; the message reaches the error log
    // for the first 5 errors of the item only.
    void ErrorWithContext(const std::string& context, const std::string& message);
    // An error of the item as a whole, raised before the first record or after the last:
    // status error text := "Before the first record, " or "After the last record, " + message;
    // OnError; logged. (It names no record: none of them is the cause.)
    void RecordError(const std::string& message, bool afterRecords);

    TConvertStatus FStatus;
    long long FErrorBudget = 50;  // 0 or less: unlimited
    std::atomic<bool> FStopped{false};
    int FLoggedErrors = 0;
    // A write met a file's size limit: the rows that follow go to the bad file unwritten, and the
    // error budget no longer stops the loop (they are one failure, reported once).
    bool FFull = false;
    std::string FStepName;
    long long FCompleted = 0;

private:
    void Loop();
    std::function<void()> FEventPump;
};

class TGridDataConverter : public TIterativeConverter {
public:
    // The item the executor points the converter at; not owned.
    void SetItem(TConvertItem* item) { FItem = item; }

protected:
    void Init() override;
    void StartConvert() override;
    void AfterLoop() override;
    void EndConvert() override;
    void Finish() override;
    bool SkipWork() override;
    bool HasNext() override;
    void Next() override;
    void ConvertOneRecord() override;
    bool IsStreaming() const override;
    void CalcTotalRows() override;
    long long CurrentIndex() const override;
    // The rows handed to the writer less the rows it did not store.
    long long ConvertedRows(bool afterLoop) const override;

private:
    void ReadError(const std::string& message);
    void ValueError(int column, const std::string& value, const std::string& message);
    void WriteError(const std::string& message);
    // After a write error: when it was a file size limit, reports it once for the item.
    void NoteSizeLimit(const std::string& message);
    // "column " + the source column (from 1) + " [" + field name + "]" for column (from 0) of the
    // reader.
    std::string ColumnDesc(int column) const;
    // Keeps the current row's bad-file text until the batch it joins has run.
    void KeepBatchRow();
    // Forgets the kept rows once the writer has run them all.
    void ForgetExecutedRows();

    TConvertItem* FItem = nullptr;
    TDataReader* FReader = nullptr;
    TDataWriter* FWriter = nullptr;
    TBadFileCreator* FBadFile = nullptr;
    int FColumnCount = 0;
    std::string FValue;  // a value the reader does not hold itself, its storage reused
    bool FBatch = false;      // the writer stores rows in batches
    long long FHanded = 0;    // rows handed to the writer's Write in this item
    long long FNotStored = 0; // of those, rows the writer reported as not stored
    // The bad-file texts of the rows handed over since the writer's last batch execution: the
    // first FBatchRowCount entries, their storage reused from batch to batch.
    std::vector<std::string> FBatchRows;
    std::size_t FBatchRowCount = 0;
    TWriteCounts FCountsAtStart;  // the writer's counts when the item started
};

}  // namespace dalvera
