// TIndexNodeCache, the node cache of the CDX and MDX files: the order in which changed entries
// reach the file, what a failed write leaves to write, and which entries Shed drops.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "dbf/index/UIndexNodeCache.h"

namespace dalvera {
namespace {

struct TTestEntry : TIndexCacheEntry {
    int value = 0;
};
using TCache = TIndexNodeCache<TTestEntry, 9>;  // byte offsets of 512-byte nodes

constexpr std::uint32_t kNode = 512;

TTestEntry Entry(int value, bool dirty) {
    TTestEntry e;
    e.value = value;
    e.dirty = dirty;
    return e;
}

// The runs one Flush hands to its writer, as lists of keys.
std::vector<std::vector<std::uint32_t>> FlushRuns(TCache& cache, std::size_t maxRun) {
    std::vector<std::vector<std::uint32_t>> runs;
    cache.Flush(kNode, maxRun, [&](const std::uint32_t* keys, std::size_t n) { runs.emplace_back(keys, keys + n); });
    return runs;
}

TEST(IndexNodeCache, FlushWritesChangedEntriesInFileOrderInRunsOfNeighbours) {
    struct TCase {
        std::size_t maxRun;
        std::vector<std::vector<std::uint32_t>> runs;
    };
    const TCase cases[] = {
        {256, {{1 * kNode, 2 * kNode, 3 * kNode}, {5 * kNode}, {7 * kNode, 8 * kNode}}},
        {2, {{1 * kNode, 2 * kNode}, {3 * kNode}, {5 * kNode}, {7 * kNode, 8 * kNode}}},
        {1, {{1 * kNode}, {2 * kNode}, {3 * kNode}, {5 * kNode}, {7 * kNode}, {8 * kNode}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.maxRun);
        TCache cache;
        // Changed out of order, one twice; 4 is clean, 6 changed and then dropped.
        for (std::uint32_t n : {8u, 3u, 1u, 7u, 2u, 5u, 6u}) cache.Add(n * kNode, Entry(static_cast<int>(n), true), 10);
        cache.Add(4 * kNode, Entry(4, false), 10);
        cache.Touch(cache.At(3 * kNode));
        cache.Erase(6 * kNode);
        EXPECT_EQ(FlushRuns(cache, c.maxRun), c.runs);
        for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u}) EXPECT_FALSE(cache.At(n * kNode).dirty) << n;
        EXPECT_TRUE(FlushRuns(cache, c.maxRun).empty()) << "a second flush has nothing to write";
    }
}

TEST(IndexNodeCache, AFailedWriteLeavesTheUnwrittenEntriesChanged) {
    TCache cache;
    for (std::uint32_t n : {1u, 2u, 4u, 6u}) cache.Add(n * kNode, Entry(static_cast<int>(n), true), 10);
    std::vector<std::uint32_t> written;
    EXPECT_THROW(cache.Flush(kNode, 256,
                             [&](const std::uint32_t* keys, std::size_t n) {
                                 if (keys[0] == 4 * kNode) throw std::runtime_error("disk full");
                                 written.insert(written.end(), keys, keys + n);
                             }),
                 std::runtime_error);
    EXPECT_EQ(written, (std::vector<std::uint32_t>{1 * kNode, 2 * kNode}));
    EXPECT_FALSE(cache.At(2 * kNode).dirty);
    EXPECT_TRUE(cache.At(4 * kNode).dirty);
    EXPECT_EQ(FlushRuns(cache, 256), (std::vector<std::vector<std::uint32_t>>{{4 * kNode}, {6 * kNode}}));
}

TEST(IndexNodeCache, ShedDropsCleanChosenEntriesUntilEnough) {
    TCache cache;
    for (std::uint32_t n = 1; n <= 8; ++n) cache.Add(n * kNode, Entry(static_cast<int>(n), n == 2 || n == 4), 100);
    cache.Add(8 * kNode, Entry(8, false), 50);  // replaced in place: its bytes are charged anew
    EXPECT_EQ(cache.Size(), 8u);
    EXPECT_EQ(cache.Bytes(), 750u);
    const auto even = [](const TTestEntry& e) { return e.value % 2 == 0; };
    // Enough after one: one of the clean even entries (6, 8) goes.
    cache.Shed(even, [&] { return cache.Size() <= 7; });
    EXPECT_EQ(cache.Size(), 7u);
    EXPECT_NE(cache.Find(6 * kNode) == nullptr, cache.Find(8 * kNode) == nullptr);
    // Never enough: every clean even entry goes; changed ones and odd ones stay.
    cache.Shed(even, [] { return false; });
    for (std::uint32_t n = 1; n <= 8; ++n) {
        const bool kept = n % 2 == 1 || n == 2 || n == 4;
        ASSERT_EQ(cache.Find(n * kNode) != nullptr, kept) << n;
        if (kept) {
            EXPECT_EQ(cache.Find(n * kNode)->value, static_cast<int>(n));
        }
    }
    EXPECT_EQ(cache.Size(), 6u);
    EXPECT_EQ(cache.Bytes(), 600u);
    cache.Clear();
    EXPECT_EQ(cache.Find(1 * kNode), nullptr);
    EXPECT_EQ(cache.Bytes(), 0u);
}

}  // namespace
}  // namespace dalvera
