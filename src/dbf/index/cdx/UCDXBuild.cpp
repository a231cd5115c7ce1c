// TCDXFile::Build: a tag's tree made bottom-up from sorted entries (what REINDEX uses).
#include "dbf/index/cdx/UCDXFile.h"

#include <algorithm>
#include <cstring>

#include "dbf/index/cdx/UCDXKey.h"
#include "dbf/core/UDBFErrors.h"

namespace dalvera {

namespace {

// Gives the key bytes of a std::string to the tree routines as unsigned bytes, without copying
// them.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

// Keys arrive as one flat string, entry i taking bytes [i*kl, (i+1)*kl). The cache is written out
// and dropped and the root offset reread from the tag header. Leaves are then packed greedily in
// key order. Levels are written upward until one node is left, and that node goes at the root's
// old offset. Each level below the top is appended contiguously at the file's end.
void TCDXFile::Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) {
    TStableRestart restart(*this);
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TTree& tree = TreeOf(tagNo);
    const std::uint16_t kl = tree.format.keyLength;
    // For example, a key length of 10 with 3 record numbers needs exactly 30 key bytes; any other
    // size is rejected before anything is touched.
    if (keys.size() != recNos.size() * kl)
        throw EDBFError(FFileName + ": Build got " + std::to_string(keys.size()) + " key bytes for " +
                        std::to_string(recNos.size()) + " entries");
    TOperation op(*this);
    FlushCache();
    DropCache();
    LoadRoot(tree);
    // The top node is written over this offset, so it must be node-aligned and the whole node must
    // lie inside the file.
    if (tree.root % kCDXNodeSize != 0 || tree.root + std::uint64_t{kCDXNodeSize} > FFileEnd)
        Damaged(tree.root, "root node outside the file");
    const std::uint8_t* k = Bytes(keys);

    // The entries kept: all, or the first of equal keys for a unique tag.
    std::vector<std::uint32_t> take;
    take.reserve(recNos.size());
    // Input must be in non-decreasing key order under the tag's comparison. For a unique tag, only
    // the first of each run of equal keys is kept: keys A, A, B give take = {0, 2}.
    for (std::size_t i = 0; i < recNos.size(); ++i) {
        if (recNos[i] == 0) throw EDBFError(FFileName + ": record number 0 cannot be indexed");
        if (i > 0) {
            const int c = Compare(tree, k + (i - 1) * kl, k + i * kl);
            if (c > 0) throw EDBFError(FFileName + ": Build entries are not in key order at entry " + std::to_string(i));
            if (c == 0 && tree.unique) continue;
        }
        take.push_back(static_cast<std::uint32_t>(i));
    }

    // Leaves, packed: [begin, end) ranges of take.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    {
        // For the leaf being filled: begin is its first index into take, count its entries, stored
        // its compressed key bytes, and maxRec its largest record number, which decides how wide
        // each entry's record field must be.
        std::size_t begin = 0, count = 0, stored = 0;
        std::uint32_t maxRec = 0;
        TCDXLeafLayout layout;
        CDXLeafLayout(kl, 0, layout);
        for (std::size_t t = 0; t < take.size(); ++t) {
            const std::uint8_t* key = k + std::size_t{take[t]} * kl;
            const std::uint32_t rec = recNos[take[t]];
            const unsigned trail = CDXTrailing(key, kl, tree.format.blankFilled);
            // The first attempt tries the current leaf. If the entry does not fit, the leaf is
            // closed and the second attempt places the entry, uncompressed against nothing, in a
            // fresh leaf. If even an empty leaf cannot take it, count is 0 and Build throws.
            for (int attempt = 0; attempt < 2; ++attempt) {
                // dup is the prefix shared with the previous kept key, capped so that dup + trail
                // never exceed kl; for kl 10, dup 2 and trail 4 the entry stores 4 key bytes.
                unsigned dup = count ? CDXSharedPrefix(k + std::size_t{take[t - 1]} * kl, key, kl) : 0;
                dup = std::min(dup, kl - trail);
                const unsigned size = kl - dup - trail;
                TCDXLeafLayout next = layout;
                // The layout only widens when a record number larger than any so far in this leaf
                // arrives; CDXLeafLayout fails when no layout can hold it.
                if (rec > maxRec && !CDXLeafLayout(kl, rec, next))
                    throw EDBFError(FFileName + ": record number " + std::to_string(rec) + " is too large for a leaf");
                // Every entry in the leaf pays bytesPerEntry under the possibly wider layout, so
                // the check counts count + 1 entries plus all stored key bytes against kLeafSpace.
                if ((count + 1) * next.bytesPerEntry + stored + size <= kLeafSpace) {
                    ++count;
                    stored += size;
                    maxRec = std::max(maxRec, rec);
                    layout = next;
                    break;
                }
                if (count == 0) throw EDBFError(FFileName + ": Error compressing node");
                ranges.emplace_back(begin, t);
                begin = t;
                count = stored = 0;
                maxRec = 0;
                CDXLeafLayout(kl, 0, layout);
            }
        }
        // With no entries at all this adds the range (0, 0), so the tag still gets one empty root
        // leaf.
        if (count > 0 || ranges.empty()) ranges.emplace_back(begin, take.size());
    }

