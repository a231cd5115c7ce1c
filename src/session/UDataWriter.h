// The row writer contract. A writer owns its own connection, statements and batch.
//
// Calling order for one item: NeedInitBySourceTableStruct -> InitBySourceTableStruct and
// NeedReadSourceSample -> ReadSourceSample during preparation; then BeforeWork; for every row
// NewRecord, SetValue(i, text) for each column, Write; FlushBatch after the loop when IsBatch;
// AfterWork. A failure of SetValue is a value error, of Write or FlushBatch a write error; a
// batch writer's failed batch counts BatchErrorCount rows and hands BatchBadData to the bad file.
#pragma once

#include <string>
#include <vector>

#include "session/UDataReader.h"

#include "app/URttiUtil.h"

namespace dalvera {

class TTableStruct;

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
    virtual void Write() {}
    virtual bool IsBatch() const { return false; }
    // The values lists of the rows of the last failed batch, one per line.
    virtual std::string BatchBadData() const { return {}; }
    virtual std::string BatchErrorText() const { return {}; }
    virtual int BatchErrorCount() const { return 0; }
    virtual void FlushBatch() {}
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
