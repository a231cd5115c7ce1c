#include "dbf/index/cdx/UCDXNode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

namespace {

// Leaf header offsets.
constexpr std::size_t nAttributes = 0, nCount = 2, nLeft = 4, nRight = 8, nFree = 12, nRecMask = 14,
                      nDupMask = 18, nTrailMask = 19, nRecBits = 20, nDupBits = 21, nTrailBits = 22,
                      nBytesPerEntry = 23;

unsigned BitsFor(std::uint64_t value) {
    unsigned bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Stored key bytes of entry i of a leaf, and its duplicate and trailing counts.
struct TPacked {
    unsigned dup, trail, stored;
};
TPacked Pack(const TCDXNode& node, std::size_t i, const TCDXKeyFormat& f) {
    const std::uint8_t* key = node.Key(i, f.keyLength);
    const unsigned trail = CDXTrailing(key, f.keyLength, f.blankFilled);
    unsigned dup = i == 0 ? 0 : CDXSharedPrefix(node.Key(i - 1, f.keyLength), key, f.keyLength);
    dup = std::min(dup, f.keyLength - trail);
    return {dup, trail, f.keyLength - dup - trail};
}

std::uint32_t MaxRecNo(const TCDXNode& node) {
    std::uint32_t m = 0;
    for (std::uint32_t r : node.recNos) m = std::max(m, r);
    return m;
}

}  // namespace

bool CDXLeafLayout(std::uint16_t keyLength, std::uint32_t maxRecNo, TCDXLeafLayout& out) {
    out.dupBits = out.trailBits = std::max(1u, BitsFor(keyLength));
    unsigned recBits = std::max(16u, BitsFor(maxRecNo));
    const unsigned total = (recBits + 2 * out.dupBits + 7) / 8 * 8;
    recBits = total - 2 * out.dupBits;
    if (recBits > 32) {
        if (BitsFor(maxRecNo) > 32) return false;
        recBits = 32;  // the mask field holds 32 bits; the spare bits stay zero
    }
    out.recBits = recBits;
    out.bytesPerEntry = total / 8;
    return true;
}

// Both helpers below run for every entry of every leaf written, so they compare eight bytes at a
// time and finish byte by byte.

unsigned CDXTrailing(const std::uint8_t* key, std::uint16_t keyLength, bool blankFilled) {
    const std::uint8_t filler = blankFilled ? ' ' : 0;
    const std::uint64_t fill8 = 0x0101010101010101ull * filler;
    unsigned n = 0;
    while (n + 8 <= keyLength) {
        std::uint64_t w;
        std::memcpy(&w, key + keyLength - n - 8, 8);
        if (w != fill8) break;
        n += 8;
    }
    while (n < keyLength && key[keyLength - 1 - n] == filler) ++n;
    return n;
}

unsigned CDXSharedPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t keyLength) {
    unsigned n = 0;
    while (n + 8 <= keyLength) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return n + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
            break;
        }
        n += 8;
    }
    while (n < keyLength && a[n] == b[n]) ++n;
    return n;
}

unsigned CDXStoredBytes(const std::uint8_t* before, const std::uint8_t* key, const TCDXKeyFormat& f) {
    const unsigned trail = CDXTrailing(key, f.keyLength, f.blankFilled);
    const unsigned dup = before ? std::min(CDXSharedPrefix(before, key, f.keyLength), f.keyLength - trail) : 0;
    return f.keyLength - dup - trail;
}

bool CDXNodeFitsCached(TCDXNode& node, const TCDXKeyFormat& f) {
    if (!node.IsLeaf()) return CDXNodeFits(node, f);
    const std::size_t count = node.Count();
    if (count > 0xFFFF) return false;
    if (node.packedKeyBytes < 0) {
        std::size_t packed = 0;
        for (std::size_t i = 0; i < count; ++i) packed += Pack(node, i, f).stored;
        node.packedKeyBytes = static_cast<std::int32_t>(packed);
    }
    TCDXLeafLayout layout;
    if (!CDXLeafLayout(f.keyLength, MaxRecNo(node), layout)) return false;
    return count * layout.bytesPerEntry + static_cast<std::size_t>(node.packedKeyBytes) <= kLeafSpace;
}

