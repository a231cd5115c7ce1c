// Helpers shared by the benchmark programs.
#pragma once

#include <cstdlib>
#include <string>

namespace dalvera::bench {

// A new empty folder under /tmp for one benchmark's files; aborts when none can be made.
inline std::string TempFolder() {
    char tmpl[] = "/tmp/dalvera-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    return dir;
}

}  // namespace dalvera::bench
