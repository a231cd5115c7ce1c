// On-disk layout of a DBF table file: header, field descriptors and byte-order helpers.
//
// File: header (32 bytes; 68 for dBase VII) | descriptors (32 bytes each; 48 for dBase VII) |
// terminator 0x0D | FoxPro padding or dBase VII properties | records from dataOffset, recLen bytes
// each (byte 0 = ' ' live or '*' deleted) | end byte 0x1A. All header integers are little-endian.
//
// Header (TDBFHeader), offsets:
//   0 version, 1 year (−1900; Visual FoxPro −2000), 2 month, 3 day, 4 numRecs (u32),
//   8 dataOffset (u16), 10 recLen (u16), 12 reserved (2), 14 transaction, 15 encrypted,
//   16 reservedMU (12), 28 flags (0x01 production index, 0x02 FoxPro memo), 29 langDrv,
//   30 reserved2 (2). dBase VII (TDBFDBase7Header) adds 32 langDrvName (32 bytes, zero padded)
//   and 64 reserved3 (4).
// 32-byte descriptor: 0 DB3Name (11, zero padded, no terminator when 11 long), 11 DB3FType,
//   12 DB3Offset (u32, Visual FoxPro record offset), 16 DB3Len, 17 DB3NumDecimal, 18 FPFlags
//   (0x01 system, 0x02 nullable, 0x04 binary, 0x08 autoincrement), 19 FPAutoincNextValue (u32),
//   23 FPAutoincStepValue, 24 FPReserved (7), 31 DB3FlagMDX. A C field with a non-zero decimals
//   byte is a long character field: its length is DB3Len + 256 × DB3NumDecimal.
// 48-byte descriptor: 0 DB7Name (32), 32 DB7FType, 33 DB7Len, 34 DB7NumDecimal, 35 DB7Reserved
//   (2), 37 DB7FlagMDX, 38 DB7Reserved2 (4), 42 DB7AutoincNextValue (u32), 46 DB7Reserved3 (2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dalvera {

namespace dbf {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDBase7HeaderSize = 68;
inline constexpr std::size_t kFieldSize = 32;
inline constexpr std::size_t kDBase7FieldSize = 48;
inline constexpr std::size_t kMaxHeaderSize = 68;
inline constexpr std::uint8_t kTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr char kLiveFlag = ' ';
inline constexpr char kDeletedFlag = '*';

// Header offsets.
inline constexpr std::size_t hVersion = 0, hYear = 1, hMonth = 2, hDay = 3, hNumRecs = 4, hDataOffset = 8,
                             hRecLen = 10, hFlags = 28, hLangDrv = 29, hLangDrvName = 32, hLangDrvNameLen = 32;
inline constexpr std::uint8_t kFlagProductionIndex = 0x01, kFlagFoxProMemo = 0x02;

// Visual FoxPro descriptor flags.
inline constexpr std::uint8_t kFieldSystem = 0x01, kFieldNullable = 0x02, kFieldBinary = 0x04,
                              kFieldAutoInc = 0x08;

inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}
inline std::uint32_t GetBE32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::uint64_t GetBE64(const std::uint8_t* p) {
    return (static_cast<std::uint64_t>(GetBE32(p)) << 32) | GetBE32(p + 4);
}
inline void SetLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void SetLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void SetLE64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void SetBE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline void SetBE64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
}

}  // namespace dbf

// One field descriptor, decoded. `offset` is the field's position in the record as the handler
// computes it (not the stored DB3Offset, which only Visual FoxPro fills).
struct TDBFFieldInfo {
    std::string name;  // as stored (code page bytes, ASCII in practice)
    char type = 'C';
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // 0..255; long C fields up to 65535
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;          // Visual FoxPro FPFlags
    std::uint32_t autoincNext = 0;   // FPAutoincNextValue or DB7AutoincNextValue
    std::uint8_t autoincStep = 0;    // FPAutoincStepValue
    bool mdxFlag = false;            // DB3FlagMDX / DB7FlagMDX
};

// Decodes a descriptor of fieldSize (32 or 48) bytes; offset is left 0.
TDBFFieldInfo DecodeFieldDescriptor(const std::uint8_t* d, std::size_t fieldSize);
// Encodes into fieldSize bytes (zeroed first). storedOffset goes into DB3Offset (32-byte form).
void EncodeFieldDescriptor(const TDBFFieldInfo& f, std::size_t fieldSize, bool storeOffset, std::uint8_t* d);

}  // namespace dalvera
