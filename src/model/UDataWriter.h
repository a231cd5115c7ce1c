// The row writer contract. A writer owns its own connection, statements and batch.
//
// Calling order for one item: NeedInitBySourceTableStruct -> InitBySourceTableStruct and
// NeedReadSourceSample -> ReadSourceSample during preparation; then BeforeWork; for every row
// NewRecord, SetValue(i, text) for each column, SetSourceLine, Write; FlushBatch after the loop
// when IsBatch; AfterWork. A failure of SetValue is a value error, of Write or FlushBatch a write error; a
// batch writer's failed batch counts BatchErrorCount rows, and BatchFailedRows tells which of the
// rows handed over for that batch they were.
#pragma once

#include <string>
#include <vector>

#include "model/UDataReader.h"

#include "platform/URttiUtil.h"

namespace dalvera {

class TTableStruct;

// What the rows a writer stored did to the table, where a row may change a record or find none.
struct TWriteCounts {
    enum class TKind { None, Update, Upsert };
    TKind Kind = TKind::None;  // None: every stored row is a new record
    long long Inserted = 0;    // "Upsert": rows that found no record and were inserted
    long long Updated = 0;     // rows that changed the records their key found
    long long Unmatched = 0;   // "Update": rows whose key found no record, so nothing changed
};

class TDataWriter : public TObject {
public:
    // Destination field names in the order in which SetValue indexes them.
    virtual std::vector<std::string> FieldNames() const = 0;
    virtual void BeforeWork() {}
    virtual void AfterWork() {}
    virtual void NewRecord() {}
    // Sets field i of the current record; a value that cannot be converted raises.
    virtual void SetValue(int i, const std::string& text) {
        (void)i;
        (void)text;
    }
    // The source line (from 1; 0: unknown) of the record that the next Write stores: the writer's
    // messages about that row name it.
    virtual void SetSourceLine(int line) { (void)line; }
    virtual void Write() {}
    virtual bool IsBatch() const { return false; }
    // The values lists of the rows of the last failed batch, one per line.
    virtual std::string BatchBadData() const { return {}; }
    virtual std::string BatchErrorText() const { return {}; }
    virtual int BatchErrorCount() const { return 0; }
    // The positions of the failed rows of the last failed batch among the rows handed to Write
    // for it (0 = the first row handed over after the batch before).
    virtual std::vector<int> BatchFailedRows() const { return {}; }
    // Rows handed to Write that wait for the next batch execution.
    virtual int PendingRows() const { return 0; }
    virtual void FlushBatch() {}
    // The counts of this work so far; they stay readable after AfterWork.
    virtual TWriteCounts WriteCounts() const { return {}; }
    virtual std::string WriterDesc() const { return {}; }
    virtual bool NeedInitBySourceTableStruct() const { return true; }
    virtual void InitBySourceTableStruct(const TTableStruct& tableStruct) { (void)tableStruct; }
    virtual bool NeedReadSourceSample() const { return false; }
    virtual void ReadSourceSample(const TSampleRows& rows) { (void)rows; }

    int FieldCount() const { return static_cast<int>(FieldNames().size()); }
    // "DataWriter class " + class name + CR LF + " Desc: " + WriterDesc.
    std::string Desc() const { return "DataWriter class " + ClassName() + "\r\n Desc: " + WriterDesc(); }
};

}  // namespace dalvera
