// TIndexNodeCache: the nodes (CDX) or blocks (MDX) an index file holds in memory, keyed by where
// they live in the file, with the list of those changed since they were last written and the
// memory they take.
//
// The owner decides what an entry holds (a decoded node, a raw block) and does every read,
// decode and encode itself: on a miss it reads the file and calls Add; Flush hands it the
// changed entries in ascending file order to encode and write. Which entries stay between
// operations is the owner's rule too, carried out by Shed and Clear. Everything is resolved at
// compile time: a lookup is one bounds check and one load from a vector, no hashing, no call
// through a pointer.
//
// TEntry derives from TIndexCacheEntry. kSlotShift turns a key into its slot in the lookup
// vector (key >> kSlotShift): 9 for byte offsets of 512-byte nodes, 0 for page numbers; keys
// that are not multiples of 1 << kSlotShift must not be looked up (the owner checks them).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dalvera {

// What the cache keeps for every entry besides the owner's data.
struct TIndexCacheEntry {
    std::uint64_t seen = 0;  // the owner's operation that last read or made it
    std::size_t bytes = 0;   // memory charged for it when it was added (Bytes)
    std::uint32_t key = 0;   // where it lives: a byte offset or a page number
    bool dirty = false;      // changed since it was last written; then its key is in the dirty list
};

template <class TEntry, unsigned kSlotShift>
class TIndexNodeCache {
    static_assert(std::is_base_of_v<TIndexCacheEntry, TEntry>, "cache entries derive from TIndexCacheEntry");

public:
    // The entry at key, or null. Valid until it is erased, replaced by Add, or the cache cleared.
    // REQUIRES: key is a multiple of 1 << kSlotShift.
    TEntry* Find(std::uint32_t key) const {
        assert(key % (std::uint32_t{1} << kSlotShift) == 0);
        const std::size_t slot = key >> kSlotShift;
        return slot < FIndex.size() ? FIndex[slot] : nullptr;
    }
    // The entry at key; std::out_of_range when there is none.
    TEntry& At(std::uint32_t key) { return FMap.at(key); }

    // Puts entry at key (replacing what was there, in place), charging bytes for it. An entry
    // added dirty is listed for the next Flush.
    // REQUIRES: key is a multiple of 1 << kSlotShift.
    TEntry& Add(std::uint32_t key, TEntry&& entry, std::size_t bytes) {
        assert(key % (std::uint32_t{1} << kSlotShift) == 0);
        entry.key = key;
        entry.bytes = bytes;
        const bool dirty = entry.dirty;
        entry.dirty = false;
        if (const auto old = FMap.find(key); old != FMap.end()) FBytes -= std::min(FBytes, old->second.bytes);
        FBytes += bytes;
        TEntry& e = FMap.insert_or_assign(key, std::move(entry)).first->second;
        const std::size_t slot = key >> kSlotShift;
        if (slot >= FIndex.size()) FIndex.resize(std::max<std::size_t>(slot + 1, FIndex.size() * 2), nullptr);
        FIndex[slot] = &e;
        if (dirty) Touch(e);
        return e;
    }

    // Forgets the entry at key, changed or not (a changed one is then never written).
    void Erase(std::uint32_t key) {
        if (const auto it = FMap.find(key); it != FMap.end()) {
            FBytes -= std::min(FBytes, it->second.bytes);
            FMap.erase(it);
        }
        Unindex(key);
    }

    // Marks a cached entry changed.
    // REQUIRES: entry is in this cache.
    void Touch(TEntry& entry) {
        assert(Find(entry.key) == &entry);
        if (entry.dirty) return;
        entry.dirty = true;
        FDirty.push_back(entry.key);
    }

    void Clear() {
        FMap.clear();
        FIndex.clear();
        FDirty.clear();
        FBytes = 0;
    }

    void Reserve(std::size_t entries) { FMap.reserve(entries); }
    std::size_t Size() const { return FMap.size(); }
    std::size_t Bytes() const { return FBytes; }
    // Keys are listed for the next Flush (after a Flush that succeeded, none are).
    bool Pending() const { return !FDirty.empty(); }

    // Writes every changed entry, in ascending key order: write(keys, n) gets runs of up to
    // maxRun entries whose keys follow one another by stride, and must write them all or throw.
    // Written entries are clean; on a throw the entries not yet written stay listed.
    // REQUIRES: maxRun >= 1; write does not add, erase or touch entries.
    template <class TWriteRun>
    void Flush(std::uint32_t stride, std::size_t maxRun, TWriteRun&& write) {
        assert(maxRun >= 1);
        std::vector<std::uint32_t> dirty;
        dirty.swap(FDirty);
        std::sort(dirty.begin(), dirty.end());
        dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
        // Entries erased or written again since they were listed.
        dirty.erase(std::remove_if(dirty.begin(), dirty.end(),
                                   [&](std::uint32_t key) {
                                       const auto it = FMap.find(key);
                                       return it == FMap.end() || !it->second.dirty;
                                   }),
                    dirty.end());
        std::size_t i = 0;
        try {
            while (i < dirty.size()) {
                std::size_t j = i;
                while (j + 1 < dirty.size() && dirty[j + 1] == dirty[j] + stride && j - i + 1 < maxRun) ++j;
                write(static_cast<const std::uint32_t*>(dirty.data() + i), j - i + 1);
                for (std::size_t n = i; n <= j; ++n) FMap.at(dirty[n]).dirty = false;
                i = j + 1;
            }
        } catch (...) {
            FDirty.insert(FDirty.end(), dirty.begin() + static_cast<std::ptrdiff_t>(i), dirty.end());
            throw;
        }
    }

    // Erases clean entries for which drop(entry) holds, in the map's order, until enough().
    template <class TDrop, class TEnough>
    void Shed(TDrop&& drop, TEnough&& enough) {
        for (auto it = FMap.begin(); it != FMap.end() && !enough();) {
            if (it->second.dirty || !drop(static_cast<const TEntry&>(it->second))) {
                ++it;
                continue;
            }
            FBytes -= std::min(FBytes, it->second.bytes);
            Unindex(it->first);
            it = FMap.erase(it);
        }
    }

private:
    void Unindex(std::uint32_t key) {
        const std::size_t slot = key >> kSlotShift;
        if (slot < FIndex.size()) FIndex[slot] = nullptr;
    }

    // I1: FIndex[key >> kSlotShift] is &FMap[key] for every entry and null for every other slot.
    std::unordered_map<std::uint32_t, TEntry> FMap;
    std::vector<TEntry*> FIndex;
    // I2: every dirty entry's key is listed (some more than once; keys of erased or written
    // entries may linger until the next Flush).
    std::vector<std::uint32_t> FDirty;
    // I3: the sum of the bytes of the entries in FMap.
    std::size_t FBytes = 0;
};

}  // namespace dalvera
