// TMDXFile::TTree, shared by the MDX file's sources: a walk through one tag's B-tree on the file's
// block cache, and TMDXFile::Operate, the frame of every key operation.
//
// A tree object lives for one operation. It holds a path from the root to a leaf position; every
// block it enters is read through the cache with its key count checked against MaxNumKeys, a path
// that comes back to one of its own blocks or grows deeper than kMaxTreeDepth is damage, and with
// TrackVisits a walk that enters any block twice is damage too. Block layout: UDBFMDXLayout.h.
#pragma once

#include <cstring>
#include <string>
#include <unordered_set>

#include "dbf/core/UDBFLayout.h"
#include "dbf/index/mdx/UMDXFile.h"
#include "dbf/index/mdx/UMDXKey.h"

namespace dalvera {

namespace mdx {
// Deeper than any tree of 2^32 entries with at least two children per block: a walk that goes
// deeper follows a cycle.
inline constexpr std::size_t kMaxTreeDepth = 40;
}  // namespace mdx

class TMDXFile::TTree {
    // A path from the root to a leaf; fixed capacity (Enter checks it) so a walk allocates nothing.
    struct TPath {
        TStep steps[mdx::kMaxTreeDepth];
        std::size_t count = 0;
        void clear() { count = 0; }
        bool empty() const { return count == 0; }
        std::size_t size() const { return count; }
        void push_back(TStep s) { steps[count++] = s; }
        void pop_back() { --count; }
        TStep& back() { return steps[count - 1]; }
        const TStep& back() const { return steps[count - 1]; }
        TStep& operator[](std::size_t i) { return steps[i]; }
        const TStep* begin() const { return steps; }
        const TStep* end() const { return steps + count; }
    };

public:
    TTree(TMDXFile& file, int tagNo)
        : F(file),
          T(file.TagState(tagNo)),
          FType(T.header.keyType),
          FKeyLen(T.header.keyLen),
          FRecLen(T.header.keyRecLen),
          FMax(T.header.maxNumKeys),
          FDescending((T.header.keyFormat & mdx::kKeyFormatDescending) != 0) {}

    // Stored order of two keys.
    int Order(const std::uint8_t* a, const std::uint8_t* b) const {
        const int c = FType == 'C' ? std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), FKeyLen)
                                   : mdxkey::CompareKeys(FType, a, b, FKeyLen);
        return FDescending ? -c : c;
    }

    std::uint32_t Count(const std::uint8_t* b) const { return dbf::GetLE32(b); }
    std::uint32_t Ptr(const std::uint8_t* b, std::uint32_t i) const { return dbf::GetLE32(b + mdx::kBlockHeaderSize + i * FRecLen); }
    void SetPtr(std::uint8_t* b, std::uint32_t i, std::uint32_t v) const { dbf::SetLE32(b + mdx::kBlockHeaderSize + i * FRecLen, v); }
    const std::uint8_t* Key(const std::uint8_t* b, std::uint32_t i) const { return b + mdx::kBlockHeaderSize + i * FRecLen + 4; }
    bool IsLeaf(const std::uint8_t* b) const { return Ptr(b, Count(b)) == 0; }

    // The block at page with its key count checked.
    std::uint8_t* Node(std::uint32_t page) {
        std::uint8_t* b = F.Block(page);
        if (Count(b) > FMax)
            F.Damaged("block " + std::to_string(page) + " of tag " + T.entry.name + " holds " +
                      std::to_string(Count(b)) + " keys, at most " + std::to_string(FMax) + " fit");
        return b;
    }

    // Descends from the root to the leaf position of key: the first entry ordered after key
    // (after == true) or not before it. key null: the first entry.
    void Seek(const std::uint8_t* key, bool after);

    // Seek(key, true) from the path the last AddKey left (TMDXFile::FHint), when it is still
    // valid and its leaf is where Seek would lead: the leaf's first key is not after key, and its
    // last key is after key or it is the tree's last leaf. False when it cannot tell.
    bool SeekHinted(const std::uint8_t* key);
    // Leaves the path as the hint for the next AddKey.
    void SaveHint();

    // Moves the leaf position onto an entry, going right through the tree when the leaf has no
    // more; false at the end of the tag.
    bool Settle();

    std::uint8_t* LeafBlock() { return Node(FPath.back().page); }
    std::uint32_t LeafIndex() const { return FPath.back().index; }
    void StepLeaf() { ++FPath.back().index; }

    // Remembers every block a walk enters; entering one twice is damage.
    void TrackVisits() { FTrack = true; }

    // Inserts (ptr, key) at the leaf position and splits upwards as needed.
    // REQUIRES: a Seek placed the path; the file is open read-write.
    void InsertAtPosition(std::uint32_t recNo, const std::uint8_t* key);

    // Removes the entry at the leaf position.
    // REQUIRES: Settle put the path on an entry; the file is open read-write.
    void RemoveAtPosition();

private:
    void Enter(std::uint32_t page);

    // Inserts (ptr, key) at i into a block of n entries; interior blocks: rightPtr becomes the
    // child after the new entry.
    void InsertEntry(std::uint8_t* b, std::uint32_t n, std::uint32_t i, std::uint32_t ptr, const std::string& key,
                     std::uint32_t rightPtr) const;

    TMDXFile& F;
    TTagState& T;
    const char FType;
    const std::uint16_t FKeyLen;
    const std::uint16_t FRecLen;
    const std::uint16_t FMax;
    const bool FDescending;
    TPath FPath;
    bool FTrack = false;
    std::unordered_set<std::uint32_t> FVisited;
};

template <class TBody>
auto TMDXFile::Operate(int tagNo, bool writes, TBody&& body) {
    if (writes)
        RequireWritable();
    else
        RequireOpen();
    TagState(tagNo);  // checks the number
    if (FInUpdate) {
        // Within an update, at most FCacheLimit blocks and kUpdateCacheBytes are held: beyond
        // that the changes are written and the cache starts afresh.
        if (FBlocks.Size() >= FCacheLimit || FBlocks.Size() * BlockBytes() >= kUpdateCacheBytes) {
            WriteChanges();
            DropCache();
        }
        return body();
    }
    // A stable stretch reads the headers once; its later operations run on what it read.
    if (!(FStable && FStableFresh)) {
        ++FEpoch;
        FStableFresh = FStable;
    }
    try {
        TTagState& tag = TagState(tagNo);
        if (!FStable || tag.loadedEpoch != FEpoch) {
            RefreshTag(tagNo);
            tag.loadedEpoch = FEpoch;
        }
        auto result = body();
        if (writes) WriteChanges();
        KeepCache();
        assert(!FBlocks.Pending());  // I3
        return result;
    } catch (...) {
        DropCache();
        FStableFresh = false;
        throw;
    }
}

}  // namespace dalvera