bool CDXNodeFits(const TCDXNode& node, const TCDXKeyFormat& f) {
    const std::size_t count = node.Count();
    if (count > 0xFFFF) return false;
    if (!node.IsLeaf()) return count * (f.keyLength + 8u) <= kInteriorSpace;
    TCDXLeafLayout layout;
    if (!CDXLeafLayout(f.keyLength, MaxRecNo(node), layout)) return false;
    std::size_t used = count * layout.bytesPerEntry;
    if (used > kLeafSpace) return false;
    for (std::size_t i = 0; i < count; ++i) {
        used += Pack(node, i, f).stored;
        if (used > kLeafSpace) return false;
    }
    return true;
}

bool EncodeCDXNode(const TCDXNode& node, const TCDXKeyFormat& f, std::uint8_t* raw) {
    std::memset(raw, 0, kCDXNodeSize);
    const std::size_t count = node.Count();
    if (count > 0xFFFF) return false;
    SetLE16(raw + nAttributes, node.attributes);
    SetLE16(raw + nCount, static_cast<std::uint16_t>(count));
    SetLE32(raw + nLeft, node.left);
    SetLE32(raw + nRight, node.right);
    const std::uint16_t kl = f.keyLength;
    if (!node.IsLeaf()) {
        if (count * (kl + 8u) > kInteriorSpace) return false;
        std::uint8_t* p = raw + kInteriorHeaderSize;
        for (std::size_t i = 0; i < count; ++i, p += kl + 8) {
            std::memcpy(p, node.Key(i, kl), kl);
            SetBE32(p + kl, node.recNos[i]);
            SetBE32(p + kl + 4, node.links[i]);
        }
        return true;
    }
    TCDXLeafLayout layout;
    if (!CDXLeafLayout(kl, MaxRecNo(node), layout)) return false;
    const std::size_t bpe = layout.bytesPerEntry;
    std::size_t entryEnd = kLeafHeaderSize + count * bpe;
    std::size_t keyStart = kCDXNodeSize;
    if (entryEnd > keyStart) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const TPacked pk = Pack(node, i, f);
        if (keyStart < entryEnd + pk.stored) return false;
        keyStart -= pk.stored;
        std::memcpy(raw + keyStart, node.Key(i, kl) + pk.dup, pk.stored);
        const std::uint64_t entry = (static_cast<std::uint64_t>(pk.trail) << (layout.recBits + layout.dupBits)) |
                                    (static_cast<std::uint64_t>(pk.dup) << layout.recBits) | node.recNos[i];
        std::uint8_t* e = raw + kLeafHeaderSize + i * bpe;
        for (std::size_t b = 0; b < bpe; ++b) e[b] = static_cast<std::uint8_t>(entry >> (8 * b));
    }
    SetLE16(raw + nFree, static_cast<std::uint16_t>(keyStart - entryEnd));
    SetLE32(raw + nRecMask, static_cast<std::uint32_t>((std::uint64_t{1} << layout.recBits) - 1));
    raw[nDupMask] = static_cast<std::uint8_t>((1u << layout.dupBits) - 1);
    raw[nTrailMask] = static_cast<std::uint8_t>((1u << layout.trailBits) - 1);
    raw[nRecBits] = static_cast<std::uint8_t>(layout.recBits);
    raw[nDupBits] = static_cast<std::uint8_t>(layout.dupBits);
    raw[nTrailBits] = static_cast<std::uint8_t>(layout.trailBits);
    raw[nBytesPerEntry] = static_cast<std::uint8_t>(bpe);
    return true;
}

