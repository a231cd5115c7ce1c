#include "dbf/UDBFClipper.h"

#include "dbf/UDBFClipperMemo.h"

namespace dalvera {

std::unique_ptr<TDBFMemoFile> TDBFClipper::GetMemoClass(const std::string& path) const {
    return std::make_unique<TDBFClipperMemo>(path);
}

}  // namespace dalvera
