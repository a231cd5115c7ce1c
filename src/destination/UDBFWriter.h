// The writer of DBF destination tables: batches of inserts for "Append" and "Replace", one
// prepared update per row for "Update", literal update-then-insert for "Upsert".
#pragma once

#include "destination/UDBWriter.h"

namespace dalvera {

class TDBFWriter : public TUniDBWriter {
public:
    std::string ClassName() const override { return "TDBFWriter"; }
    // After "Replace": packs the table when asked to and the item succeeded; otherwise, when the
    // table holds more deleted records than live ones, logs how to give their room back. After
    // any load: warns when a file of the table is past three quarters of the size limit.
    std::vector<std::string> AfterItem(bool succeeded, bool packAfterReplace) override;

protected:
    void ChooseExecutorKind() override;
    // Before the table is touched ("Replace" empties it next): the table is opened for writing
    // and everything the load's writes need is checked, so that a table that cannot be written
    // fails the work while it is still as it was.
    void OnBeforeWork() override;
    // Reads the table once before the work (not for "Replace"); a failure is only logged.
    void BeforePrepare() override;
};

}  // namespace dalvera
