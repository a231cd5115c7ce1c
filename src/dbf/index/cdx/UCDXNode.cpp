/*
 * Converts a decoded TCDXNode to and from its 512-byte on-disk form and tells whether a node's
 * entries fit that form. Interior nodes are fixed-size records of key, big-endian record number
 * and child offset. Leaves pack each key as bit-field entries growing forward from offset 24, with
 * the key bytes growing backward from the node's end. Each key drops the prefix it shares with the
 * previous key and its trailing filler. CDXLeafLayout derives the entry bit widths from the key
 * length and the largest record number; the fit checks, the encoder and the decoder all use it, so
 * they agree. A leaf's packedKeyBytes is filled by DecodeCDXNode and by CDXNodeFitsCached, and is
 * -1 when unknown.
 */
#include "dbf/index/cdx/UCDXNode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

namespace {

using cdx::FieldGet;
using cdx::FieldSet;
namespace interior = cdx::interior;
namespace leaf = cdx::leaf;
namespace node = cdx::node;

// Width of value in bits, 0 for 0: 10 gives 4, 240 gives 8, 1000 gives 10.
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
    // dup is held to keyLength - trail so dup + trail never exceeds the key: for keyLength 5, "AB
    // " after "AB   " shares 5 bytes but has trail 3, so dup is 2 and stored is 0.
    dup = std::min(dup, f.keyLength - trail);
    return {dup, trail, f.keyLength - dup - trail};
}

// A number with the same highest set bit as the largest record number of the node, which is all
// the leaf layout depends on: the OR of them all, four at a time.
std::uint32_t RecNoBits(const TCDXNode& node) {
    const std::uint32_t* r = node.recNos.data();
    const std::size_t n = node.recNos.size();
    std::uint32_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        m0 |= r[i];
        m1 |= r[i + 1];
        m2 |= r[i + 2];
        m3 |= r[i + 3];
    }
    // Picks up the 0 to 3 record numbers left over from the groups of four.
    for (; i < n; ++i) m0 |= r[i];
    return m0 | m1 | m2 | m3;
}

}  // namespace

bool CDXLeafLayout(std::uint16_t keyLength, std::uint32_t maxRecNo, TCDXLeafLayout& out) {
    // Duplicate and trailing counts get equal widths, enough to hold keyLength. The record field
    // starts at 16 bits or the record number's width, and the entry is rounded up to whole bytes
    // with the spare bits going to the record field. keyLength 10 (4 bits each) with maxRecNo 1000
    // gives 16 + 8 = 24 bits: 3 bytes, recBits 16. maxRecNo 70000 (17 bits) gives 25 bits, rounded
    // to 32: 4 bytes, recBits 24.
    out.dupBits = out.trailBits = std::max(1u, BitsFor(keyLength));
    unsigned recBits = std::max(16u, BitsFor(maxRecNo));
    const unsigned total = (recBits + 2 * out.dupBits + 7) / 8 * 8;
    recBits = total - 2 * out.dupBits;
    // keyLength 4 to 7 (3 bits each) with a 32-bit record number gives 38 bits rounded to 40, so
    // recBits would be 34. It is held to 32, and the decoder accepts this because it only requires
    // the three widths to fit within the entry.
    if (recBits > 32) {
        if (BitsFor(maxRecNo) > 32) return false;
        recBits = 32;  // the mask field holds 32 bits; the spare bits stay zero
    }
    out.recBits = recBits;
    out.bytesPerEntry = total / 8;
    return true;
}

// Both helpers below run for every entry of every leaf written and every key added, so they
// compare eight bytes at a time; a key of 8 bytes or more ends with one word that overlaps bytes
// already compared (equal there, so they cannot decide), never byte by byte.

namespace {

std::uint64_t LoadWord(const std::uint8_t* p) {
    std::uint64_t w;
    // memcpy reads eight bytes at any alignment, since keys sit at arbitrary offsets in the node's
    // byte vector.
    std::memcpy(&w, p, 8);
    return w;
}

}  // namespace

