// TDBFHiPerSix: HiPer-Six tables. Version 0x03 without memo, 0xE5 with its memo file (.SMT,
// TDBFHiPerSixMemo); types C D L M N; memo references of 10 bytes (u16 LE 1, u32 LE length,
// u32 LE block); no production index.
#pragma once

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

class TDBFHiPerSix : public TDBFDBase {
public:
    TDBFHiPerSix(const std::string& database, const std::string& tableName)
        : TDBFDBase(database, tableName, TDBFFormat::dfHiPerSix) {}

    void SetMemoFlag(bool hasMemo) override;
    std::unique_ptr<TDBFMemoFile> GetMemoClass(const std::string& path) const override;
    std::string GetMemoExt() const override { return ".SMT"; }
};

}  // namespace dalvera
