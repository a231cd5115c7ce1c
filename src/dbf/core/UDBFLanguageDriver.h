// The language-driver table: for every TDBFCodePage ordinal the language-driver byte stored at
// header offset 29, the Windows code page it stands for, and the suffix of the dBase VII
// language-driver name (header bytes 32..63, e.g. "DBWINWE0").
//
// Invariants: entry i describes ordinal i; entry 0 (dpDefault) has byte 0 and code page 0.
// Reading a byte maps it back through the first entry that carries it, except 0x03 and 0x6A,
// which read as dpWesternEuropeanANSI and dpGreekDOS (the same code pages as their first entries).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/core/UDBFTypes.h"

namespace dalvera {

struct TDBFLanguageDriver {
    std::uint8_t langDrv;
    int codePage;
    const char* suffix;
};

class TDBFLanguageDriverTable {
public:
    static const TDBFLanguageDriver& Entry(TDBFCodePage codePage);
    // Ordinal for a header byte; dpDefault for 0 and unknown bytes.
    static TDBFCodePage FromLangDrv(std::uint8_t langDrv);
    // The first ordinal that stands for a Windows code page (1252 gives dpWindowsANSILatin1, byte
    // 0x03); dpDefault when none does.
    static TDBFCodePage ForCodePage(int codePage);
    // "DB" + (code page or "WIN" for 1250..1257) + suffix; dpDefault gives "DBWINUS0".
    static std::string DBase7Name(TDBFCodePage codePage);
    // The dBase VII name for a Windows code page: "DBWINUS0" for 1252 (the name dBase gives its
    // ANSI driver), else the name of ForCodePage ("DBWINRU0" for 1251); "" when none stands for it.
    static std::string DBase7NameForCodePage(int codePage);
    // Windows code page named by a dBase VII language-driver name; 0 when it names none.
    static int CodePageFromDBase7Name(std::string_view name);
};

}  // namespace dalvera