unsigned CDXTrailing(const std::uint8_t* key, std::uint16_t keyLength, bool blankFilled) {
    // Big-endian hosts and keys under 8 bytes use only the byte loop at the end, which gives the
    // same count.
    const std::uint8_t filler = blankFilled ? ' ' : 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (keyLength >= 8) {
            const std::uint64_t fill8 = 0x0101010101010101ull * filler;
            // Counted from the end: in a little-endian word the last bytes are the highest.
            unsigned n = 0;
            for (; n + 8 <= keyLength; n += 8) {
                const std::uint64_t x = LoadWord(key + keyLength - n - 8) ^ fill8;
                // Example: keyLength 10, "ABC" plus 7 blanks. The word over bytes 2..9 xors to
                // nonzero only in its lowest byte, so countl_zero is 56 and the result is 7.
                if (x != 0) return n + static_cast<unsigned>(std::countl_zero(x)) / 8;
            }
            // Every byte was filler; this happens only when keyLength is a multiple of 8.
            if (n == keyLength) return n;
            // The first keyLength - n bytes remain; the word over the first eight ends in filler.
            const std::uint64_t x = LoadWord(key) ^ fill8;
            if (x == 0) return keyLength;
            // The overlapping 8 - (keyLength - n) bytes are filler and get subtracted. Example:
            // "A" plus 9 blanks, keyLength 10. The first word leaves n = 8; the word over bytes
            // 0..7 gives countl_zero/8 = 7, so the result is 8 + 7 - 6 = 9.
            return n + static_cast<unsigned>(std::countl_zero(x)) / 8 - (8 - (keyLength - n));
        }
    }
    unsigned n = 0;
    while (n < keyLength && key[keyLength - 1 - n] == filler) ++n;
    return n;
}

unsigned CDXSharedPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t keyLength) {
    if constexpr (std::endian::native == std::endian::little) {
        if (keyLength >= 8) {
            unsigned n = 0;
            for (; n + 8 <= keyLength; n += 8) {
                const std::uint64_t x = LoadWord(a + n) ^ LoadWord(b + n);
                // On a little-endian host the lowest set bit of the xor falls in the first
                // differing byte.
                if (x != 0) return n + static_cast<unsigned>(std::countr_zero(x)) / 8;
            }
            if (n == keyLength) return n;
            // The last eight bytes: those before n are equal, so the first difference is past n.
            const unsigned last = keyLength - 8u;
            const std::uint64_t x = LoadWord(a + last) ^ LoadWord(b + last);
            // Example keyLength 10 with bytes 0..7 equal: last is 2, and a difference only in byte
            // 9 gives 2 + 7 = 9.
            return x == 0 ? keyLength : last + static_cast<unsigned>(std::countr_zero(x)) / 8;
        }
    }
    unsigned n = 0;
    while (n < keyLength && a[n] == b[n]) ++n;
    return n;
}

unsigned CDXStoredBytes(const std::uint8_t* before, const std::uint8_t* key, const TCDXKeyFormat& f) {
    const unsigned trail = CDXTrailing(key, f.keyLength, f.blankFilled);
    // Same rule as Pack; no previous key means nothing is shared.
    const unsigned dup = before ? std::min(CDXSharedPrefix(before, key, f.keyLength), f.keyLength - trail) : 0;
    return f.keyLength - dup - trail;
}

bool CDXNodeFitsCached(TCDXNode& node, const TCDXKeyFormat& f) {
    if (!node.IsLeaf()) return CDXNodeFits(node, f);
    const std::size_t count = node.Count();
    // The node's Count field is 16 bits.
    if (count > 0xFFFF) return false;
    // Computed once, then adjusted by Insert or reset to -1 by whoever edits the keys; interior
    // nodes take the uncached path above.
    if (node.packedKeyBytes < 0) {
        std::size_t packed = 0;
        for (std::size_t i = 0; i < count; ++i) packed += Pack(node, i, f).stored;
        node.packedKeyBytes = static_cast<std::int32_t>(packed);
    }
    TCDXLeafLayout layout;
    if (!CDXLeafLayout(f.keyLength, RecNoBits(node), layout)) return false;
    // Entries and stored key bytes share the 488 bytes after the leaf header.
    return count * layout.bytesPerEntry + static_cast<std::size_t>(node.packedKeyBytes) <= kLeafSpace;
}

