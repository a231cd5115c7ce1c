// One 512-byte node of a CDX tree, decoded into plain arrays, and its on-disk form.
//
// The node's fields are in UCDXLayout.h.
//
// Invariants of a decoded node: keys.size() == count × keyLength, recNos.size() == count,
// links.size() == count for an interior node and 0 for a leaf. DecodeCDXNode checks every count,
// bit width, mask, prefix and trailing length against the node before using it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/index/cdx/UCDXLayout.h"

namespace dalvera {

// Longest key a node can hold two of (interior: 2 × (240 + 8) <= 500; leaf: 2 × (240 + 4) <= 488).
inline constexpr std::uint16_t kCDXMaxKeyLength = 240;

// What a node's keys look like: their length and their trailing filler.
struct TCDXKeyFormat {
    std::uint16_t keyLength = 10;
    bool blankFilled = true;  // filler is ' ' (C keys) rather than 0
};

struct TCDXNode {
    std::uint16_t attributes = kNodeLeaf;
    std::uint32_t left = kNoNode;
    std::uint32_t right = kNoNode;
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> recNos;
    std::vector<std::uint32_t> links;
    // A leaf's stored key bytes when known, else -1. Whoever changes keys sets it (or -1).
    std::int32_t packedKeyBytes = -1;

    bool IsLeaf() const { return (attributes & kNodeLeaf) != 0; }
    bool IsRoot() const { return (attributes & kNodeRoot) != 0; }
    std::size_t Count() const { return recNos.size(); }
    const std::uint8_t* Key(std::size_t i, std::uint16_t keyLength) const { return keys.data() + i * keyLength; }
    void Clear() {
        keys.clear();
        recNos.clear();
        links.clear();
        packedKeyBytes = -1;
    }
};

// Bit widths of a leaf holding keys of keyLength and record numbers up to maxRecNo; false when
// the record number needs more than 32 bits.
struct TCDXLeafLayout {
    unsigned recBits = 16, dupBits = 0, trailBits = 0, bytesPerEntry = 0;
};
bool CDXLeafLayout(std::uint16_t keyLength, std::uint32_t maxRecNo, TCDXLeafLayout& out);
// Trailing filler bytes of a key.
unsigned CDXTrailing(const std::uint8_t* key, std::uint16_t keyLength, bool blankFilled);
// Leading bytes two keys share.
unsigned CDXSharedPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t keyLength);

// Key bytes a leaf stores for key after before (nullptr: key is the leaf's first).
unsigned CDXStoredBytes(const std::uint8_t* before, const std::uint8_t* key, const TCDXKeyFormat& format);

// True when the node's entries fit its on-disk form.
bool CDXNodeFits(const TCDXNode& node, const TCDXKeyFormat& format);
// The same, using and filling a leaf's packedKeyBytes.
bool CDXNodeFitsCached(TCDXNode& node, const TCDXKeyFormat& format);
// Writes the node's on-disk form; false (raw undefined) when it does not fit.
bool EncodeCDXNode(const TCDXNode& node, const TCDXKeyFormat& format, std::uint8_t* raw);
// Decodes raw; false with the reason in why when the node is damaged.
bool DecodeCDXNode(const std::uint8_t* raw, const TCDXKeyFormat& format, TCDXNode& node, std::string& why);

}  // namespace dalvera
