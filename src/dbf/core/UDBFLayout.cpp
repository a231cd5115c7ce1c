/*
 * Converts one field descriptor between its on-disk bytes and TDBFFieldInfo. It uses the 48-byte
 * dBase VII layout when fieldSize equals kDBase7FieldSize and the 32-byte layout otherwise.
 */
#include "dbf/core/UDBFLayout.h"

#include <algorithm>

namespace dalvera {

using namespace dbf;

TDBFFieldInfo DecodeFieldDescriptor(const std::uint8_t* d, std::size_t fieldSize) {
    TDBFFieldInfo f;
    const std::size_t nameLen = fieldSize == kDBase7FieldSize ? 32 : 11;
    // The name ends at the first zero byte, or after all 11 (or 32) bytes when there is none.
    const auto* nameEnd = std::find(d, d + nameLen, 0);
    f.name.assign(reinterpret_cast<const char*>(d), static_cast<std::size_t>(nameEnd - d));
    // dBase VII descriptors carry no flags or step, so those keep their defaults.
    if (fieldSize == kDBase7FieldSize) {
        f.type = static_cast<char>(d[32]);
        f.length = d[33];
        f.decimals = d[34];
        f.mdxFlag = d[37] != 0;
        f.autoincNext = GetLE32(d + 42);
    } else {
        f.type = static_cast<char>(d[11]);
        f.length = d[16];
        f.decimals = d[17];
        f.flags = d[18];
        f.autoincNext = GetLE32(d + 19);
        f.autoincStep = d[23];
        f.mdxFlag = d[31] != 0;
        // Long character fields (Clipper and FoxPro writers): the decimals byte is the high byte
        // of the length.
        if (f.type == 'C' && f.decimals != 0) {
            // Example: DB3Len 0x2C with decimals 0x01 gives length 0x12C = 300, and decimals then
            // reads as 0.
            f.length |= static_cast<std::uint32_t>(f.decimals) << 8;
            f.decimals = 0;
        }
    }
    return f;
}

void EncodeFieldDescriptor(const TDBFFieldInfo& f, std::size_t fieldSize, bool storeOffset, std::uint8_t* d) {
    // Zeroing first supplies the name padding and every reserved byte.
    std::fill(d, d + fieldSize, std::uint8_t{0});
    const std::size_t nameLen = fieldSize == kDBase7FieldSize ? 32 : 11;
    std::memcpy(d, f.name.data(), std::min(nameLen, f.name.size()));
    if (fieldSize == kDBase7FieldSize) {
        d[32] = static_cast<std::uint8_t>(f.type);
        d[33] = static_cast<std::uint8_t>(f.length);
        d[34] = f.decimals;
        d[37] = f.mdxFlag ? 1 : 0;
        SetLE32(d + 42, f.autoincNext);
    } else {
        d[11] = static_cast<std::uint8_t>(f.type);
        if (storeOffset) SetLE32(d + 12, f.offset);
        d[16] = static_cast<std::uint8_t>(f.length);
        // This is the inverse of the long character decode: 300 is written as 0x2C in DB3Len and
        // 0x01 in the decimals byte.
        d[17] = f.type == 'C' && f.length > 255 ? static_cast<std::uint8_t>(f.length >> 8) : f.decimals;
        d[18] = f.flags;
        SetLE32(d + 19, f.autoincNext);
        d[23] = f.autoincStep;
        d[31] = f.mdxFlag ? 1 : 0;
    }
}

}  // namespace dalvera
