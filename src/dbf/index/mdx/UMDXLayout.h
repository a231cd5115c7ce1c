// On-disk layout of an MDX production index file. All integers little-endian.
//
// Pages are 512 bytes; a block is BlockSize pages (2 in files this program creates). Block and
// page numbers in the file count pages from the start of the file.
//
// Page 0, file header (first 47 bytes, rest zero):
//   0 MdxVersion (2; 3 for dBase VII), 1 Year−1900, 2 Month, 3 Day, 4 FileName (16, zero padded,
//   at most 8 used), 20 BlockSize (u16 pages per block), 22 BlockAdder (u16 bytes per block),
//   24 ProdFlag (1), 25 NumTags (48), 26 TagSize (32 or 43), 27 Dummy1, 28 TagsUsed (u16),
//   30 Dummy2, 31 Language (langDrv byte), 32 NumPages (u32, next free page), 36 FreePage (u32),
//   40 BlockFree (u32), 44 UpdYear, 45 UpdMonth, 46 UpdDay.
// Tag table: from offset 512; entry 0 is a list head (its ForwardTagMore is 1 in a new file), tag
//   i is at 512 + (i + 1) × TagSize. It reaches to the end of page 3 (version 2) or page 5
//   (version 3); the first tag header follows it. Entry: 0 HeaderPageNo (u32), 4 name (11 or 33
//   bytes, upper case, zero padded), then KeyFormat, ForwardTagLess, ForwardTagMore, BackwardTag,
//   Reserved (2), KeyType.
// Tag header (260 bytes at the start of its own block):
//   0 RootPage, 4 NumPages, 8 KeyFormat, 9 KeyType, 10 Dummy (version 2: langDrv), 12 KeyLen (u16),
//   14 MaxNumKeys (u16) = (block bytes − 12) div KeyRecLen, 16 SecondaryKeyType (u16),
//   18 KeyRecLen (u16) = KeyLen + 4, 20 Version (1; 2 once a key was added), 21 Dummy2 (2),
//   23 Unique, 24 Expression (220, zero padded), 244 Dummy3, 245 ForExist, 246 KeyExist,
//   247 Dummy4, 248 FirstBlock, 252 LastBlock, 256 unk, 257 UpdYear, 258 UpdMonth, 259 UpdDay.
// KeyFormat: 0x10 always; 0x08 descending; 0x40 unique (Unique then holds 0x40 too).
// Key block: 0 number of keys (u32), 4 previous block allocated to the tag (u32), from 8 entries of
//   KeyRecLen bytes: a u32 (leaf: record number from 1; interior: child block whose keys are all
//   ≤ the entry's key) and the key. The u32 after the last entry is 0 in a leaf and the rightmost
//   child in an interior block. Unused space is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dalvera::mdx {

inline constexpr std::uint32_t kPageSize = 512;
inline constexpr std::uint16_t kCreatedBlockSize = 2;  // pages
inline constexpr std::size_t kFileHeaderSize = 47;
inline constexpr std::size_t kTagHeaderSize = 260;
inline constexpr std::uint8_t kMaxTags = 48;
inline constexpr std::uint8_t kKeyFormat = 0x10, kKeyFormatDescending = 0x08, kKeyFormatUnique = 0x40;
inline constexpr std::size_t kBlockHeaderSize = 8;
inline constexpr std::size_t kExpressionSize = 220;

struct TMDXFileHeader {
    std::uint8_t version = 2;
    std::uint8_t year = 0, month = 0, day = 0;
    std::string fileName;
    std::uint16_t blockSize = kCreatedBlockSize;
    std::uint16_t blockAdder = kCreatedBlockSize * kPageSize;
    std::uint8_t prodFlag = 1;
    std::uint8_t numTags = kMaxTags;
    std::uint8_t tagSize = 32;
    std::uint16_t tagsUsed = 0;
    std::uint8_t language = 0;
    std::uint32_t numPages = 0;
    std::uint32_t freePage = 0;
    std::uint32_t blockFree = 0;
    std::uint8_t updYear = 0, updMonth = 0, updDay = 0;

    void Load(const std::uint8_t* p);
    void Store(std::uint8_t* p) const;  // kFileHeaderSize bytes
};

struct TMDXTagEntry {
    std::uint32_t headerPage = 0;
    std::string name;
    std::uint8_t keyFormat = kKeyFormat;
    std::uint8_t forwardTagLess = 0, forwardTagMore = 0, backwardTag = 0;
    std::uint8_t reserved = 2;
    char keyType = 'C';

    // nameSize: 11 (version 2) or 33 (version 3); the entry takes nameSize + 10 bytes.
    void Load(const std::uint8_t* p, std::size_t nameSize);
    void Store(std::uint8_t* p, std::size_t nameSize) const;
};

struct TMDXTagHeader {
    std::uint32_t rootPage = 0;
    std::uint32_t numPages = 0;
    std::uint8_t keyFormat = kKeyFormat;
    char keyType = 'C';
    std::uint8_t dummy = 0;
    std::uint16_t keyLen = 0;
    std::uint16_t maxNumKeys = 0;
    std::uint16_t secondaryKeyType = 0;
    std::uint16_t keyRecLen = 0;
    std::uint8_t version = 1;
    std::uint8_t unique = 0;
    std::string expression;
    std::uint8_t forExist = 0;
    std::uint8_t keyExist = 0;
    std::uint32_t firstBlock = 0;
    std::uint32_t lastBlock = 0;
    std::uint8_t updYear = 0, updMonth = 0, updDay = 0;

    void Load(const std::uint8_t* p);
    void Store(std::uint8_t* p) const;  // kTagHeaderSize bytes
};

// Tag-table capacity: pages reserved for it and the first page after them.
inline std::uint32_t TagTableEndPage(std::uint8_t version) { return version >= 3 ? 6 : 4; }
inline std::size_t TagNameSize(std::uint8_t version) { return version >= 3 ? 33 : 11; }
inline std::uint8_t TagEntrySize(std::uint8_t version) { return version >= 3 ? 43 : 32; }

}  // namespace dalvera::mdx
