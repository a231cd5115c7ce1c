// The index file object for a kind of production index.
#pragma once

#include <memory>
#include <string>

#include "dbf/core/UDBFTypes.h"
#include "dbf/index/UDBFIndexFile.h"

namespace dalvera {

// A TMDXFile or TCDXFile for path (not yet opened); throws EDBFError for itNDX.
std::unique_ptr<TDBFIndexFile> NewIndexFile(TIndexFileType type, const std::string& path);

// The process-wide option IgnoreIndexErrors (not a connection's: every table handler of the
// process reads it when it opens a production index). Set, a production index that is missing or
// fails to open is left out for that open instead of making the table read-only.
void SetIgnoreIndexErrors(bool ignore);
bool IgnoreIndexErrors();

}  // namespace dalvera
