// Helpers shared by the benchmark programs.
#pragma once

#include <cstdlib>
#include <string>

#include "dbf/core/UDBFMembers.h"

namespace dalvera::bench {

// A new empty folder under /tmp for one benchmark's files; aborts when none can be made.
inline std::string TempFolder() {
    char tmpl[] = "/tmp/dalvera-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    return dir;
}

// A column of a CREATE TABLE definition.
inline TDBFColumnDef Column(const char* name, const char* type, int length, int scale = 0, bool notNull = false) {
    TDBFColumnDef c;
    c.name = name;
    c.typeName = type;
    c.length = length;
    c.scale = scale;
    c.notNull = notNull;
    return c;
}

}  // namespace dalvera::bench
