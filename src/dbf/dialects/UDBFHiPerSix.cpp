/*
 * Sets the HiPer-Six header version to show whether a memo file exists, and supplies a
 * TDBFHiPerSixMemo for that file.
 */
#include "dbf/dialects/UDBFHiPerSix.h"

#include "dbf/memo/UDBFHiPerSixMemo.h"

namespace dalvera {

using namespace dbf;

void TDBFHiPerSix::SetMemoFlag(bool hasMemo) {
    // Only the version byte marks the memo. No header flag bit is touched.
    FHeader[hVersion] = hasMemo ? 0xE5 : 0x03;
    FHasMemo = hasMemo;
}

std::unique_ptr<TDBFMemoFile> TDBFHiPerSix::GetMemoClass(const std::string& path) const {
    return std::make_unique<TDBFHiPerSixMemo>(path);
}

}  // namespace dalvera
