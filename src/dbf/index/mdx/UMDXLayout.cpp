/*
 * Reads and writes the MDX file header, tag-table entries and tag headers at fixed byte offsets,
 * using the little-endian helpers for multi-byte integers. Load fills each struct from raw bytes,
 * and Store writes the fields back. The two header Stores zero their whole span first, so gaps and
 * reserved bytes come out zero. Text fields go through two local helpers that treat the first zero
 * byte as the end of the text.
 */
#include "dbf/index/mdx/UMDXLayout.h"

#include <algorithm>
#include <cstring>

#include "dbf/core/UDBFLayout.h"

namespace dalvera::mdx {

using namespace dbf;

namespace {

// The text ends at the first zero byte; with none, all size bytes are taken, so a 16-byte name
// field with no zero gives a 16-character string.
std::string LoadZeroPadded(const std::uint8_t* p, std::size_t size) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, size));
    return std::string(reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p) : size);
}

// Zero filling first pads a shorter text; a longer text is cut to size bytes.
void StoreZeroPadded(std::uint8_t* p, std::size_t size, const std::string& text) {
    std::memset(p, 0, size);
    std::memcpy(p, text.data(), std::min(size, text.size()));
}

}  // namespace

void TMDXFileHeader::Load(const std::uint8_t* p) {
    version = p[0];
    year = p[1];
    month = p[2];
    day = p[3];
    fileName = LoadZeroPadded(p + 4, 16);
    blockSize = GetLE16(p + 20);
    blockAdder = GetLE16(p + 22);
    prodFlag = p[24];
    numTags = p[25];
    tagSize = p[26];
    tagsUsed = GetLE16(p + 28);
    language = p[31];
    numPages = GetLE32(p + 32);
    freePage = GetLE32(p + 36);
    blockFree = GetLE32(p + 40);
    updYear = p[44];
    updMonth = p[45];
    updDay = p[46];
}

void TMDXFileHeader::Store(std::uint8_t* p) const {
    // Clearing all kFileHeaderSize bytes keeps the unwritten Dummy1 and Dummy2 bytes (27 and 30)
    // zero.
    std::memset(p, 0, kFileHeaderSize);
    p[0] = version;
    p[1] = year;
    p[2] = month;
    p[3] = day;
    // Only the first 8 characters of the name are written, and the rest of the 16-byte field stays
    // zero.
    StoreZeroPadded(p + 4, 16, fileName.substr(0, 8));
    SetLE16(p + 20, blockSize);
    SetLE16(p + 22, blockAdder);
    p[24] = prodFlag;
    p[25] = numTags;
    p[26] = tagSize;
    SetLE16(p + 28, tagsUsed);
    p[31] = language;
    SetLE32(p + 32, numPages);
    SetLE32(p + 36, freePage);
    SetLE32(p + 40, blockFree);
    p[44] = updYear;
    p[45] = updMonth;
    p[46] = updDay;
}

// The six info bytes follow the name at 4 + nameSize, so KeyType sits at byte 20 when nameSize is
// 11 and at byte 42 when it is 33.
void TMDXTagEntry::Load(const std::uint8_t* p, std::size_t nameSize) {
    headerPage = GetLE32(p);
    name = LoadZeroPadded(p + 4, nameSize);
    const std::uint8_t* info = p + 4 + nameSize;
    keyFormat = info[0];
    forwardTagLess = info[1];
    forwardTagMore = info[2];
    backwardTag = info[3];
    reserved = info[4];
    keyType = static_cast<char>(info[5]);
}

// Only nameSize + 10 bytes are written; unlike the header Stores, the entry is not cleared first.
void TMDXTagEntry::Store(std::uint8_t* p, std::size_t nameSize) const {
    SetLE32(p, headerPage);
    StoreZeroPadded(p + 4, nameSize, name);
    std::uint8_t* info = p + 4 + nameSize;
    info[0] = keyFormat;
    info[1] = forwardTagLess;
    info[2] = forwardTagMore;
    info[3] = backwardTag;
    info[4] = reserved;
    info[5] = static_cast<std::uint8_t>(keyType);
}

void TMDXTagHeader::Load(const std::uint8_t* p) {
    rootPage = GetLE32(p);
    numPages = GetLE32(p + 4);
    keyFormat = p[8];
    keyType = static_cast<char>(p[9]);
    dummy = p[10];
    keyLen = GetLE16(p + 12);
    maxNumKeys = GetLE16(p + 14);
    secondaryKeyType = GetLE16(p + 16);
    keyRecLen = GetLE16(p + 18);
    version = p[20];
    unique = p[23];
    expression = LoadZeroPadded(p + 24, kExpressionSize);
    forExist = p[245];
    keyExist = p[246];
    firstBlock = GetLE32(p + 248);
    lastBlock = GetLE32(p + 252);
    updYear = p[257];
    updMonth = p[258];
    updDay = p[259];
}

// Clearing all 260 bytes first leaves the unwritten bytes 11, 21–22, 244, 247 and 256 zero.
void TMDXTagHeader::Store(std::uint8_t* p) const {
    std::memset(p, 0, kTagHeaderSize);
    SetLE32(p, rootPage);
    SetLE32(p + 4, numPages);
    p[8] = keyFormat;
    p[9] = static_cast<std::uint8_t>(keyType);
    p[10] = dummy;
    SetLE16(p + 12, keyLen);
    SetLE16(p + 14, maxNumKeys);
    SetLE16(p + 16, secondaryKeyType);
    SetLE16(p + 18, keyRecLen);
    p[20] = version;
    p[23] = unique;
    StoreZeroPadded(p + 24, kExpressionSize, expression);
    p[245] = forExist;
    p[246] = keyExist;
    SetLE32(p + 248, firstBlock);
    SetLE32(p + 252, lastBlock);
    p[257] = updYear;
    p[258] = updMonth;
    p[259] = updDay;
}

}  // namespace dalvera::mdx
