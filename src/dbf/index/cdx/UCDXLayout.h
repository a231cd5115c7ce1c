// On-disk layout of a CDX compound index file: every field of its headers and nodes by offset
// and size, one table per structure, each field with what it holds and where it is checked.
//
// The file is a sequence of 512-byte units: every header and node starts at a multiple of 512.
//   0     structural header (kHeaderSize), its RootNode normally 1024
//   1024  structural tree root: the tag directory, a tree of keys of 10 bytes (tag names, upper
//         case, blank filled) whose record numbers are the offsets of the tag headers
//   then  per tag: the tag header (kHeaderSize) and its nodes; new nodes are appended at the end.
// Integers are little-endian in headers and node headers; record numbers and child offsets
// inside interior records are big-endian; leaf entries are little-endian bit fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

inline constexpr std::uint32_t kCDXNodeSize = 512;
inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;  // a sibling link to no node
inline constexpr std::uint16_t kNodeRoot = 0x01, kNodeLeaf = 0x02;  // node Attributes bits
inline constexpr std::uint32_t kLeafHeaderSize = 24, kLeafSpace = kCDXNodeSize - kLeafHeaderSize;  // 488
inline constexpr std::uint32_t kInteriorHeaderSize = 12, kInteriorSpace = 500;

namespace cdx {

// One field of an on-disk structure: its offset from the start of the structure and its size.
struct TField {
    std::uint32_t offset;
    std::uint32_t size;
    constexpr std::uint32_t End() const { return offset + size; }
};

// Unsigned little-endian fields of 1, 2 or 4 bytes.
inline std::uint32_t FieldGet(const std::uint8_t* p, TField f) {
    switch (f.size) {
        case 1: return p[f.offset];
        case 2: return dbf::GetLE16(p + f.offset);
        default: return dbf::GetLE32(p + f.offset);
    }
}
inline void FieldSet(std::uint8_t* p, TField f, std::uint32_t v) {
    switch (f.size) {
        case 1: p[f.offset] = static_cast<std::uint8_t>(v); break;
        case 2: dbf::SetLE16(p + f.offset, static_cast<std::uint16_t>(v)); break;
        default: dbf::SetLE32(p + f.offset, v); break;
    }
}

// ---- Header: the structural header at 0 and every tag's header alike (kHeaderSize bytes; the
// bytes no field names are zero).
inline constexpr std::uint32_t kHeaderSize = 1024;
namespace header {
inline constexpr TField kRootNode{0, 4};         // root node offset (checked where the node is read)
inline constexpr TField kFreeList{4, 4};         // first free node; written 0, Zap clears it
inline constexpr TField kVersion{8, 4};          // change counter; written 0, not read
inline constexpr TField kKeyLength{12, 2};       // key bytes: 10 for the directory, 1..240 for a tag (checked)
inline constexpr TField kOptions{14, 1};         // kOption* bits (kDirectoryOptions, kTagOptions | flags)
inline constexpr TField kSignature{15, 1};       // written 1, not read
inline constexpr TField kDesc{502, 2};           // non-zero: a descending tag
inline constexpr TField kExpressionLen{504, 2};  // key expression length + 1 (checked against the pool)
inline constexpr TField kFilterLen{506, 2};      // FOR expression length + 1 (checked against the pool)
inline constexpr TField kKeyExprLen{510, 2};     // key expression length + 1 again; not read
inline constexpr TField kPool{512, 512};         // key expression, zero byte, FOR expression, zero byte
}  // namespace header
inline constexpr std::uint8_t kOptionUnique = 0x01, kOptionFor = 0x08;
inline constexpr std::uint8_t kTagOptions = 0x60, kDirectoryOptions = 0xE0;
inline constexpr std::uint16_t kDirectoryKeyLength = 10;

// ---- Node header: the first 12 bytes of every node (kCDXNodeSize bytes).
namespace node {
inline constexpr TField kAttributes{0, 2};  // kNodeRoot, kNodeLeaf; other bits some writers set are kept
inline constexpr TField kCount{2, 2};       // entries (checked against the node's space)
inline constexpr TField kLeft{4, 4};        // left sibling offset or kNoNode (checked where followed)
inline constexpr TField kRight{8, 4};       // right sibling offset or kNoNode (checked where followed)
}  // namespace node

// ---- Interior node: after the node header, Count records of keyLength + kRecordExtra bytes; a
// record names its child and holds the child's last key and record number.
namespace interior {
inline constexpr TField kRecords{12, 500};        // the records, at most kInteriorSpace bytes
inline constexpr std::uint32_t kRecNoAfterKey = 0;  // u32 big-endian record number, after the key
inline constexpr std::uint32_t kChildAfterKey = 4;  // u32 big-endian child offset (checked where followed)
inline constexpr std::uint32_t kRecordExtra = 8;    // record bytes besides the key
}  // namespace interior

// ---- Leaf node: after the node header, the packing of its entries (all checked by the
// decoder against one another and the node), then the entries.
namespace leaf {
inline constexpr TField kFree{12, 2};           // bytes between the entries and the key bytes
inline constexpr TField kRecMask{14, 4};        // (1 << RecBits) - 1
inline constexpr TField kDupMask{18, 1};        // (1 << DupBits) - 1
inline constexpr TField kTrailMask{19, 1};      // (1 << TrailBits) - 1
inline constexpr TField kRecBits{20, 1};        // bits of the record number in an entry, 1..32
inline constexpr TField kDupBits{21, 1};        // bits of the duplicate count, 0..8
inline constexpr TField kTrailBits{22, 1};      // bits of the trailing count, 0..8
inline constexpr TField kBytesPerEntry{23, 1};  // bytes of an entry, 1..8
// From 24, one entry per key: (trailing << (RecBits + DupBits)) | (duplicate << RecBits) |
// record number. The key bytes are stored backwards from the end of the node, the first key
// last: each key only the bytes after the prefix it shares with the previous key (duplicate
// count) and before its trailing filler (trailing count: blanks for blank-filled keys, zero bytes
// for the others).
inline constexpr TField kEntries{24, 488};
}  // namespace leaf

// The header of a tag or of the tag directory as this program writes it.
struct TCDXHeader {
    std::uint32_t rootNode = 0;
    std::uint16_t keyLength = 0;
    std::uint8_t options = 0;
    bool descending = false;
    std::string expression;  // with filter, at most kPool.size - 2 bytes
    std::string filter;

    void Store(std::uint8_t* h) const;  // kHeaderSize bytes
};

// Text of the zero-terminated run of at most n bytes at p (a pool expression).
std::string PoolText(const std::uint8_t* p, std::size_t n);

}  // namespace cdx
}  // namespace dalvera
