// The index file object for a kind of production index.
#pragma once

#include <memory>
#include <string>

#include "dbf/UDBFIndexFile.h"
#include "dbf/UDBFTypes.h"

namespace dalvera {

// A TMDXFile or TCDXFile for path (not yet opened); throws EDBFError for itNDX.
std::unique_ptr<TDBFIndexFile> NewIndexFile(TIndexFileType type, const std::string& path);

}  // namespace dalvera
