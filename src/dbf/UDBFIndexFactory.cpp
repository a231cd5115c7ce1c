#include "dbf/UDBFIndexFactory.h"

#include "dbf/UDBFCDXFile.h"
#include "dbf/UDBFErrors.h"
#include "dbf/UDBFMDXFile.h"

namespace dalvera {

std::unique_ptr<TDBFIndexFile> NewIndexFile(TIndexFileType type, const std::string& path) {
    switch (type) {
        case TIndexFileType::itMDX: return std::make_unique<TMDXFile>(path);
        case TIndexFileType::itCDX: return std::make_unique<TCDXFile>(path);
        default: break;
    }
    throw EDBFError("No production index kind for " + path);
}

}  // namespace dalvera
