/*
 * Gives Clipper tables their memo-file object, a TDBFClipperMemo built for the path.
 */
#include "dbf/dialects/UDBFClipper.h"

#include "dbf/memo/UDBFClipperMemo.h"

namespace dalvera {

std::unique_ptr<TDBFMemoFile> TDBFClipper::GetMemoClass(const std::string& path) const {
    return std::make_unique<TDBFClipperMemo>(path);
}

}  // namespace dalvera
