// Companion files of a table (memo .DBT/.FPT/.SMT, production index .MDX/.CDX) sit beside the
// .DBF under the same base name; other programs write the names in any letter case, so they are
// found by comparing names without regard to case.
#pragma once

#include <string>

namespace dalvera {

// Path of the file beside tablePath whose name is tablePath's base name + ext (ext with its dot),
// compared ignoring case; an exact match wins. Empty when there is none.
std::string FindCompanionFile(const std::string& tablePath, const std::string& ext);

}  // namespace dalvera
