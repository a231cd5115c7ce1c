// The B-tree algorithms of TCDXFile: finding, walking, adding, deleting, splitting.
#include "dbf/index/cdx/UCDXFile.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dbf/index/cdx/UCDXKey.h"
#include "dbf/core/UDBFErrors.h"

namespace dalvera {

// ---- tree walking

bool TCDXFile::Descend(const TTree& tree, const std::uint8_t* key, bool upper, TPath& path) {
    // Fills path from root to leaf with one offset, index and cached node per level. Each interior
    // record holds its child's last key, so the first record at or past the search key names the
    // child holding the position.
    path.clear();
    std::uint32_t off = tree.root;
    for (std::size_t depth = 0; depth <= kMaxDepth; ++depth) {
        TCached& entry = Cached(tree, off);
        const TCDXNode& node = entry.node;
        if (node.IsRoot() != (depth == 0))
            Damaged(off, depth == 0 ? "the root is not marked as root" : "a child link leads to a root");
        const std::size_t count = node.Count();
        const std::uint16_t kl = tree.format.keyLength;
        // A null key leaves hi at 0, so every level takes index 0 and the walk ends at the
        // leftmost leaf.
        std::size_t lo = 0, hi = key ? count : 0;
        while (lo < hi) {  // first entry after (upper) or not before (lower) key
            const std::size_t mid = (lo + hi) / 2;
            const int c = Compare(tree, key, node.Key(mid, kl));
            // Example with keys A B B C and search key B: upper ends at 3 (after both Bs), lower
            // at 1.
            if (upper ? c >= 0 : c > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (node.IsLeaf()) {
            path.push_back({off, lo, &entry});
            return true;
        }
        if (count == 0) Damaged(off, "interior node without keys");
        // The key is past every child's last key. A lower search has no entry at or after it. An
        // upper search takes the last child, landing at the end of the rightmost leaf where a new
        // largest key belongs.
        if (lo == count) {
            if (!upper) return false;
            lo = count - 1;
        }
        path.push_back({off, lo, &entry});
        off = node.links[lo];
    }
    // Reached only when no leaf turned up within kMaxDepth + 1 levels, which also ends a cycle of
    // child links.
    Damaged(tree.root, "tree deeper than 32 levels");
}

bool TCDXFile::NextLeaf(const TTree& tree, TPath& path) {
    // path must be a full root-to-leaf path, as Descend leaves it; its length does not change.
    const std::size_t leafLevel = path.size() - 1;
    const std::uint32_t previous = path.back().offset;
    const TCached* previousEntry = path.back().entry;
    std::size_t l = leafLevel;
    // Climbs to the nearest ancestor that has a further record after the one on the path.
    while (l > 0) {
        --l;
        const TCDXNode& node = path[l].entry->node;
        if (path[l].index + 1 < node.Count()) {
            ++path[l].index;
            break;
        }
        if (l == 0) return false;
    }
    if (leafLevel == 0) return false;
    // Goes back down through each level's first record, overwriting the path below the ancestor
    // and checking that the leaf is reached exactly at the old leaf depth.
    for (std::size_t k = l + 1; k <= leafLevel; ++k) {
        const std::uint32_t off = path[k - 1].entry->node.links[path[k - 1].index];
        TCached& entry = Cached(tree, off);
        const TCDXNode& node = entry.node;
        if (node.IsRoot()) Damaged(off, "a child link leads to a root");
        if (node.IsLeaf() != (k == leafLevel)) Damaged(off, "leaves at different depths");
        if (!node.IsLeaf() && node.Count() == 0) Damaged(off, "interior node without keys");
        path[k] = {off, 0, &entry};
    }
    const std::uint32_t leaf = path.back().offset;
    // The walk through the parents must agree with the leaves' own sibling links in both
    // directions.
    if (previousEntry->node.right != leaf || path.back().entry->node.left != previous)
        Damaged(leaf, "sibling links disagree with the tree");
    return true;
}

void TCDXFile::ScanTree(const TTree& tree, const TDBFKeyRange& range, const TVisit& visit) {
    TPath path;
    // An exclusive low bound descends as upper to start after all keys equal to it; no low bound
    // starts at the leftmost leaf.
    if (!Descend(tree, range.low, range.low && !range.lowInclusive, path)) return;
    const std::uint16_t kl = tree.format.keyLength;
    for (;;) {
        const std::uint32_t off = path.back().offset;
        const TCDXNode& leaf = path.back().entry->node;
        for (std::size_t i = path.back().index; i < leaf.Count(); ++i) {
            const std::uint8_t* key = leaf.Key(i, kl);
            if (range.high) {
                const int c = Compare(tree, key, range.high);
                // Keys are ordered, so the first key past the high bound ends the whole scan.
                if (c > 0 || (c == 0 && !range.highInclusive)) return;
            }
            if (!visit(key, leaf.recNos[i])) return;
        }
        if (!NextLeaf(tree, path)) return;
        // A long scan outside an update does not keep the leaves it has passed: the walk over a
        // whole tag at open would otherwise fill the kept nodes of a handle that appends next.
        if (!FInUpdate) {
            // off still names the leaf just left; dirty nodes stay cached because they still hold
            // unwritten changes.
            if (const TCached* kept = FNodes.Find(off); kept && !kept->dirty) EraseCached(off);
        }
    }
}

// ---- changing a tree

bool TCDXFile::HintedPosition(const TTree& tree, const std::uint8_t* key) {
    // The path of the previous insert is reused only within an update, and only while the epoch,
    // the shape counter (bumped by every split), the header and the root match what was recorded
    // with it; otherwise Insert makes a full descent.
    if (!FHint.valid || !FInUpdate || FHint.epoch != FEpoch || FHint.shape != FShape || FHint.header != tree.header ||
        FHint.root != tree.root || FPath.empty())
        return false;
    const TCDXNode& leaf = FPath.back().entry->node;
    const std::size_t count = leaf.Count();
    const std::uint16_t kl = tree.format.keyLength;
    if (count == 0) return false;
    std::size_t lo = count, hi = count;
    // A key at or past the last key gets index count, which is correct only in the rightmost leaf;
    // in any other leaf it could belong in a later one.
    if (Compare(tree, key, leaf.Key(count - 1, kl)) >= 0) {
        if (leaf.right != kNoNode) return false;  // after the last key: only the last leaf
    } else {
        // A key below the first may belong in an earlier leaf.
        if (Compare(tree, key, leaf.Key(0, kl)) < 0) return false;
        // Since first key <= key < last key, the upper position lies in [1, count - 1].
        lo = 1;
        hi = count - 1;
    }
    while (lo < hi) {  // first entry after key
        const std::size_t mid = (lo + hi) / 2;
        if (Compare(tree, key, leaf.Key(mid, kl)) >= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    FPath.back().index = lo;
    return true;
}

bool TCDXFile::Insert(TTree& tree, std::uint32_t recNo, const std::uint8_t* key) {
    assert(FReadWrite);
    TPath& path = FPath;
    // An upper descent never fails and places the key after every equal key, so an equal key can
    // only be the entry just before pos.
    if (!HintedPosition(tree, key)) Descend(tree, key, true, path);
    FHint.valid = false;
    const std::uint16_t kl = tree.format.keyLength;
    TCDXNode& leaf = path.back().entry->node;
    const std::size_t pos = path.back().index;
    if (tree.unique) {
        if (pos > 0) {
            if (Compare(tree, key, leaf.Key(pos - 1, kl)) == 0) return false;
        } else if (leaf.left != kNoNode) {
            const TCDXNode& left = Node(tree, leaf.left);
            if (left.Count() > 0 && Compare(tree, key, left.Key(left.Count() - 1, kl)) == 0) return false;
        }
    }
    // The stored key bytes change only for the new entry and the one after it.
    std::int32_t packed = leaf.packedKeyBytes;
    // Incremental update: add the new key's stored bytes and the change in the next key's, which
    // now follows the new key. Keys of 5, blank-filled: inserting "AC   " between "AB   " and "AD
    // " adds 1 for itself and 1 - 1 for "AD   ". An unknown (-1) value stays unknown.
    if (packed >= 0) {
        const std::uint8_t* before = pos > 0 ? leaf.Key(pos - 1, kl) : nullptr;
        if (pos < leaf.Count()) {
            const std::uint8_t* after = leaf.Key(pos, kl);
            packed += static_cast<std::int32_t>(CDXStoredBytes(key, after, tree.format)) -
                      static_cast<std::int32_t>(CDXStoredBytes(before, after, tree.format));
        }
        packed += static_cast<std::int32_t>(CDXStoredBytes(before, key, tree.format));
    }
    leaf.keys.insert(leaf.keys.begin() + static_cast<std::ptrdiff_t>(pos * kl), key, key + kl);
    leaf.recNos.insert(leaf.recNos.begin() + static_cast<std::ptrdiff_t>(pos), recNo);
    leaf.packedKeyBytes = packed;
    const std::uint64_t shape = FShape;
    // Passing pos lets Split see an append at the end of the leaf.
    Settle(tree, path, path.size() - 1, pos);
    // The hint is recorded only when Settle caused no split.
    if (FShape == shape) FHint = THint{true, FEpoch, FShape, tree.header, tree.root};
    return true;
}

bool TCDXFile::Remove(TTree& tree, std::uint32_t recNo, const std::uint8_t* key) {
    assert(FReadWrite);
    TPath& path = FPath;
    FHint.valid = false;
    // The lower descent stops at the first entry not below key; it fails when every key is below.
    if (!Descend(tree, key, false, path)) return false;
    const std::uint16_t kl = tree.format.keyLength;
    for (;;) {
        TCDXNode& leaf = path.back().entry->node;
        for (std::size_t i = path.back().index; i < leaf.Count(); ++i) {
            // Past the equal keys, so no entry for recNo exists.
            if (Compare(tree, key, leaf.Key(i, kl)) < 0) return false;
            // Equal keys of other records are skipped, continuing into the following leaves
            // through NextLeaf.
            if (leaf.recNos[i] != recNo) continue;
            leaf.keys.erase(leaf.keys.begin() + static_cast<std::ptrdiff_t>(i * kl),
                            leaf.keys.begin() + static_cast<std::ptrdiff_t>((i + 1) * kl));
            leaf.recNos.erase(leaf.recNos.begin() + static_cast<std::ptrdiff_t>(i));
            // Removing an entry can change how the next one packs, so the count is reset and
            // recomputed at the next fit check.
            leaf.packedKeyBytes = -1;
            path.back().index = i;
            Settle(tree, path, path.size() - 1, kNone);
            return true;
        }
        if (!NextLeaf(tree, path)) return false;
    }
}

void TCDXFile::Settle(const TTree& tree, TPath& path, std::size_t level, std::size_t insertedAt) {
    assert(level < path.size());
    const std::uint32_t off = path[level].offset;
    TCached& entry = *path[level].entry;
    TCDXNode& node = entry.node;
    // An emptied non-root node is unlinked and freed, and its parent record is removed, which can
    // cascade upward.
    if (node.Count() == 0) {
        // The root keeps its offset, so the header's root field stays valid.
        if (level == 0) {  // an emptied root becomes an empty leaf root
            node.Clear();
            node.attributes = kNodeRoot | kNodeLeaf;
            Touch(entry);
            return;
        }
        const std::uint32_t left = node.left, right = node.right;
        if (left != kNoNode) {
            Node(tree, left).right = right;
            MarkDirty(left);
        }
        if (right != kNoNode) {
            Node(tree, right).left = left;
            MarkDirty(right);
        }
        EraseCached(off);  // unreachable from now on
        FFreeNodes.push_back(off);
        // The path index at level - 1 is the parent record that names this node.
        TCDXNode& parent = path[level - 1].entry->node;
        const std::size_t i = path[level - 1].index;
        const std::uint16_t kl = tree.format.keyLength;
        parent.keys.erase(parent.keys.begin() + static_cast<std::ptrdiff_t>(i * kl),
                          parent.keys.begin() + static_cast<std::ptrdiff_t>((i + 1) * kl));
        parent.recNos.erase(parent.recNos.begin() + static_cast<std::ptrdiff_t>(i));
        parent.links.erase(parent.links.begin() + static_cast<std::ptrdiff_t>(i));
        // The parent is settled next: it may now be empty, or its last key may have changed.
        path.resize(level);
        Settle(tree, path, level - 1, kNone);
        return;
    }
    // A node that still fits is marked changed and its new last key is copied upward.
    if (CDXNodeFitsCached(node, tree.format)) {
        Touch(entry);
        UpdateParents(tree, path, level);
        return;
    }
    Split(tree, path, level, insertedAt);
}

void TCDXFile::UpdateParents(const TTree& tree, const TPath& path, std::size_t level) {
    assert(level < path.size());
    const std::uint16_t kl = tree.format.keyLength;
    for (std::size_t l = level; l > 0; --l) {
        const TCDXNode& node = path[l].entry->node;
        if (node.Count() == 0) return;
        const std::uint8_t* last = node.Key(node.Count() - 1, kl);
        const std::uint32_t lastRec = node.recNos.back();
        TCDXNode& parent = path[l - 1].entry->node;
        const std::size_t i = path[l - 1].index;
        std::uint8_t* record = parent.keys.data() + i * kl;
        // An unchanged record means every higher level is unchanged as well.
        if (parent.recNos[i] == lastRec && std::memcmp(record, last, kl) == 0) return;
        std::memcpy(record, last, kl);
        parent.recNos[i] = lastRec;
        Touch(*path[l - 1].entry);
        // Only a change to the parent's last record changes the parent's own last key, so only
        // that case continues upward.
        if (i + 1 != parent.Count()) return;
    }
}

namespace {

// Entries [from, to) of node as a node of the same kind.
void TakePart(const TCDXNode& node, std::size_t from, std::size_t to, std::uint16_t kl, TCDXNode& out) {
    // The root bit is dropped because the parts are never roots; left and right keep out's
    // existing values.
    out.attributes = static_cast<std::uint16_t>(node.attributes & kNodeLeaf);
    out.keys.assign(node.keys.begin() + static_cast<std::ptrdiff_t>(from * kl),
                    node.keys.begin() + static_cast<std::ptrdiff_t>(to * kl));
    out.recNos.assign(node.recNos.begin() + static_cast<std::ptrdiff_t>(from),
                      node.recNos.begin() + static_cast<std::ptrdiff_t>(to));
    if (node.IsLeaf())
        out.links.clear();
    else
        out.links.assign(node.links.begin() + static_cast<std::ptrdiff_t>(from),
                         node.links.begin() + static_cast<std::ptrdiff_t>(to));
}

// child must hold at least one entry; its last key and record number become the parent's record.
void AppendRecord(TCDXNode& parent, const TCDXNode& child, std::uint32_t childOffset, std::uint16_t kl) {
    const std::uint8_t* last = child.Key(child.Count() - 1, kl);
    parent.keys.insert(parent.keys.end(), last, last + kl);
    parent.recNos.push_back(child.recNos.back());
    parent.links.push_back(childOffset);
}

}  // namespace

void TCDXFile::Split(const TTree& tree, TPath& path, std::size_t level, std::size_t insertedAt) {
    assert(level < path.size());
    // Bumping the shape counter invalidates any insert hint.
    ++FShape;
    const std::uint16_t kl = tree.format.keyLength;
    const std::uint32_t off = path[level].offset;
    TCached& entry = *path[level].entry;
    TCDXNode& node = entry.node;
    const std::size_t count = node.Count();
    if (count < 2) throw EDBFError(FFileName + ": Error compressing node at offset " + std::to_string(off));
    // Appending at the end keeps the full node as it is (sequential adds give packed nodes);
    // otherwise the node is halved. The split point then moves until both parts fit.
    std::size_t split = insertedAt == count - 1 ? count - 1 : count / 2 + 1;
    split = std::clamp<std::size_t>(split, 1, count - 1);
    TCDXNode left, right;
    TakePart(node, 0, split, kl, left);
    while (!CDXNodeFits(left, tree.format) && split > 1) TakePart(node, 0, --split, kl, left);
    TakePart(node, split, count, kl, right);
    while (!CDXNodeFits(right, tree.format) && split < count - 1) TakePart(node, ++split, count, kl, right);
    // Rebuilt because the right-hand loop may have moved split forward after left was last taken.
    TakePart(node, 0, split, kl, left);
    if (!CDXNodeFits(left, tree.format) || !CDXNodeFits(right, tree.format))
        throw EDBFError(FFileName + ": Error compressing node at offset " + std::to_string(off));

    // The new children get no outer siblings because the root spans the whole level.
    if (level == 0) {  // the root keeps its offset and gets the two halves as children
        const std::uint32_t lo = NewNode(tree, left.attributes);
        const std::uint32_t ro = NewNode(tree, right.attributes);
        left.left = kNoNode;
        left.right = ro;
        right.left = lo;
        right.right = kNoNode;
        TCDXNode& root = node;
        root.Clear();
        root.attributes = kNodeRoot;
        AppendRecord(root, left, lo, kl);
        AppendRecord(root, right, ro, kl);
        Node(tree, lo) = std::move(left);
        Node(tree, ro) = std::move(right);
        Touch(entry);
        return;
    }
    // Only the right half gets a new offset; the left half replaces the node in place, so the
    // parent's link and the left sibling's right link stay valid.
    const std::uint32_t ro = NewNode(tree, right.attributes);
    TCDXNode& self = node;
    right.left = off;
    right.right = self.right;
    if (self.right != kNoNode) {
        Node(tree, self.right).left = ro;
        MarkDirty(self.right);
    }
    left.left = self.left;
    left.right = ro;
    TCDXNode& parent = path[level - 1].entry->node;
    const std::size_t i = path[level - 1].index;
    // Parent record i now describes the left half, whose last key is now smaller.
    std::memcpy(parent.keys.data() + i * kl, left.Key(left.Count() - 1, kl), kl);
    parent.recNos[i] = left.recNos.back();
    parent.links[i] = off;
    const std::uint8_t* last = right.Key(right.Count() - 1, kl);
    // The right half's record goes right after it, keeping the parent in key order.
    parent.keys.insert(parent.keys.begin() + static_cast<std::ptrdiff_t>((i + 1) * kl), last, last + kl);
    parent.recNos.insert(parent.recNos.begin() + static_cast<std::ptrdiff_t>(i + 1), right.recNos.back());
    parent.links.insert(parent.links.begin() + static_cast<std::ptrdiff_t>(i + 1), ro);
    self = std::move(left);
    Node(tree, ro) = std::move(right);
    Touch(entry);
    // Path entries below the parent no longer describe the tree.
    path.resize(level);
    // Passing i + 1 lets a parent that overflows because the new record was appended at its end
    // split at count - 1 as well.
    Settle(tree, path, level - 1, i + 1);
}

}  // namespace dalvera
