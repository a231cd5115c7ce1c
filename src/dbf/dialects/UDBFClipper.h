// TDBFClipper: Clipper tables follow the dBase III rules (version 0x03, 0x83 with a memo file,
// types C D L M N) and keep their memos in a dBase III style .DBT (TDBFClipperMemo).
#pragma once

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

class TDBFClipper : public TDBFDBase {
public:
    TDBFClipper(const std::string& database, const std::string& tableName)
        : TDBFDBase(database, tableName, TDBFFormat::dfClipper) {}

    std::unique_ptr<TDBFMemoFile> GetMemoClass(const std::string& path) const override;
};

}  // namespace dalvera
