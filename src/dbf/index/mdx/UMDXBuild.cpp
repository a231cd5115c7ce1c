// Bottom-up construction of a tag's tree from sorted entries (REINDEX).
#include <algorithm>
#include <cstring>

#include "dbf/index/mdx/UMDXTree.h"

namespace dalvera {

using namespace dbf;
using namespace mdx;

// Checks that `keys` holds exactly keyLen bytes per record number; for example, 3 entries with a
// 10-byte key need 30 bytes. Failing input throws before the tree is touched.
void TMDXFile::Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) {
    TStableRestart restart(*this);
    RequireWritable();
    // Pending changes of a running update are written and the cache emptied first, so the blocks
    // this build writes straight to the file are not shadowed by older cached copies.
    if (FInUpdate) {
        WriteChanges();
        DropCache();
    }
    TTagState& t = TagState(tagNo);
    const std::uint16_t keyLen = t.header.keyLen;
    if (keys.size() != recNos.size() * keyLen)
        Fail("Build: " + std::to_string(keys.size()) + " key bytes for " + std::to_string(recNos.size()) + " entries");
    Operate(tagNo, true, [&] {
        TTree tree(*this, tagNo);
        const auto* in = reinterpret_cast<const std::uint8_t*>(keys.data());
        const bool unique = (t.header.keyFormat & kKeyFormatUnique) != 0;
        // Entries to store (a unique tag keeps the first of equal keys).
        std::vector<std::uint32_t> take;
        take.reserve(recNos.size());
        // Each record number must be nonzero and each key must not sort before the one before it;
        // on a unique tag a key equal to its predecessor is skipped, so only the first of a run is
        // stored.
        for (std::size_t i = 0; i < recNos.size(); ++i) {
            if (recNos[i] == 0) Fail("Build: record number 0 cannot be indexed");
            if (i > 0) {
                const int c = tree.Order(in + (i - 1) * keyLen, in + i * keyLen);
                if (c > 0) Fail("Build: entry " + std::to_string(i + 1) + " is out of the tag's order");
                if (c == 0 && unique) continue;
            }
            take.push_back(static_cast<std::uint32_t>(i));
        }
        const std::uint32_t maxKeys = t.header.maxNumKeys, recLen = t.header.keyRecLen;
        const std::uint32_t blockBytes = BlockBytes();
        // One level of blocks from a list of (ptr, key) items; returns the next level's items.
        struct TItem {
            std::uint32_t ptr;
            const std::uint8_t* key;
        };
        std::vector<TItem> level;
        level.reserve(take.size());
        for (std::uint32_t i : take) level.push_back({recNos[i], in + static_cast<std::size_t>(i) * keyLen});
        std::vector<std::uint8_t> out;  // blocks written together
        // New blocks are appended from the file's current end. `out` buffers consecutive new
        // blocks, and `flush` writes them ending at `nextPage`, because they are exactly the pages
        // handed out just before it.
        const std::uint32_t firstNew = FHeader.numPages;
        std::uint32_t nextPage = firstNew, lastBlock = t.header.lastBlock;
        std::vector<TItem> upper;
        const std::uint32_t root = t.header.rootPage;
        auto flush = [&] {
            if (out.empty()) return;
            const std::uint32_t pages = static_cast<std::uint32_t>(out.size() / kPageSize);
            WriteAt(static_cast<std::uint64_t>(nextPage - pages) * kPageSize, out.data(), out.size());
            out.clear();
        };
        bool leaves = true;
        for (;;) {
            // Children per block: a leaf holds maxKeys entries, an interior block maxKeys + 1 children.
            const std::size_t per = leaves ? maxKeys : maxKeys + 1u;
            // Entries are spread evenly over the fewest blocks that hold them. For example, 25
            // leaf entries with maxKeys 10 give 3 groups of 9, 8 and 8. With no entries there is
            // still one group, so an empty root is written.
            const std::size_t groups = std::max<std::size_t>(1, (level.size() + per - 1) / per);
            const bool isRoot = groups == 1;
            upper.clear();
            std::size_t pos = 0;
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t size = level.size() / groups + (g < level.size() % groups ? 1 : 0);
                std::uint8_t* b;
                std::uint32_t page;
                // The top level reuses the tag's existing root page, through the cache and marked
                // dirty. It is cleared except for the word at offset 4, which is kept as it was.
                if (isRoot) {
                    page = root;
                    b = Block(root);
                    const std::uint32_t prev = GetLE32(b + 4);
                    std::memset(b, 0, blockBytes);
                    SetLE32(b + 4, prev);
                    MarkDirty(root);
                } else {
                    page = nextPage;
                    CheckEnd((static_cast<std::uint64_t>(page) + FHeader.blockSize) * kPageSize);
                    nextPage += FHeader.blockSize;
                    out.resize(out.size() + blockBytes, 0);
                    b = out.data() + out.size() - blockBytes;
                    // Each new block records the previous last block at offset 4 and becomes the
                    // tag's last block, chaining every block of the tag.
                    SetLE32(b + 4, lastBlock);
                    lastBlock = page;
                }
                // An interior block stores `size` child pointers but only size - 1 keys; its count
                // field holds the key count, so the last child's slot carries a pointer without a
                // key.
                const std::uint32_t count = leaves ? static_cast<std::uint32_t>(size) : static_cast<std::uint32_t>(size - 1);
                SetLE32(b, count);
                for (std::size_t k = 0; k < size; ++k) {
                    std::uint8_t* at = b + kBlockHeaderSize + k * recLen;
                    SetLE32(at, level[pos + k].ptr);
                    if (k < count) std::memcpy(at + 4, level[pos + k].key, keyLen);
                }
                // The parent level gets this block's page with its last key as the separator.
                if (size > 0) upper.push_back({page, level[pos + size - 1].key});
                pos += size;
                // Buffered blocks are written once they reach 1 MiB, which bounds memory on large
                // builds.
                if (out.size() >= (1u << 20)) flush();
            }
            flush();
            if (isRoot) break;
            level.swap(upper);
            leaves = false;
        }
        // Only the pages appended here are added to the tag's and the file's page counts. The root
        // was rewritten in place and takes no new pages.
        t.header.numPages += nextPage - firstNew;
        t.header.lastBlock = lastBlock;
        // Version and keyExist are raised only when at least one entry was stored; an empty build
        // leaves them as they were.
        t.header.version = take.empty() ? t.header.version : 2;
        t.header.keyExist = take.empty() ? t.header.keyExist : 1;
        t.headerDirty = true;
        if (nextPage != firstNew) {
            FHeader.numPages = nextPage;
            FHeaderDirty = true;
        }
        return 0;
    });
}

}  // namespace dalvera
