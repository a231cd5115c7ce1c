// Walking one tag's B-tree, inserting with block and root splits, removing entries.
#include "dbf/index/mdx/UMDXTree.h"

namespace dalvera {

using namespace dbf;
using namespace mdx;

// In each block, the binary search sets lo to the first entry ordered after key (after) or not
// before it. In an interior block lo also picks the child, because child i holds keys ≤ key i, and
// lo == n follows the rightmost child. Example: keys 10, 20, 30 and key 20 give lo 1 when after is
// false and lo 2 when it is true.
void TMDXFile::TTree::Seek(const std::uint8_t* key, bool after) {
    // The path is cleared before the first Enter, so the depth and self-link checks see only this
    // walk.
    FPath.clear();
    std::uint32_t page = T.header.rootPage;
    for (;;) {
        Enter(page);
        std::uint8_t* b = Node(page);
        const std::uint32_t n = Count(b);
        std::uint32_t lo = 0, hi = n;
        // With a null key lo stays 0, so the walk follows child 0 down to the first leaf entry.
        if (key) {
            while (lo < hi) {
                const std::uint32_t mid = (lo + hi) / 2;
                const int c = Order(Key(b, mid), key);
                if (c > 0 || (c == 0 && !after))
                    hi = mid;
                else
                    lo = mid + 1;
            }
        }
        FPath.push_back({page, lo});
        if (IsLeaf(b)) return;
        page = Ptr(b, lo);
    }
}

bool TMDXFile::TTree::SeekHinted(const std::uint8_t* key) {
    const THint& h = F.FHint;
    // The hint is used only inside an update and only while the epoch, shape, tag and root are the
    // ones SaveHint recorded; any difference returns false.
    if (!h.valid || !F.FInUpdate || h.epoch != F.FEpoch || h.shape != F.FShape || h.headerPage != T.entry.headerPage ||
        h.rootPage != T.header.rootPage || h.steps.empty() || h.steps.size() > kMaxTreeDepth)
        return false;
    std::uint8_t* b = Node(h.steps.back().page);
    const std::uint32_t n = Count(b);
    if (n == 0) return false;
    std::uint32_t lo = n, hi = n;
    // The last key is not after key, so key belongs past the leaf's end. That is right only in the
    // tree's last leaf, which the loop checks: every ancestor step must point at its rightmost
    // child (index == count). lo = hi = n then skips the search.
    if (Order(Key(b, n - 1), key) <= 0) {  // only the last leaf takes keys after its last one
        for (std::size_t l = 0; l + 1 < h.steps.size(); ++l)
            if (h.steps[l].index != Count(Node(h.steps[l].page))) return false;
    } else {
        // Key 0 ≤ key < key n−1 here, so the first entry after key lies in [1, n−1] and the search
        // runs only there.
        if (Order(Key(b, 0), key) > 0) return false;
        lo = 1;
        hi = n - 1;
    }
    while (lo < hi) {  // first entry ordered after key
        const std::uint32_t mid = (lo + hi) / 2;
        if (Order(Key(b, mid), key) > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    // The path is rebuilt from the saved steps; only the leaf index changes.
    FPath.clear();
    for (const TStep& s : h.steps) FPath.push_back(s);
    FPath.back().index = lo;
    return true;
}

// It records exactly the values that SeekHinted compares before it trusts the steps.
void TMDXFile::TTree::SaveHint() {
    THint& h = F.FHint;
    h.valid = true;
    h.epoch = F.FEpoch;
    h.shape = F.FShape;
    h.headerPage = T.entry.headerPage;
    h.rootPage = T.header.rootPage;
    h.steps.assign(FPath.begin(), FPath.end());
}

bool TMDXFile::TTree::Settle() {
    for (;;) {
        TStep& leaf = FPath.back();
        // An index below the count is already on an entry. An emptied leaf has count 0, so the
        // loop moves past it.
        if (leaf.index < Count(Node(leaf.page))) return true;
        // Up to the first ancestor with a child to the right, then down its leftmost path.
        F.Evict(leaf.page);
        FPath.pop_back();
        // An ancestor whose index equals its count is already at its rightmost child (the trailing
        // pointer), so nothing lies to its right.
        while (!FPath.empty() && FPath.back().index >= Count(Node(FPath.back().page))) {
            F.Evict(FPath.back().page);
            FPath.pop_back();
        }
        if (FPath.empty()) return false;
        ++FPath.back().index;
        std::uint32_t page = Ptr(Node(FPath.back().page), FPath.back().index);
        // The descent goes through Enter so the depth and cycle checks apply. The outer loop runs
        // again because the new leaf may hold no entries.
        for (;;) {
            Enter(page);
            std::uint8_t* b = Node(page);
            FPath.push_back({page, 0});
            if (IsLeaf(b)) break;
            page = Ptr(b, 0);
        }
    }
}

// Each level takes a carried (pointer, key) pair. At the leaf the pair is the record number and
// key; at an interior level it is the left half's page and the separator, with rightPage inserted
// as the child after it. A block with room takes the pair and the loop ends; a full block (n ==
// FMax) splits and carries the separator one level up.
void TMDXFile::TTree::InsertAtPosition(std::uint32_t recNo, const std::uint8_t* key) {
    assert(!FPath.empty() && F.FReadWrite);
    std::size_t level = FPath.size() - 1;
    // Buffers of the file object, reused from call to call.
    std::string& carryKey = F.FCarryKey;
    std::string& scratch = F.FSplitScratch;
    // The key is copied into the reused buffer because each split replaces carryKey with the
    // separator that goes up.
    carryKey.assign(reinterpret_cast<const char*>(key), FKeyLen);
    std::uint32_t carryPtr = recNo;
    std::uint32_t rightPage = 0;  // interior levels: the new right sibling of child carryPtr
    for (;;) {
        const TStep step = FPath[level];
        std::uint8_t* b = Node(step.page);
        const bool leaf = level == FPath.size() - 1;
        const std::uint32_t n = Count(b);
        if (n < FMax) {
            InsertEntry(b, n, step.index, carryPtr, carryKey, leaf ? 0 : rightPage);
            F.MarkDirty(step.page);
            return;
        }
        // Split into the old block (left) and a new one (right).
        std::uint32_t newPage = 0;
        std::uint8_t* nb = F.NewBlock(T, newPage);
        // The block pointer is taken again from the cache after NewBlock, rather than reusing the
        // one fetched before it.
        b = Node(step.page);
        // Room for n + 1 records plus the trailing u32; the copy takes the header, the n records
        // and that trailing pointer.
        scratch.assign(kBlockHeaderSize + (n + 1) * FRecLen + 4, 0);
        auto* tmp = reinterpret_cast<std::uint8_t*>(scratch.data());
        std::memcpy(tmp, b, kBlockHeaderSize + n * FRecLen + 4);
        InsertEntry(tmp, n, step.index, carryPtr, carryKey, leaf ? 0 : rightPage);
        const std::uint32_t total = n + 1;
        // When the insert goes at the end, s = n and the right block gets only the new entry, so
        // ascending appends leave full left blocks. Otherwise, with FMax 10 for example, s = 6: a
        // leaf keeps 6 and gives 5, while an interior block keeps 5, sends key 5 up and gives 5.
        const std::uint32_t s = step.index == n ? n : FMax / 2 + 1;
        // Leaf: left [0, s), right [s, total). Interior: left keeps [0, s-1) and child s-1 as
        // its last; key s-1 goes up; right [s, total) and the last child.
        const std::uint32_t leftCount = leaf ? s : s - 1;
        const std::uint32_t rightCount = total - s;
        // Key s−1 is the separator: every key left of the split is ≤ it.
        carryKey.assign(reinterpret_cast<const char*>(Key(tmp, s - 1)), FKeyLen);
        // The previous-block link is kept, and the block is cleared so the space past the left
        // half is zero.
        const std::uint32_t prevBlock = GetLE32(b + 4);
        std::memset(b, 0, F.BlockBytes());
        SetLE32(b, leftCount);
        SetLE32(b + 4, prevBlock);
        std::memcpy(b + kBlockHeaderSize, tmp + kBlockHeaderSize, leftCount * FRecLen);
        // For an interior block, child s−1 becomes the left block's trailing pointer.
        if (!leaf) SetPtr(b, leftCount, Ptr(tmp, s - 1));
        SetLE32(nb, rightCount);
        // The copy includes the trailing u32: 0 for a leaf, the last child for an interior block.
        std::memcpy(nb + kBlockHeaderSize, tmp + kBlockHeaderSize + s * FRecLen, rightCount * FRecLen + 4);
        F.MarkDirty(step.page);
        carryPtr = step.page;
        rightPage = newPage;
        // Splitting the root adds a level: the new root holds one key, with the old page as child
        // 0 and the new page as its trailing child. The tag header is marked so the new rootPage
        // gets written.
        if (level == 0) {
            std::uint32_t rootPage = 0;
            std::uint8_t* r = F.NewBlock(T, rootPage);
            SetLE32(r, 1);
            SetPtr(r, 0, step.page);
            std::memcpy(r + kBlockHeaderSize + 4, carryKey.data(), FKeyLen);
            SetPtr(r, 1, newPage);
            T.header.rootPage = rootPage;
            T.headerDirty = true;
            return;
        }
        --level;
    }
}

// The following records and the trailing u32 shift left one record. Example: n = 3, i = 1 moves
// one record plus 4 bytes. A leaf may be left with no entries, which Settle steps past.
void TMDXFile::TTree::RemoveAtPosition() {
    assert(!FPath.empty() && F.FReadWrite);
    std::uint8_t* b = LeafBlock();
    const std::uint32_t n = Count(b), i = LeafIndex();
    std::uint8_t* at = b + kBlockHeaderSize + i * FRecLen;
    std::memmove(at, at + FRecLen, (n - 1 - i) * FRecLen + 4);
    // After the shift, the trailing u32 sits at 8 + (n−1) × recLen, so the recLen bytes after it
    // are the freed record.
    std::memset(b + kBlockHeaderSize + (n - 1) * FRecLen + 4, 0, FRecLen);  // the vacated tail
    SetLE32(b, n - 1);
    F.MarkDirty(FPath.back().page);
}

void TMDXFile::TTree::Enter(std::uint32_t page) {
    // The depth check runs before any push, so the fixed-size path array never overflows.
    if (FPath.size() >= kMaxTreeDepth)
        F.Damaged("tag " + T.entry.name + " is deeper than " + std::to_string(kMaxTreeDepth) + " levels");
    for (const TStep& s : FPath)
        if (s.page == page) F.Damaged("block " + std::to_string(page) + " of tag " + T.entry.name + " links to itself");
    // FVisited lasts as long as the tree object, so with tracking on, a block reached by two walks
    // of the same object counts as damage too.
    if (FTrack && !FVisited.insert(page).second)
        F.Damaged("block " + std::to_string(page) + " of tag " + T.entry.name + " is reached twice");
}

void TMDXFile::TTree::InsertEntry(std::uint8_t* b, std::uint32_t n, std::uint32_t i, std::uint32_t ptr, const std::string& key,
                 std::uint32_t rightPtr) const {
    std::uint8_t* at = b + kBlockHeaderSize + i * FRecLen;
    // Records i..n−1 and the trailing u32 move one record right; the block needs room for n + 1
    // records plus 4 bytes.
    std::memmove(at + FRecLen, at, (n - i) * FRecLen + 4);
    SetLE32(at, ptr);
    std::memcpy(at + 4, key.data(), FKeyLen);
    // Bytes between the key's end and the record's end are zeroed.
    if (FRecLen > FKeyLen + 4u) std::memset(at + 4 + FKeyLen, 0, FRecLen - FKeyLen - 4u);
    SetLE32(b, n + 1);
    // rightPtr 0 means a leaf. Otherwise, slot i + 1 (the moved old entry i) gets rightPtr as its
    // child.
    if (rightPtr) SetPtr(b, i + 1, rightPtr);
}

}  // namespace dalvera
