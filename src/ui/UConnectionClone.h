// A second connection to the database of an existing one, for work that must not disturb it (a
// query tab keeps its open result set while another tab runs statements).
#pragma once

#include <memory>

#include "dataaccess/UUniConnection.h"

namespace dalvera {

// A closed connection with the same provider, database, credentials and options as source
// (open or not). The provider's process-wide options are shared by every connection anyway.
// Raises what SetOption raises for an option the provider no longer accepts.
std::unique_ptr<TUniConnection> CloneConnection(const TUniConnection& source);

}  // namespace dalvera
