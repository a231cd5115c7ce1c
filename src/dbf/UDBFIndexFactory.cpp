#include "dbf/UDBFIndexFactory.h"

#include "dbf/UDBFErrors.h"
#if __has_include("dbf/UDBFCDXFile.h")
#include "dbf/UDBFCDXFile.h"
#define DALVERA_HAVE_CDX 1
#endif
#if __has_include("dbf/UDBFMDXFile.h")
#include "dbf/UDBFMDXFile.h"
#define DALVERA_HAVE_MDX 1
#endif

namespace dalvera {

std::unique_ptr<TDBFIndexFile> NewIndexFile(TIndexFileType type, const std::string& path) {
    switch (type) {
#ifdef DALVERA_HAVE_MDX
        case TIndexFileType::itMDX: return std::make_unique<TMDXFile>(path);
#endif
#ifdef DALVERA_HAVE_CDX
        case TIndexFileType::itCDX: return std::make_unique<TCDXFile>(path);
#endif
        default: break;
    }
    throw EDBFError("No index file handler for " + path);
}

}  // namespace dalvera
