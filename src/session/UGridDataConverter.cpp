/*
 * Runs the conversion of one item. TIterativeConverter::Execute drives Init, then StartConvert, a
 * loop of HasNext, ConvertOneRecord, Progress and Next, then AfterLoop and EndConvert, and always
 * Finish. TGridDataConverter fills these steps with the item's reader, writer and bad file. Each
 * record is read column by column, set on the writer and written. Read, value and write failures
 * count as errors, send the source row to the bad file and report through the status. For a batch
 * writer, the text of each row handed over is kept until its batch runs, so a row the batch
 * rejects can still reach the bad file.
 */
#include "session/UGridDataConverter.h"

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"

namespace dalvera {

namespace {

// What the rows of one item did: the writer's counts now less its counts when the item started
// (a writer shared by the items of a many-to-one run counts on across them).
TWriteCounts CountsSince(const TWriteCounts& start, TWriteCounts now) {
    // Example: started at Inserted 100, now 130, gives 30 for this item; Updated and Unmatched are
    // reduced the same way.
    now.Inserted -= start.Inserted;
    now.Updated -= start.Updated;
    now.Unmatched -= start.Unmatched;
    return now;
}

}  // namespace

// Finish runs on both paths, so the reader is closed and the bad file finished even when a step
// throws; the exception is then rethrown unchanged. True is returned whenever nothing throws,
// including when SkipWork skipped the loop.
bool TIterativeConverter::Execute() {
    try {
        Init();
        if (!SkipWork()) {
            StartConvert();
            Loop();
            EndConvert();
        }
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
    return true;
}

void TIterativeConverter::Loop() {
    // StepName exposes the step that was running, so a caller can tell where the loop was when
    // something went wrong.
    FCompleted = 0;
    FStepName = "HasNext";
    // ShouldStop is checked before each record only, so a Stop that arrives during a record takes
    // effect at the next iteration.
    while (HasNext() && !ShouldStop()) {
        FStepName = "ConvertOneRecord";
        ConvertOneRecord();
        FStepName = "DoAfterConvertSome";
        Progress(false);
        FStepName = "Next";
        Next();
        ++FCompleted;
    }
    // AfterLoop runs also after a stop or an exceeded error budget, so a batch writer still
    // flushes the rows already handed over.
    AfterLoop();
}

bool TIterativeConverter::ShouldStop() {
    if (FStopped) return true;
    // The budget stops the loop once errors exceed it, not when they reach it: with budget 50 the
    // loop stops after the 51st error. After a size limit (FFull) the budget is ignored, so the
    // remaining rows keep going to the bad file.
    if (FErrorBudget > 0 && FStatus.Errors > FErrorBudget && !FFull) {
        FStatus.MessageText = "Maxinum error count (" + std::to_string(FErrorBudget) + ") exceeded. ";
        TLog::GetLogger().Info(FStatus.MessageText);
        FStatus.FireMessage();
        return true;
    }
    // With a known total, the loop also stops once the current index passes it: Total 10 stops
    // when CurrentIndex reaches 11.
    return !IsStreaming() && FStatus.Total < CurrentIndex();
}

long long TIterativeConverter::ConvertedRows(bool afterLoop) const {
    // After the loop the index has moved one past the last row, hence the extra 1: index 101 with
    // 3 errors gives 97.
    const long long converted = CurrentIndex() - FStatus.Errors - (afterLoop ? 1 : 0);
    return converted < 0 ? 0 : converted;
}

void TIterativeConverter::Progress(bool afterLoop) {
    FStatus.Converted = ConvertedRows(afterLoop);
    FStatus.FireProgress();
    // The pump runs after every record, so the window can handle events such as a stop request
    // while the loop is running.
    if (FEventPump) FEventPump();
}

void TIterativeConverter::ErrorWithContext(const std::string& context, const std::string& message) {
    FStatus.ErrorText = context + "\r\n" + message;
    FStatus.FireError();
    // Every error fires OnError, but only the first 5 reach the log; StartConvert resets the count
    // for each item.
    if (FLoggedErrors < 5) {
        ++FLoggedErrors;
        TLog::GetLogger().Error(message);
    }
}

void TIterativeConverter::RecordError(const std::string& message, bool afterRecords) {
    FStatus.ErrorText = (afterRecords ? "After the last record, " : "Before the first record, ") + message;
    FStatus.FireError();
    // Always logged, and not counted as a row error.
    TLog::GetLogger().Error(message);
}

// Order matters: the reader is opened before DoAfterDataReaderOpen and before FieldCount is read,
// and the bad file is reset and started before any row can go into it.
void TGridDataConverter::Init() {
    TLogger& log = TLog::GetLogger();
    // Nothing of a previous item may be finished again if this one fails early.
    FReader = nullptr;
    FWriter = nullptr;
    FBadFile = nullptr;
    // A missing item throws after the pointers are cleared, so the Finish that Execute runs does
    // nothing.
    if (FItem == nullptr) throw EDalveraError("TGridDataConverter.Init, no item");
    log.Debug("TGridDataConverter.Init ConvertItem.Prepare");
    FItem->Prepare();
    log.Debug("TGridDataConverter.Init DataReader");
    FReader = FItem->Reader();
    log.Debug("TGridDataConverter.Init DataWriter");
    FWriter = FItem->Writer();
    log.Debug("TGridDataConverter.Init BadFileCreator");
    FBadFile = &FItem->BadFile;
    FErrorBudget = FItem->ErrorsToAllow();
    FStatus.SourceDesc = FReader->SourceDesc();
    FStatus.DestDesc = FWriter->WriterDesc();
    log.Debug("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1");
    log.Debug("TGridDataConverter.Init DataReader.Open");
    FReader->Open();
    log.Debug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
    FItem->DoAfterDataReaderOpen();
    log.Debug("TGridDataConverter.Init BadFileCreator.StartCreate");
    FBadFile->ResetRows();
    FBadFile->StartCreate();
    FColumnCount = FReader->FieldCount();
}

bool TGridDataConverter::SkipWork() {
    // With NotCreateEmptyExportFile on and a reader reporting 0 rows, Execute skips StartConvert,
    // the loop and EndConvert, so the writer's BeforeWork never runs.
    return FReader->TotalRows() == 0 && AppSettings().NotCreateEmptyExportFile;
}

void TGridDataConverter::CalcTotalRows() {
    FStatus.Total = FReader->TotalRows();
    TLog::GetLogger().Debug("CalcTotalRows: " + std::to_string(FStatus.Total));
}

void TGridDataConverter::StartConvert() {
    // Per-item counters start from zero for each item, even when the writer is shared across a
    // many-to-one run.
    FLoggedErrors = 0;
    FFull = false;
    FHanded = 0;
    FNotStored = 0;
    FBatchRowCount = 0;
    CalcTotalRows();
    FStatus.Start();
    TLogger& log = TLog::GetLogger();
    try {
        TDestOptions& dest = *FItem->Dest;
        // In a many-to-one run, only the first item to start calls BeforeWork on the shared
        // writer, and WorkStarted marks that it ran; otherwise every item calls it.
        if (!dest.InNTo1 || !dest.WorkStarted) {
            log.Debug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
            FWriter->BeforeWork();
            dest.WorkStarted = true;
        }
        FBatch = FWriter->IsBatch();
        // A snapshot of the writer's counts, so that EndConvert reports only this item's share.
        FCountsAtStart = FWriter->WriteCounts();
        log.Debug("TGridDataConverter.StartConvert DataReader.GotoIndex");
        // A non-streaming reader with rows is positioned on row 1; a streaming reader is left
        // where it is.
        if (!FReader->IsStreaming() && FReader->TotalRows() > 0) FReader->GotoIndex(1);
        log.Debug("TGridDataConverter.StartConvert Done");
    } catch (const std::exception& e) {
        // Reported as an error before the first record and rethrown, so the Finish in Execute
        // still runs.
        RecordError(e.what(), false);
        throw;
    }
}

bool TGridDataConverter::HasNext() { return FReader->NotEof(); }

void TGridDataConverter::Next() {
    try {
        FReader->Next();
    } catch (const std::exception& e) {
        // A failed Next counts as a read error and the loop goes on; HasNext decides whether it
        // ends.
        ReadError(e.what());
    }
}

bool TGridDataConverter::IsStreaming() const { return FReader->IsStreaming(); }

long long TGridDataConverter::CurrentIndex() const { return FReader->RowNo(); }

// afterLoop is ignored: FHanded and FNotStored count the rows directly instead of deriving them
// from the row index.
long long TGridDataConverter::ConvertedRows(bool) const { return FHanded - FNotStored; }

void TGridDataConverter::KeepBatchRow() {
    // The vector grows only when every slot is in use; otherwise a slot's string storage is
    // reused, so after a batch of 3 is forgotten, the next row reuses slot 0.
    if (FBatchRowCount == FBatchRows.size()) FBatchRows.emplace_back();
    std::string& text = FBatchRows[FBatchRowCount++];
    try {
        FBadFile->RowText(text);
    } catch (const std::exception& e) {
        // A row whose text cannot be taken keeps an empty text, so the slot indices still match
        // the writer's batch row numbers.
        text.clear();
        TLog::GetLogger().Debug(std::string("Write bad file error: ") + e.what());
    }
}

void TGridDataConverter::ForgetExecutedRows() {
    // The kept rows are dropped only once nothing is pending; while rows are pending, WriteError
    // looks up their texts by batch row index.
    if (FWriter->PendingRows() == 0) FBatchRowCount = 0;
}

void TGridDataConverter::ConvertOneRecord() {
    if (FFull) {
        // The table cannot take more rows: this one goes to the bad file as the source holds it.
        FStatus.Errors += 1;
        FBadFile->WriteRow();
        return;
    }
    // From here on, a return leaves the record unwritten: Write is never called for it and FHanded
    // does not count it.
    FWriter->NewRecord();
    for (int i = 0; i < FColumnCount; ++i) {
        const std::string* value = nullptr;
        try {
            // The returned reference may point into FValue, so it is used only within this
            // iteration.
            value = &FReader->FilteredValueRef(i, FValue);
        } catch (const std::exception& e) {
            TLog::GetLogger().Debug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
            FBadFile->WriteRow();  // the row is not lost: it goes to the bad file
            ReadError(e.what());
            return;
        }
        try {
            FWriter->SetValue(i, *value);
        } catch (const std::exception& e) {
            TLog::GetLogger().Debug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(i) + ")");
            // ValueError counts the error and writes the bad-file row; the remaining columns are
            // skipped.
            ValueError(i, *value, e.what());
            return;
        }
    }
    // The text is kept before Write, because Write may run the batch and report this very row as
    // failed.
    if (FBatch) KeepBatchRow();
    FWriter->SetSourceLine(FReader->SourceLine());
    // Counted before Write, so a failed Write's FNotStored increment is matched: 1 handed, 1 not
    // stored, 0 converted.
    ++FHanded;
    try {
        FWriter->Write();
    } catch (const std::exception& e) {
        TLogger& log = TLog::GetLogger();
        // Details are logged for the first 20 errors, a single marker at exactly 20, then nothing
        // more.
        if (FStatus.Errors < 20)
            log.Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write " + FReader->RowDesc() + ": " + e.what());
        else if (FStatus.Errors == 20)
            log.Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
        WriteError(e.what());
    }
    if (FBatch) ForgetExecutedRows();
}

void TGridDataConverter::ReadError(const std::string& message) {
    FStatus.Errors += 1;
    // The bad-file row is not written here; ConvertOneRecord writes it before calling this.
    ErrorWithContext("Read Data Error, at:" + FReader->RowDesc(), message);
}

void TGridDataConverter::ValueError(int column, const std::string& value, const std::string& message) {
    FStatus.Errors += 1;
    FBadFile->WriteRow();
    ErrorWithContext("Set Value Error, at" + FReader->RowDesc() + ", " + ColumnDesc(column) + ", Value: " + value, message);
}

std::string TGridDataConverter::ColumnDesc(int column) const {
    const int inSource = FReader->SourceColumn(column);
    const std::string name = "[" + FReader->FieldName(column) + "]";
    // Source column 3 with field Name gives "column 3 [Name]"; a column with no source position (0
    // or less) gives "column [Name]".
    return inSource > 0 ? "column " + std::to_string(inSource) + " " + name : "column " + name;
}

void TGridDataConverter::NoteSizeLimit(const std::string& message) {
    if (FFull) return;
    // For a batch, the writer's batch error text is checked together with the message; an empty
    // result means the error was not a size limit.
    const std::string limit = FileSizeLimitLine(FBatch ? FWriter->BatchErrorText() + message : message);
    if (limit.empty()) return;
    FFull = true;
    // The batch writer's line names the row ("At line 12, File ..."); the others' does not.
    const std::string at = StartsText("At ", limit) ? limit : "At" + FReader->RowDesc() + ", " + limit;
    FStatus.MessageText = at + ": that row and every row after it are not stored; they are in the bad file.";
    FStatus.FireMessage();
    TLog::GetLogger().Error(FStatus.MessageText);
}

void TGridDataConverter::WriteError(const std::string& message) {
    if (FBatch) {
        // One batch error can cover several rows: each failed row counts as an error and as not
        // stored, and each row whose index lies within the kept texts goes to the bad file.
        const int failed = FWriter->BatchErrorCount();
        FStatus.Errors += failed;
        FNotStored += failed;
        for (const int row : FWriter->BatchFailedRows())
            if (row >= 0 && static_cast<std::size_t>(row) < FBatchRowCount)
                FBadFile->WriteRowText(FBatchRows[static_cast<std::size_t>(row)]);
        NoteSizeLimit(message);
        if (FFull) return;  // reported once, above
        ErrorWithContext(FWriter->BatchErrorText(), message);
        return;
    }
    FStatus.Errors += 1;
    FNotStored += 1;
    FBadFile->WriteRow();
    NoteSizeLimit(message);
    if (FFull) return;  // reported once, above
    std::string context = "Write Data Error, at:" + FReader->RowDesc() + "\r\n";
    // The context lists every column's trimmed value and its length; a value that cannot be read
    // shows as empty, with length 0.
    for (int i = 0; i < FColumnCount; ++i) {
        std::string value;
        try {
            value = Trim(FReader->ColumnValue(i));
        } catch (const std::exception&) {
        }
        context += ColumnDesc(i) + "  Value: " + value + "  Length: " + std::to_string(value.size()) + "\r\n";
    }
    ErrorWithContext(context, message);
}

void TGridDataConverter::AfterLoop() {
    // Only a batch writer can still hold rows after the loop.
    if (!FBatch) return;
    try {
        // A failed flush goes through WriteError like a failed Write, so its rejected rows are
        // counted and written to the bad file from the kept texts.
        FWriter->FlushBatch();
    } catch (const std::exception& e) {
        WriteError(e.what());
    }
    FBatchRowCount = 0;
    // Also after a failed flush: its rejected rows leave the converted count.
    Progress(true);
}

void TGridDataConverter::EndConvert() {
    TLogger& log = TLog::GetLogger();
    try {
        // A many-to-one run finishes its shared destination once, after its last item
        // (the executor does that).
        const TDestOptions& dest = *FItem->Dest;
        if (!dest.InNTo1) {
            log.Debug("TGridDataConverter.EndConvert DataWriter.AfterWork");
            FWriter->AfterWork();
        }
        log.Debug("TGridDataConverter.EndConvert Done");
    } catch (const std::exception& e) {
        // Rows that were not finished (committed, flushed) did not reach the destination:
        // the item fails instead of reporting success.
        RecordError(e.what(), true);
        throw;
    }
    // Any row in the bad file is reported as an item-level error that names the file.
    if (FBadFile->HasRows) RecordError("Please see the Bad File: " + FBadFile->FileName + ".", true);
    if (!FStopped) FStatus.FixTotal();
    // Only this item's inserted, updated and unmatched counts, measured against the snapshot taken
    // in StartConvert.
    FStatus.Counts = CountsSince(FCountsAtStart, FWriter->WriteCounts());
    FStatus.End();
}

void TGridDataConverter::Finish() {
    // The null checks cover an Init that failed before these pointers were set.
    if (FBadFile != nullptr) FBadFile->Finish();
    if (FReader != nullptr) FReader->Close();
}

}  // namespace dalvera
