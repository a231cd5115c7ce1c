// The writer of DBF destination tables: batches of inserts for "Append" and "Replace", one
// prepared update per row for "Update", literal update-then-insert for "Upsert".
#pragma once

#include "destination/UDBWriter.h"

namespace dalvera {

class TDBFWriter : public TUniDBWriter {
public:
    std::string ClassName() const override { return "TDBFWriter"; }

protected:
    void ChooseExecutorKind() override;
    // Reads the table once before the work (not for "Replace"); a failure is only logged.
    void BeforePrepare() override;
};

}  // namespace dalvera
