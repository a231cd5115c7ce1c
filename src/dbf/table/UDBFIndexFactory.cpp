/*
 * Makes the unopened index file object for a production index kind, and keeps the process-wide
 * IgnoreIndexErrors flag in an atomic, so setting it while tables open elsewhere needs no lock.
 */
#include "dbf/table/UDBFIndexFactory.h"

#include <atomic>

#include "dbf/core/UDBFErrors.h"
#include "dbf/index/cdx/UCDXFile.h"
#include "dbf/index/mdx/UMDXFile.h"

namespace dalvera {

namespace {

std::atomic<bool> GIgnoreIndexErrors{false};

}  // namespace

void SetIgnoreIndexErrors(bool ignore) { GIgnoreIndexErrors.store(ignore); }

bool IgnoreIndexErrors() { return GIgnoreIndexErrors.load(); }

std::unique_ptr<TDBFIndexFile> NewIndexFile(TIndexFileType type, const std::string& path) {
    switch (type) {
        case TIndexFileType::itMDX: return std::make_unique<TMDXFile>(path);
        case TIndexFileType::itCDX: return std::make_unique<TCDXFile>(path);
        default: break;
    }
    // Any kind without a case above, such as itNDX, ends here.
    throw EDBFError("No production index kind for " + path);
}

}  // namespace dalvera