    // Writes a level of nodes: the top one at the root's offset, the others appended.
    struct TChild {
        std::uint32_t lastEntry;  // index into take of the child's last entry
        std::uint32_t offset;
    };
    std::vector<TChild> children;
    std::vector<std::uint8_t> buffer;
    // A level of one node is the top and goes at tree.root. Any other level reserves nodes *
    // kCDXNodeSize bytes at FFileEnd, so its nodes sit side by side. That lets left and right
    // links be computed as at ± kCDXNodeSize. Nodes are encoded 128 at a time into buffer and
    // written with one WriteAt per chunk. children then holds this level's last entries and
    // offsets for the next level up.
    auto writeLevel = [&](std::size_t nodes, bool leaves, const auto& fill) {
        const bool top = nodes == 1;
        const std::uint64_t first = top ? tree.root : FFileEnd;
        if (!top) {
            CheckEnd(FFileEnd + std::uint64_t{nodes} * kCDXNodeSize);
            FFileEnd += std::uint64_t{nodes} * kCDXNodeSize;
        }
        constexpr std::size_t kChunk = 128;
        std::vector<TChild> made;
        made.reserve(nodes);
        TCDXNode node;
        for (std::size_t n0 = 0; n0 < nodes; n0 += kChunk) {
            const std::size_t n1 = std::min(nodes, n0 + kChunk);
            buffer.assign((n1 - n0) * kCDXNodeSize, 0);
            for (std::size_t n = n0; n < n1; ++n) {
                node.Clear();
                const std::uint32_t last = fill(n, node);
                node.attributes = static_cast<std::uint16_t>((leaves ? kNodeLeaf : 0) | (top ? kNodeRoot : 0));
                const auto at = static_cast<std::uint32_t>(first + n * kCDXNodeSize);
                node.left = n == 0 ? kNoNode : at - kCDXNodeSize;
                node.right = n + 1 == nodes ? kNoNode : at + kCDXNodeSize;
                if (!EncodeCDXNode(node, tree.format, buffer.data() + (n - n0) * kCDXNodeSize))
                    throw EDBFError(FFileName + ": Error compressing node");
                made.push_back({last, at});
            }
            WriteAt(first + n0 * kCDXNodeSize, buffer.data(), buffer.size(), "Write FPageSize exception");
        }
        children.swap(made);
    };
    writeLevel(ranges.size(), true, [&](std::size_t n, TCDXNode& node) {
        const auto [b, e] = ranges[n];
        for (std::size_t t = b; t < e; ++t) {
            node.keys.insert(node.keys.end(), k + std::size_t{take[t]} * kl, k + std::size_t{take[t] + 1} * kl);
            node.recNos.push_back(recNos[take[t]]);
        }
        // An empty range only occurs for the single empty leaf, which is the top, so its 0 is
        // never read as a separator.
        return e > b ? take[e - 1] : 0u;
    });
    // Each interior entry costs a full key plus kRecordExtra bytes, so perNode children fit in one
    // interior node.
    const std::size_t perNode = kInteriorSpace / (kl + cdx::interior::kRecordExtra);
    while (children.size() > 1) {
        const std::vector<TChild> below = std::move(children);
        children.clear();
        // Ceiling division: 300 children with perNode 100 give 3 interior nodes. The next pass
        // gives 1, which is written at the root and ends the loop.
        writeLevel((below.size() + perNode - 1) / perNode, false, [&](std::size_t n, TCDXNode& node) {
            const std::size_t b = n * perNode, e = std::min(below.size(), b + perNode);
            for (std::size_t c = b; c < e; ++c) {
                node.keys.insert(node.keys.end(), k + std::size_t{below[c].lastEntry} * kl,
                                 k + std::size_t{below[c].lastEntry + 1} * kl);
                node.recNos.push_back(recNos[below[c].lastEntry]);
                node.links.push_back(below[c].offset);
            }
            // A node's separator is the largest key below it, which is the last entry of its last
            // child.
            return below[e - 1].lastEntry;
        });
    }
    op.Commit();
}

}  // namespace dalvera