bool CDXNodeFits(const TCDXNode& node, const TCDXKeyFormat& f) {
    const std::size_t count = node.Count();
    if (count > 0xFFFF) return false;
    // keyLength 10 gives 18-byte records: 27 fit (486 bytes), 28 need 504.
    if (!node.IsLeaf()) return count * (f.keyLength + interior::kRecordExtra) <= kInteriorSpace;
    TCDXLeafLayout layout;
    if (!CDXLeafLayout(f.keyLength, RecNoBits(node), layout)) return false;
    std::size_t used = count * layout.bytesPerEntry;
    // Stops as soon as the running total passes the space, without packing the remaining keys.
    if (used > kLeafSpace) return false;
    for (std::size_t i = 0; i < count; ++i) {
        used += Pack(node, i, f).stored;
        if (used > kLeafSpace) return false;
    }
    return true;
}

bool EncodeCDXNode(const TCDXNode& node, const TCDXKeyFormat& f, std::uint8_t* raw) {
    // Zeroing leaves the unnamed header bytes and the free gap as zero.
    std::memset(raw, 0, kCDXNodeSize);
    const std::size_t count = node.Count();
    if (count > 0xFFFF) return false;
    FieldSet(raw, node::kAttributes, node.attributes);
    FieldSet(raw, node::kCount, static_cast<std::uint16_t>(count));
    FieldSet(raw, node::kLeft, node.left);
    FieldSet(raw, node::kRight, node.right);
    const std::uint16_t kl = f.keyLength;
    if (!node.IsLeaf()) {
        const std::size_t record = kl + interior::kRecordExtra;
        if (count * record > interior::kRecords.size) return false;
        std::uint8_t* p = raw + interior::kRecords.offset;
        for (std::size_t i = 0; i < count; ++i, p += record) {
            std::memcpy(p, node.Key(i, kl), kl);
            SetBE32(p + kl + interior::kRecNoAfterKey, node.recNos[i]);
            SetBE32(p + kl + interior::kChildAfterKey, node.links[i]);
        }
        return true;
    }
    TCDXLeafLayout layout;
    if (!CDXLeafLayout(kl, RecNoBits(node), layout)) return false;
    const std::size_t bpe = layout.bytesPerEntry;
    // Entries run forward from 24; key bytes are laid backward from 512, the first key last.
    std::size_t entryEnd = leaf::kEntries.offset + count * bpe;
    std::size_t keyStart = leaf::kEntries.End();
    if (entryEnd > keyStart) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const TPacked pk = Pack(node, i, f);
        // Checked before subtracting so the unsigned keyStart cannot pass below the end of the
        // entries.
        if (keyStart < entryEnd + pk.stored) return false;
        keyStart -= pk.stored;
        std::memcpy(raw + keyStart, node.Key(i, kl) + pk.dup, pk.stored);
        const std::uint64_t entry = (static_cast<std::uint64_t>(pk.trail) << (layout.recBits + layout.dupBits)) |
                                    (static_cast<std::uint64_t>(pk.dup) << layout.recBits) | node.recNos[i];
        std::uint8_t* e = raw + leaf::kEntries.offset + i * bpe;
        // Only the low bpe bytes are written, lowest byte first.
        for (std::size_t b = 0; b < bpe; ++b) e[b] = static_cast<std::uint8_t>(entry >> (8 * b));
    }
    FieldSet(raw, leaf::kFree, static_cast<std::uint16_t>(keyStart - entryEnd));
    // Shifted in 64 bits so recBits 32 yields 0xFFFFFFFF instead of an undefined 32-bit shift.
    FieldSet(raw, leaf::kRecMask, static_cast<std::uint32_t>((std::uint64_t{1} << layout.recBits) - 1));
    FieldSet(raw, leaf::kDupMask, static_cast<std::uint8_t>((1u << layout.dupBits) - 1));
    FieldSet(raw, leaf::kTrailMask, static_cast<std::uint8_t>((1u << layout.trailBits) - 1));
    FieldSet(raw, leaf::kRecBits, static_cast<std::uint8_t>(layout.recBits));
    FieldSet(raw, leaf::kDupBits, static_cast<std::uint8_t>(layout.dupBits));
    FieldSet(raw, leaf::kTrailBits, static_cast<std::uint8_t>(layout.trailBits));
    FieldSet(raw, leaf::kBytesPerEntry, static_cast<std::uint8_t>(bpe));
    return true;
}

