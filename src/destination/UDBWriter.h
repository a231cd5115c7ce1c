// The database writer: the row writer that stores converted records in the destination table
// through a write executor chosen per load type.
//
// One work runs from BeforeWork to AfterWork with one executor alive in between. RowCount counts
// every row handed to Write, also failed ones, so batch slots stay in step with the rows.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/UUniQuery.h"
#include "destination/UDBWriteExecutor.h"
#include "destination/USqlCreator.h"
#include "destination/UTableWriter.h"

namespace dalvera {

class TDBWriter : public TTableWriter {
public:
    std::string ClassName() const override { return "TDBWriter"; }
    void SetTableStruct(TDBTableStruct* tableStruct) override;
    std::vector<std::string> FieldNames() const override;
    bool NeedInitBySourceTableStruct() const override { return false; }
    bool NeedReadSourceSample() const override;
    void ReadSourceSample(const TSampleRows& rows) override;
    std::string LoadType() const;

protected:
    TDBTableStruct* FStruct = nullptr;  // not owned
    TSqlCreator FCreator;
};

class TUniDBWriter : public TDBWriter {
public:
    // A work that an error ended before AfterWork lets go of what the destination holds back.
    ~TUniDBWriter() override;
    std::string ClassName() const override { return "TUniDBWriter"; }
    void SetConnection(TUniConnection* connection) override;

    // Empties the table for "Replace" (truncate, else delete) and prepares the executor; raises
    // "FieldNames is not init." when there is nothing to write.
    void BeforeWork() override;
    void AfterWork() override;
    void NewRecord() override;
    void SetValue(int i, const std::string& text) override;
    void SetSourceLine(int line) override;
    void Write() override;
    bool IsBatch() const override;
    std::string BatchBadData() const override;
    std::string BatchErrorText() const override;
    int BatchErrorCount() const override;
    std::vector<int> BatchFailedRows() const override;
    int PendingRows() const override;
    void FlushBatch() override;
    // "Update" counts rows that changed records and rows that found none, "Upsert" rows
    // inserted and rows that changed records.
    TWriteCounts WriteCounts() const override;
    std::string WriterDesc() const override;
    long long RowCount() const { return FRowCount; }
    const std::string& ExecutorKind() const { return FExecutorKind; }

protected:
    virtual void ChooseExecutorKind() { FExecutorKind = "one_by_one"; }
    virtual void OnBeforeWork() {}
    virtual void BeforePrepare() {}
    virtual void OnAfterWork() {}
    TUniQuery& Query();

    std::unique_ptr<TDBWriteExecutor> FExecutor;
    std::unique_ptr<TUniQuery> FQuery;
    long long FRowCount = 0;
    std::string FExecutorKind;
    TWriteCounts FFinishedCounts;  // the counts of the last finished work

private:
    TDBWriteExecutor& Executor() const;
};

}  // namespace dalvera
