// Write executors: the strategies by which the database writer sends rows to the destination.
//
// - TBatchOperateExecutor ("Append", "Replace"): one parameterised insert executed for up to
//   BatchSize rows at a time; when an execution stops at a failing row, the rows before it are
//   stored and the rest are retried one by one as literal inserts, so every row that can be
//   stored is stored exactly once and every row that cannot is reported.
// - TOneByOneExecutor ("Update"): one prepared statement per row, in transactions committed
//   every CommitInterval rows.
// - TSimpleUpsertExecutor ("Upsert"): per row a literal update, then a literal insert when the
//   update touched no row.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/UDAValue.h"
#include "dataaccess/UUniQuery.h"
#include "destination/USqlCreator.h"
#include "model/UDataWriter.h"

namespace dalvera {

class TDBWriteExecutor {
public:
    virtual ~TDBWriteExecutor() = default;
    virtual void FlushBatch() {}
    virtual void Prepare() = 0;
    virtual void Finish() = 0;
    virtual void Write(long long row) = 0;
    virtual void SetValue(long long row, size_t index, const std::string& value) = 0;
    virtual void NewRecord() {}
    // The source line of the row that the next Write takes (0: unknown), for its messages.
    void SetSourceLine(int line) { FSourceLine = line; }
    virtual void SetQuery(TUniQuery* query) { FQuery = query; }
    void SetCreator(TSqlCreator* creator) { FCreator = creator; }

    // The failed rows' descriptions, each line ending in CR LF.
    std::string ErrorListText() const;
    const std::string& FailedRowsText() const { return FFailedRowsText; }
    int BatchErrorCount() const { return FBatchErrorCount; }
    // The failed rows of the last failed batch, by their position among its rows (from 0).
    const std::vector<int>& FailedPositions() const { return FFailedPositions; }
    // Rows handed to Write and not executed yet.
    virtual int PendingCount() const { return 0; }
    // What the rows stored so far did: records inserted, records updated, rows that found none.
    const TWriteCounts& Counts() const { return FCounts; }
    int BatchSize() const { return FBatchSize; }

protected:
    // Lists and logs the error of a row (the first 50 of a work; then "Write Error Count>50"): "At
    // line " + its source line, or when that is unknown "At: " + row (the rows handed over, from 1).
    // A file size limit is listed only: the record loop reports it once for the item.
    void RecordError(long long row, int line, const std::string& message, const std::string& statement);
    // Sets out to the parameter value of a source text for the field's type; out keeps its old
    // value when the text cannot be converted. nullDates: texts that stand for "no date"
    // ("1900-01-01", ...) become null, as in literals.
    void ParamValue(size_t index, const std::string& value, bool nullDates, TDAValue& out);
    // Fills FParamKinds from FParamTypes (after Prepare has set the types).
    void ResolveParamKinds();

    long long FRowIndex = 0;
    int FSourceLine = 0;
    std::string FFailedRowsText;
    TUniQuery* FQuery = nullptr;  // not owned
    int FBatchSize = 1000;
    std::vector<std::string> FErrorList;
    int FBatchErrorCount = 0;
    std::vector<int> FFailedPositions;
    TWriteCounts FCounts;
    int FRecordedErrors = 0;
    TSqlCreator* FCreator = nullptr;  // not owned
    std::vector<TFieldType> FParamTypes;
    // How ParamValue reads the text of each field, decided once per work from its type.
    enum class TParamKind { Text, Integer, Boolean, Float, DateTime };
    std::vector<TParamKind> FParamKinds;
    std::string FNumberText;  // the converted number of the current value
    // The current record's literals, rendered into statement texts in one pass.
    std::vector<std::string> FLiterals;
    std::vector<bool> FLiteralSet;
    void ClearLiterals();
    void SetLiteral(size_t index, const std::string& value);
};

class TBatchOperateExecutor : public TDBWriteExecutor {
public:
    void Prepare() override;
    void Finish() override {}
    void NewRecord() override;
    void SetValue(long long row, size_t index, const std::string& value) override;
    void Write(long long row) override;
    void FlushBatch() override;
    int PendingCount() const override { return static_cast<int>(FPendingCount); }

    // Rows per batch by the weight of the fields: dates weigh 2, large objects 5, others 1.
    static int BatchSizeOfWeight(int weight);

private:
    void ExecuteBatch();
    void RetryRows(size_t stored);
    // Marks every pending row as failed with the message (the batch as a whole could not be stored).
    void FailWholeBatch(const std::string& message);
    // The literal values list of a pending row, for messages and the bad file: built only when
    // the row failed.
    std::string RowText(const std::vector<std::string>& values);

    std::string FInsertHead;
    std::string FRowTemplate;
    // The source texts of the rows handed over since the last execution, in slot order: the
    // first FPendingCount entries (the vectors are reused from batch to batch).
    std::vector<std::vector<std::string>> FPendingRows;
    std::vector<int> FPendingLines;  // the source line of each pending row
    size_t FPendingCount = 0;
    std::vector<std::string> FCurrentValues;
    long long FSlotRow = -1;  // the row whose parameter slot FSlot is
    size_t FSlot = 0;
    std::vector<TDAParam*> FParams;  // the query's parameter of each field
};

class TOneByOneExecutor : public TDBWriteExecutor {
public:
    void Prepare() override;
    void Finish() override;
    void SetValue(long long row, size_t index, const std::string& value) override;
    void Write(long long row) override;

private:
    bool FUseTransactions = true;
    std::string FDateLog;
    std::vector<TDAParam*> FParams;
};

class TSimpleUpsertExecutor : public TDBWriteExecutor {
public:
    void Prepare() override;
    void Finish() override {}
    void NewRecord() override;
    void SetValue(long long row, size_t index, const std::string& value) override;
    void Write(long long row) override;

private:
    std::string FUpdateTemplate, FInsertTemplate;
};

}  // namespace dalvera