bool DecodeCDXNode(const std::uint8_t* raw, const TCDXKeyFormat& f, TCDXNode& node, std::string& why) {
    node.Clear();
    node.attributes = static_cast<std::uint16_t>(FieldGet(raw, node::kAttributes));
    node.left = FieldGet(raw, node::kLeft);
    node.right = FieldGet(raw, node::kRight);
    const std::size_t count = FieldGet(raw, node::kCount);
    const std::uint16_t kl = f.keyLength;
    if (!node.IsLeaf()) {
        const std::size_t record = kl + interior::kRecordExtra;
        // The encoder's bound, applied before any key is read from the records.
        if (count * record > interior::kRecords.size) {
            why = std::to_string(count) + " keys of " + std::to_string(kl) + " bytes do not fit an interior node";
            return false;
        }
        node.keys.resize(count * kl);
        node.recNos.resize(count);
        node.links.resize(count);
        const std::uint8_t* p = raw + interior::kRecords.offset;
        for (std::size_t i = 0; i < count; ++i, p += record) {
            std::memcpy(node.keys.data() + i * kl, p, kl);
            node.recNos[i] = GetBE32(p + kl + interior::kRecNoAfterKey);
            node.links[i] = GetBE32(p + kl + interior::kChildAfterKey);
        }
        return true;
    }
    const unsigned recBits = FieldGet(raw, leaf::kRecBits), dupBits = FieldGet(raw, leaf::kDupBits),
                   trailBits = FieldGet(raw, leaf::kTrailBits);
    const std::size_t bpe = FieldGet(raw, leaf::kBytesPerEntry);
    // These bounds keep every shift below 64 and the three fields within the entry before any
    // entry is read.
    if (bpe < 1 || bpe > 8 || recBits < 1 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > 8 * bpe) {
        why = "bit widths " + std::to_string(recBits) + "/" + std::to_string(dupBits) + "/" +
              std::to_string(trailBits) + " in " + std::to_string(bpe) + " bytes per entry";
        return false;
    }
    // The masks are redundant with the widths and must match them exactly.
    if (FieldGet(raw, leaf::kRecMask) != static_cast<std::uint32_t>((std::uint64_t{1} << recBits) - 1) ||
        FieldGet(raw, leaf::kDupMask) != (1u << dupBits) - 1 || FieldGet(raw, leaf::kTrailMask) != (1u << trailBits) - 1) {
        why = "masks do not match the bit widths";
        return false;
    }
    const std::size_t entryEnd = leaf::kEntries.offset + count * bpe;
    if (entryEnd > leaf::kEntries.End()) {
        why = std::to_string(count) + " entries run past the node";
        return false;
    }
    node.keys.resize(count * kl);
    node.recNos.resize(count);
    const std::uint8_t filler = f.blankFilled ? ' ' : 0;
    std::size_t keyStart = leaf::kEntries.End();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t entry = 0;
        const std::uint8_t* e = raw + leaf::kEntries.offset + i * bpe;
        for (std::size_t b = 0; b < bpe; ++b) entry |= static_cast<std::uint64_t>(e[b]) << (8 * b);
        const auto recNo = static_cast<std::uint32_t>(entry & ((std::uint64_t{1} << recBits) - 1));
        const auto dup = static_cast<unsigned>((entry >> recBits) & ((1u << dupBits) - 1));
        const auto trail = static_cast<unsigned>((entry >> (recBits + dupBits)) & ((1u << trailBits) - 1));
        // The first entry cannot share a prefix because there is no earlier key to copy from, and
        // dup + trail at most kl keeps stored non-negative.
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
        // Copies the shared prefix from the previous decoded key, which is already complete
        // because keys are rebuilt in order.
        if (dup) std::memcpy(key, key - kl, dup);
        std::memcpy(key + dup, raw + keyStart, stored);
        std::memset(key + dup + stored, filler, trail);
        node.recNos[i] = recNo;
    }
    // The free field must equal the remaining gap exactly, which catches counts and lengths that
    // disagree with the key bytes.
    if (FieldGet(raw, leaf::kFree) != keyStart - entryEnd) {
        why = "free space " + std::to_string(FieldGet(raw, leaf::kFree)) + " instead of " + std::to_string(keyStart - entryEnd);
        return false;
    }
    // Filled here so a fit check right after decoding needs no repacking.
    node.packedKeyBytes = static_cast<std::int32_t>(leaf::kEntries.End() - keyStart);
    return true;
}

}  // namespace dalvera
