// Detection of a table file's dialect from its version byte and field types, for opening tables
// written by other programs when the dialect is not given.
#pragma once

#include <string>

#include "dbf/core/UDBFTypes.h"

namespace dalvera {

// The dialect of an existing table file; dfAuto when the file is missing or undecided.
// Raises EDBFError "Invalid header size (%d): %s" for a file shorter than a header.
TDBFFormat DetectDBFFormat(const std::string& path);

}  // namespace dalvera