bool DecodeCDXNode(const std::uint8_t* raw, const TCDXKeyFormat& f, TCDXNode& node, std::string& why) {
    node.Clear();
    node.attributes = GetLE16(raw + nAttributes);
    node.left = GetLE32(raw + nLeft);
    node.right = GetLE32(raw + nRight);
    const std::size_t count = GetLE16(raw + nCount);
    const std::uint16_t kl = f.keyLength;
    if (!node.IsLeaf()) {
        if (count * (kl + 8u) > kInteriorSpace) {
            why = std::to_string(count) + " keys of " + std::to_string(kl) + " bytes do not fit an interior node";
            return false;
        }
        node.keys.resize(count * kl);
        node.recNos.resize(count);
        node.links.resize(count);
        const std::uint8_t* p = raw + kInteriorHeaderSize;
        for (std::size_t i = 0; i < count; ++i, p += kl + 8) {
            std::memcpy(node.keys.data() + i * kl, p, kl);
            node.recNos[i] = GetBE32(p + kl);
            node.links[i] = GetBE32(p + kl + 4);
        }
        return true;
    }
    const unsigned recBits = raw[nRecBits], dupBits = raw[nDupBits], trailBits = raw[nTrailBits];
    const std::size_t bpe = raw[nBytesPerEntry];
    if (bpe < 1 || bpe > 8 || recBits < 1 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > 8 * bpe) {
        why = "bit widths " + std::to_string(recBits) + "/" + std::to_string(dupBits) + "/" +
              std::to_string(trailBits) + " in " + std::to_string(bpe) + " bytes per entry";
        return false;
    }
    if (GetLE32(raw + nRecMask) != static_cast<std::uint32_t>((std::uint64_t{1} << recBits) - 1) ||
        raw[nDupMask] != (1u << dupBits) - 1 || raw[nTrailMask] != (1u << trailBits) - 1) {
        why = "masks do not match the bit widths";
        return false;
    }
    const std::size_t entryEnd = kLeafHeaderSize + count * bpe;
    if (entryEnd > kCDXNodeSize) {
        why = std::to_string(count) + " entries run past the node";
        return false;
    }
    node.keys.resize(count * kl);
    node.recNos.resize(count);
    const std::uint8_t filler = f.blankFilled ? ' ' : 0;
    std::size_t keyStart = kCDXNodeSize;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t entry = 0;
        const std::uint8_t* e = raw + kLeafHeaderSize + i * bpe;
        for (std::size_t b = 0; b < bpe; ++b) entry |= static_cast<std::uint64_t>(e[b]) << (8 * b);
        const auto recNo = static_cast<std::uint32_t>(entry & ((std::uint64_t{1} << recBits) - 1));
        const auto dup = static_cast<unsigned>((entry >> recBits) & ((1u << dupBits) - 1));
        const auto trail = static_cast<unsigned>((entry >> (recBits + dupBits)) & ((1u << trailBits) - 1));
        if (dup + trail > kl || (i == 0 && dup != 0)) {
            why = "entry " + std::to_string(i) + " has duplicate count " + std::to_string(dup) + " and trailing count " +
                  std::to_string(trail) + " for keys of " + std::to_string(kl) + " bytes";
            return false;
        }
        const unsigned stored = kl - dup - trail;
        if (keyStart < entryEnd + stored) {
            why = "key bytes of entry " + std::to_string(i) + " run into the entries";
            return false;
        }
        keyStart -= stored;
        std::uint8_t* key = node.keys.data() + i * kl;
        if (dup) std::memcpy(key, key - kl, dup);
        std::memcpy(key + dup, raw + keyStart, stored);
        std::memset(key + dup + stored, filler, trail);
        node.recNos[i] = recNo;
    }
    if (GetLE16(raw + nFree) != keyStart - entryEnd) {
        why = "free space " + std::to_string(GetLE16(raw + nFree)) + " instead of " + std::to_string(keyStart - entryEnd);
        return false;
    }
    node.packedKeyBytes = static_cast<std::int32_t>(kCDXNodeSize - keyStart);
    return true;
}

}  // namespace dalvera
