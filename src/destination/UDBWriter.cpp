/*
 * Runs one write work of the database writer. BeforeWork resets the row count and counts, checks
 * that there are fields, calls OnBeforeWork, empties the table for "Replace", calls BeforePrepare,
 * lets ChooseExecutorKind pick a kind, and then creates, wires and prepares the matching executor.
 * Between BeforeWork and AfterWork, NewRecord, SetValue, SetSourceLine and Write pass straight to
 * that executor, and Write numbers the rows from 0. AfterWork takes the executor out, keeps its
 * counts, finishes it and completes the destination's held-back writes. The batch reporting
 * methods read the live executor, or give empty results when there is none.
 */
#include "destination/UDBWriter.h"

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

// The creator gets the same structure, so the SQL texts it builds name the same table and fields
// as the writer.
void TDBWriter::SetTableStruct(TDBTableStruct* tableStruct) {
    FStruct = tableStruct;
    FCreator.SetStruct(tableStruct);
}

std::vector<std::string> TDBWriter::FieldNames() const {
    return FStruct != nullptr ? FStruct->FieldNames.Items() : std::vector<std::string>();
}

bool TDBWriter::NeedReadSourceSample() const { return FStruct != nullptr && FStruct->HasAutoDetectDateFormats(); }

void TDBWriter::ReadSourceSample(const TSampleRows& rows) {
    if (FStruct != nullptr) FStruct->ReadSourceSample(rows);
}

std::string TDBWriter::LoadType() const { return FStruct != nullptr ? FStruct->LoadType : std::string(); }

// The executor is dropped first because it keeps a pointer to the current query, which the next
// line replaces.
void TUniDBWriter::SetConnection(TUniConnection* connection) {
    FExecutor.reset();
    FQuery = connection != nullptr ? std::make_unique<TUniQuery>(*connection) : nullptr;
}

TUniQuery& TUniDBWriter::Query() {
    if (!FQuery) throw EDalveraError("The writer has no destination connection");
    return *FQuery;
}

TDBWriteExecutor& TUniDBWriter::Executor() const {
    if (!FExecutor) throw EDalveraError("The writer's work has not started");
    return *FExecutor;
}

void TUniDBWriter::BeforeWork() {
    FRowCount = 0;
    FFinishedCounts = TWriteCounts();
    if (FieldNames().empty()) throw EDalveraError("FieldNames is not init.");
    OnBeforeWork();
    TUniQuery& query = Query();
    // The load type is compared lower-cased, so "Replace", "REPLACE" and "replace" all empty the
    // table.
    if (LowerCase(LoadType()) == "replace") {
        // Truncate is tried first. If it throws, a delete of all rows is tried instead, and only
        // the delete's failure is raised, with its SQL text and the message.
        try {
            query.SetSQL(FCreator.TruncateSQL());
            query.Execute();
        } catch (const std::exception&) {
            query.SetSQL(FCreator.DeleteSQL());
            try {
                query.Execute();
            } catch (const std::exception& e) {
                throw EDalveraError(query.SQL() + "\r\n" + e.what());
            }
        }
    }
    BeforePrepare();
    // Any kind other than "batch_operate" or "simple_upsert", an empty one included, gets the
    // one-by-one executor.
    ChooseExecutorKind();
    if (FExecutorKind == "batch_operate")
        FExecutor = std::make_unique<TBatchOperateExecutor>();
    else if (FExecutorKind == "simple_upsert")
        FExecutor = std::make_unique<TSimpleUpsertExecutor>();
    else
        FExecutor = std::make_unique<TOneByOneExecutor>();
    // The executor gets the creator and the query before Prepare runs.
    FExecutor->SetCreator(&FCreator);
    FExecutor->SetQuery(&query);
    FExecutor->Prepare();
}

// The executor only still exists here when AfterWork never ran, because AfterWork moves it out.
// Errors are only logged, so that the destructor does not throw.
TUniDBWriter::~TUniDBWriter() {
    // The transaction stays as the work left it; the table locks its edits held are let go, so
    // other programs are not kept waiting for a load that has stopped.
    if (!FExecutor || !FQuery) return;
    try {
        if (FQuery->Connection().Connected()) FQuery->Connection().Session().FinishWrites();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error(std::string("TUniDBWriter: ") + e.what());
    }
}

void TUniDBWriter::AfterWork() {
    if (!FExecutor) return;
    // The executor is moved out before Finish, so even if Finish throws, no later AfterWork or
    // destructor deals with it again. Its counts are copied into FFinishedCounts first.
    std::unique_ptr<TDBWriteExecutor> executor = std::move(FExecutor);
    FFinishedCounts = executor->Counts();
    executor->Finish();
    // The destination's held-back writes (index keys of a DBF table) are done before the load
    // counts as finished.
    if (FQuery && FQuery->Connection().Connected()) FQuery->Connection().Session().FinishWrites();
    OnAfterWork();
}

void TUniDBWriter::NewRecord() { Executor().NewRecord(); }

void TUniDBWriter::SetValue(int i, const std::string& text) {
    Executor().SetValue(FRowCount, static_cast<size_t>(i), text);
}

void TUniDBWriter::SetSourceLine(int line) { Executor().SetSourceLine(line); }

void TUniDBWriter::Write() {
    // The row counts also when it fails, so that batch slots stay in step.
    const long long row = FRowCount++;
    Executor().Write(row);
}

// This is true for "batch_operate" and also for any other kind but these two, including the empty
// kind before the first BeforeWork.
bool TUniDBWriter::IsBatch() const { return FExecutorKind != "one_by_one" && FExecutorKind != "simple_upsert"; }

std::string TUniDBWriter::BatchBadData() const { return FExecutor ? FExecutor->FailedRowsText() : std::string(); }

std::string TUniDBWriter::BatchErrorText() const { return FExecutor ? FExecutor->ErrorListText() : std::string(); }

int TUniDBWriter::BatchErrorCount() const { return FExecutor ? FExecutor->BatchErrorCount() : 0; }

std::vector<int> TUniDBWriter::BatchFailedRows() const {
    return FExecutor ? FExecutor->FailedPositions() : std::vector<int>();
}

int TUniDBWriter::PendingRows() const { return FExecutor ? FExecutor->PendingCount() : 0; }

// The counts come from the live executor, or else from the last finished work. Kind is set again
// on each call from the load type, and "Append" and "Replace" give None.
TWriteCounts TUniDBWriter::WriteCounts() const {
    TWriteCounts counts = FExecutor ? FExecutor->Counts() : FFinishedCounts;
    const std::string loadType = LowerCase(LoadType());
    counts.Kind = loadType == "update"   ? TWriteCounts::TKind::Update
                  : loadType == "upsert" ? TWriteCounts::TKind::Upsert
                                         : TWriteCounts::TKind::None;
    return counts;
}

void TUniDBWriter::FlushBatch() {
    if (FExecutor) FExecutor->FlushBatch();
}

std::string TUniDBWriter::WriterDesc() const {
    // Without a table structure the description is empty.
    return FStruct != nullptr ? "To Table: " + FCreator.QualifiedTableName() : std::string();
}

}  // namespace dalvera
