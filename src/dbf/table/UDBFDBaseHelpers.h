// Small helpers the table handler's source files share (UDBFDBase*.cpp); not for other callers.
#pragma once

#include <cstring>
#include <string>

#include "dbf/core/UDBFTypes.h"

namespace dalvera::dbfbase {

inline bool IsFoxFamily(TDBFFormat f) {
    return f == TDBFFormat::dfFoxPro2 || f == TDBFFormat::dfVisualFoxPro || f == TDBFFormat::dfCodebase;
}

inline bool HasProductionIndexKind(TDBFFormat f) {
    return f == TDBFFormat::dfdBaseIV || f == TDBFFormat::dfdBaseV || f == TDBFFormat::dfdBaseVII || IsFoxFamily(f);
}

inline bool TypeIn(char type, const char* allowed) { return type != 0 && std::strchr(allowed, type) != nullptr; }

inline std::string TypeText(char type) { return type == 0 ? std::string("0") : std::string(1, type); }

// Deletes the file; a file that is not there is fine. Raises EDBFError on any other failure.
void DeleteFileChecked(const std::string& path);

}  // namespace dalvera::dbfbase
