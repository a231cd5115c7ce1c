#include "dbf/table/UDBFFormatDetect.h"

#include <algorithm>
#include <vector>

#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/io/UDBFTableStream.h"
#include "platform/UFileUtil.h"

namespace dalvera {

using namespace dbf;

TDBFFormat DetectDBFFormat(const std::string& path) {
    if (!FileExists(path)) return TDBFFormat::dfAuto;
    TDBFTableStream s;
    s.Open(path, false, TDBFConnectMode::cmUnsafe);
    std::uint8_t h[kHeaderSize];
    const std::size_t got = s.ReadAt(0, h, sizeof h);
    if (got < kHeaderSize) throw EDBFError("Invalid header size (" + std::to_string(got) + "): " + path);
    const std::uint8_t b = h[0];
    TDBFFormat result = TDBFFormat::dfAuto;
    if (b == 0xE5)
        result = TDBFFormat::dfHiPerSix;
    else if ((b & 0x7F) == 0x75)
        result = TDBFFormat::dfFoxPro2;
    else if ((b & 0xF0) == 0x30)
        result = TDBFFormat::dfVisualFoxPro;
    else if ((b & 0x07) == 4)
        result = TDBFFormat::dfdBaseVII;
    else if (b & 0x08)
        result = TDBFFormat::dfdBaseV;
    else if ((b & 0x03) == 3)
        result = TDBFFormat::dfdBaseIII;

    const bool db7 = result == TDBFFormat::dfdBaseVII;
    const std::size_t start = db7 ? kDBase7HeaderSize : kHeaderSize;
    const std::size_t size = db7 ? kDBase7FieldSize : kFieldSize;
    const std::size_t dataOffset = GetLE16(h + hDataOffset);
    if (dataOffset <= start) return result;
    std::vector<std::uint8_t> area(dataOffset - start);
    area.resize(s.ReadAt(start, area.data(), area.size()));
    // Field types refine the guess only between dialects of the same layout: a dBase IV/V type
    // makes a dBase III table dBase V, a Visual FoxPro type makes either of them Visual FoxPro.
    // The 68/48-byte dBase VII layout is decided by the version byte alone, since reading a
    // table with the wrong layout would misread every descriptor.
    for (std::size_t pos = 0; pos + size <= area.size() && area[pos] != kTerminator; pos += size) {
        if (result != TDBFFormat::dfdBaseIII && result != TDBFFormat::dfdBaseV) break;
        const char type = static_cast<char>(area[pos + (db7 ? 32 : 11)]);
        switch (type) {
            case 'C': case 'D': case 'L': case 'M': case 'N': break;
            case 'F': case 'B': case 'G': case 'O': result = std::max(result, TDBFFormat::dfdBaseV); break;
            case 'T': case 'Y': case 'I': case 'V': case 'Q': case '0': case 'W':
                result = TDBFFormat::dfVisualFoxPro;
                break;
            default: break;
        }
    }
    return result;
}

}  // namespace dalvera
