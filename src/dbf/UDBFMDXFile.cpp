/*
 * Reads and writes a multi-tag B-tree index file. Page 0 holds the file header and the tag table
 * follows it; after that come each tag's header block and its tree blocks, each blockSize pages
 * long. TTree walks one tag's tree through the block cache (Block, NewBlock, MarkDirty), keeping a
 * path of (page, index) steps from the root to a leaf. AddKey, DeleteKey, Scan and Build run
 * through Operate. Outside an update, Operate reloads the headers, runs the body, writes the
 * changed blocks and then the headers, and empties the cache. Between BeginUpdate and EndUpdate
 * the cache lasts across calls. AddTag, DeleteTag and Zap write to the file directly rather than
 * through the cache.
 */
#include "dbf/UDBFMDXFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/UExceptions.h"
#include "dbf/UDBFErrors.h"
#include "dbf/UDBFLayout.h"
#include "dbf/UDBFMDXKey.h"

namespace dalvera {

using namespace dbf;
using namespace mdx;

namespace {

// Deeper than any tree of 2^32 entries with at least two children per block: a walk that goes
// deeper follows a cycle.
constexpr std::size_t kMaxDepth = 40;

// Uppercases byte by byte; the cast to unsigned char keeps bytes above 127 valid input for
// std::toupper.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Fills the three date bytes from local time: the year as years since 1900 (tm_year), and the
// month moved from 0-based to 1-based.
void Today(std::uint8_t& year, std::uint8_t& month, std::uint8_t& day) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    year = static_cast<std::uint8_t>(tm.tm_year);
    month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    day = static_cast<std::uint8_t>(tm.tm_mday);
}

// Key length each key type demands; 0 for C (any length).
std::uint16_t FixedKeyLength(char keyType) {
    // A nonzero result here is binding: AddTag refuses any other length and CheckTag reports any
    // other stored length as damage.
    switch (keyType) {
        case 'N': return mdxkey::kNumericLength;
        case 'D':
        case '@':
        case 'O': return 8;
        case 'I':
        case '+': return 4;
        default: return 0;
    }
}

// C, N and D keys are accepted in both file versions, and the other four letters only in version 3
// files; any other letter is refused.
bool KeyTypeAllowed(char keyType, std::uint8_t version) {
    switch (keyType) {
        case 'C':
        case 'N':
        case 'D': return true;
        case '@':
        case 'I':
        case '+':
        case 'O': return version >= 3;
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The B-tree of one tag, working on the file's block cache.

class TMDXFile::TTree {
public:
    // Copies the tag's key type, lengths, capacity and direction once. The root page is instead
    // read from T.header on every Seek, because a root split changes it.
    TTree(TMDXFile& file, int tagNo)
        : F(file),
          T(file.TagState(tagNo)),
          FType(T.header.keyType),
          FKeyLen(T.header.keyLen),
          FRecLen(T.header.keyRecLen),
          FMax(T.header.maxNumKeys),
          FDescending((T.header.keyFormat & kKeyFormatDescending) != 0) {}

    // Stored order of two keys.
    int Order(const std::uint8_t* a, const std::uint8_t* b) const {
        // Negating for descending tags lets every walk below treat the stored order as ascending
        // under Order.
        const int c = mdxkey::CompareKeys(FType, a, b, FKeyLen);
        return FDescending ? -c : c;
    }

    std::uint32_t Count(const std::uint8_t* b) const { return GetLE32(b); }
    // Entry i starts at kBlockHeaderSize + i * FRecLen and holds a 32-bit pointer, then the key,
    // then padding up to FRecLen. A leaf pointer is a record number and an interior pointer is a
    // child page. The pointer slot of entry Count is the last child; it is zero in a leaf, which
    // is what IsLeaf tests.
    std::uint32_t Ptr(const std::uint8_t* b, std::uint32_t i) const { return GetLE32(b + kBlockHeaderSize + i * FRecLen); }
    void SetPtr(std::uint8_t* b, std::uint32_t i, std::uint32_t v) const { SetLE32(b + kBlockHeaderSize + i * FRecLen, v); }
    const std::uint8_t* Key(const std::uint8_t* b, std::uint32_t i) const { return b + kBlockHeaderSize + i * FRecLen + 4; }
    bool IsLeaf(const std::uint8_t* b) const { return Ptr(b, Count(b)) == 0; }

    // The block at page with its key count checked.
    std::uint8_t* Node(std::uint32_t page) {
        // Every block is fetched through here. A key count above maxNumKeys would put entry
        // offsets past the block, so it stops the walk as damage.
        std::uint8_t* b = F.Block(page);
        if (Count(b) > FMax)
            F.Damaged("block " + std::to_string(page) + " of tag " + T.entry.name + " holds " +
                      std::to_string(Count(b)) + " keys, at most " + std::to_string(FMax) + " fit");
        return b;
    }

    // Descends from the root to the leaf position of key: the first entry ordered after key
    // (after == true) or not before it. key null: the first entry.
    void Seek(const std::uint8_t* key, bool after) {
        // Each level binary-searches for the first key not ordered before key (with after, the
        // first key ordered after it) and descends into the child at that index. An interior key
        // is never ordered before any key beneath it, so that child holds the wanted entry.
        // Example: keys A, B, B, C and key B give index 1, or 3 with after. Index n in an interior
        // block takes the last child.
        FPath.clear();
        std::uint32_t page = T.header.rootPage;
        for (;;) {
            Enter(page);
            std::uint8_t* b = Node(page);
            const std::uint32_t n = Count(b);
            std::uint32_t lo = 0, hi = n;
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
            // The path keeps the chosen index at every level; Settle and InsertAtPosition walk
            // back up it.
            FPath.push_back({page, lo});
            if (IsLeaf(b)) return;
            page = Ptr(b, lo);
        }
    }

    // Moves the leaf position onto an entry, going right through the tree when the leaf has no
    // more; false at the end of the tag.
    bool Settle() {
        // After Seek or StepLeaf the leaf index may equal its count, and leaves emptied by
        // RemoveAtPosition hold nothing, so this repeats until the position lands on an entry or
        // the tree runs out.
        for (;;) {
            TStep& leaf = FPath.back();
            if (leaf.index < Count(Node(leaf.page))) return true;
            // Up to the first ancestor with a child to the right, then down its leftmost path.
            FPath.pop_back();
            while (!FPath.empty() && FPath.back().index >= Count(Node(FPath.back().page))) FPath.pop_back();
            if (FPath.empty()) return false;
            ++FPath.back().index;
            std::uint32_t page = Ptr(Node(FPath.back().page), FPath.back().index);
            for (;;) {
                // Each page entered on the way down is checked for cycles and, with TrackVisits,
                // for being reached twice.
                Enter(page);
                std::uint8_t* b = Node(page);
                FPath.push_back({page, 0});
                if (IsLeaf(b)) break;
                page = Ptr(b, 0);
            }
        }
    }

    std::uint8_t* LeafBlock() { return Node(FPath.back().page); }
    std::uint32_t LeafIndex() const { return FPath.back().index; }
    // May leave the index past the leaf's last entry; callers call Settle before reading it again.
    void StepLeaf() { ++FPath.back().index; }

    // Remembers every block a walk enters; entering one twice is damage.
    void TrackVisits() { FTrack = true; }

    // Inserts (ptr, key) at the leaf position and splits upwards as needed.
    void InsertAtPosition(std::uint32_t recNo, const std::uint8_t* key) {
        // Starts at the leaf and carries a (pointer, key) pair upward. After a split, the pair
        // becomes (split page, last key of its left half) and rightPage is the new right sibling,
        // so the parent gains one entry for the left half.
        std::size_t level = FPath.size() - 1;
        std::string carryKey(reinterpret_cast<const char*>(key), FKeyLen);
        std::uint32_t carryPtr = recNo;
        std::uint32_t rightPage = 0;  // interior levels: the new right sibling of child carryPtr
        for (;;) {
            const TStep step = FPath[level];
            std::uint8_t* b = Node(step.page);
            const bool leaf = level == FPath.size() - 1;
            const std::uint32_t n = Count(b);
            if (n < FMax) {
                // In an interior block the left page goes in at the step index, and rightPage goes
                // into the next slot. That slot held the pointer to the split block, and its old
                // key stays as the bound for the right half.
                InsertEntry(b, n, step.index, carryPtr, carryKey, leaf ? 0 : rightPage);
                F.MarkDirty(step.page);
                return;
            }
            // Split into the old block (left) and a new one (right).
            std::uint32_t newPage = 0;
            std::uint8_t* nb = F.NewBlock(T, newPage);
            b = Node(step.page);
            // The scratch copy has room for one entry more than the block, so the n + 1 entries
            // and the trailing pointer can be laid out before being divided.
            FScratch.assign(kBlockHeaderSize + (n + 1) * FRecLen + 4, 0);
            auto* tmp = reinterpret_cast<std::uint8_t*>(FScratch.data());
            std::memcpy(tmp, b, kBlockHeaderSize + n * FRecLen + 4);
            InsertEntry(tmp, n, step.index, carryPtr, carryKey, leaf ? 0 : rightPage);
            const std::uint32_t total = n + 1;
            // Inserting at the end keeps the left block full and moves one entry right, which
            // suits keys that arrive in order; otherwise the split falls near the middle. Example:
            // FMax 10, n 10, insert at index 3 gives total 11 and s 6. A leaf keeps 6 entries and
            // moves 5; an interior block keeps 5 keys plus child 5 and moves 5.
            const std::uint32_t s = step.index == n ? n : FMax / 2 + 1;
            // Leaf: left [0, s), right [s, total). Interior: left keeps [0, s-1) and child s-1 as
            // its last; key s-1 goes up; right [s, total) and the last child.
            const std::uint32_t leftCount = leaf ? s : s - 1;
            const std::uint32_t rightCount = total - s;
            carryKey.assign(reinterpret_cast<const char*>(Key(tmp, s - 1)), FKeyLen);
            // Offset 4 holds the tag's block chain link set by NewBlock; it is kept across the
            // reset of the block.
            const std::uint32_t prevBlock = GetLE32(b + 4);
            std::memset(b, 0, F.BlockBytes());
            SetLE32(b, leftCount);
            SetLE32(b + 4, prevBlock);
            std::memcpy(b + kBlockHeaderSize, tmp + kBlockHeaderSize, leftCount * FRecLen);
            // Entry s-1's child becomes the left block's last child, because its key goes up to
            // the parent.
            if (!leaf) SetPtr(b, leftCount, Ptr(tmp, s - 1));
            SetLE32(nb, rightCount);
            // The extra 4 bytes carry the trailing pointer of the combined run: zero for a leaf,
            // the last child otherwise.
            std::memcpy(nb + kBlockHeaderSize, tmp + kBlockHeaderSize + s * FRecLen, rightCount * FRecLen + 4);
            F.MarkDirty(step.page);
            carryPtr = step.page;
            rightPage = newPage;
            // A split root gets a new root holding one key and two children; the tag header
            // records it and is marked for writing.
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

    // Removes the entry at the leaf position.
    void RemoveAtPosition() {
        // Shifts the later entries and the trailing pointer down one slot; the position must be on
        // an entry. Blocks are never merged and parent keys stay as they were, so a leaf may be
        // left empty, and Settle steps past such leaves.
        std::uint8_t* b = LeafBlock();
        const std::uint32_t n = Count(b), i = LeafIndex();
        std::uint8_t* at = b + kBlockHeaderSize + i * FRecLen;
        std::memmove(at, at + FRecLen, (n - 1 - i) * FRecLen + 4);
        std::memset(b + kBlockHeaderSize + (n - 1) * FRecLen + 4, 0, FRecLen);  // the vacated tail
        SetLE32(b, n - 1);
        F.MarkDirty(FPath.back().page);
    }

private:
    // Before a page joins the path, the path must be below kMaxDepth and must not already contain
    // the page. When tracking, the page must also not have been entered earlier in this walk.
    void Enter(std::uint32_t page) {
        if (FPath.size() >= kMaxDepth)
            F.Damaged("tag " + T.entry.name + " is deeper than " + std::to_string(kMaxDepth) + " levels");
        for (const TStep& s : FPath)
            if (s.page == page) F.Damaged("block " + std::to_string(page) + " of tag " + T.entry.name + " links to itself");
        if (FTrack && !FVisited.insert(page).second)
            F.Damaged("block " + std::to_string(page) + " of tag " + T.entry.name + " is reached twice");
    }

    // Inserts (ptr, key) at i into a block of n entries; interior blocks: rightPtr becomes the
    // child after the new entry.
    void InsertEntry(std::uint8_t* b, std::uint32_t n, std::uint32_t i, std::uint32_t ptr, const std::string& key,
                     std::uint32_t rightPtr) const {
        // Moves entries i..n-1 and the trailing pointer up one slot, so the buffer needs room for
        // n + 1 entries plus that pointer. Padding after the key is zeroed.
        std::uint8_t* at = b + kBlockHeaderSize + i * FRecLen;
        std::memmove(at + FRecLen, at, (n - i) * FRecLen + 4);
        SetLE32(at, ptr);
        std::memcpy(at + 4, key.data(), FKeyLen);
        if (FRecLen > FKeyLen + 4u) std::memset(at + 4 + FKeyLen, 0, FRecLen - FKeyLen - 4u);
        SetLE32(b, n + 1);
        // A rightPtr of 0 leaves the shifted slot as it is; leaves always pass 0.
        if (rightPtr) SetPtr(b, i + 1, rightPtr);
    }

    TMDXFile& F;
    TTagState& T;
    const char FType;
    const std::uint16_t FKeyLen;
    const std::uint16_t FRecLen;
    const std::uint16_t FMax;
    const bool FDescending;
    // One (page, index) step per level, from the root to the current leaf.
    std::vector<TStep> FPath;
    std::string FScratch;
    bool FTrack = false;
    // Pages entered since TrackVisits, kept for the whole life of the tree object.
    std::unordered_set<std::uint32_t> FVisited;
};

// ---------------------------------------------------------------------------------------------

TMDXFile::TMDXFile(std::string fileName) : TDBFIndexFile(std::move(fileName)) {}

TMDXFile::~TMDXFile() = default;

// Damaged marks a structure read from the file as broken; Fail is used for bad calls and I/O
// errors. Both throw EDBFError with the file name.
void TMDXFile::Damaged(const std::string& what) const {
    throw EDBFError(FFileName + ": damaged index file: " + what);
}

void TMDXFile::Fail(const std::string& what) const { throw EDBFError(FFileName + ": " + what); }

void TMDXFile::RequireOpen() const {
    if (!FFd.Valid()) Fail("the index file is not open");
}

void TMDXFile::RequireWritable() const {
    RequireOpen();
    if (!FReadWrite) Fail("the index file is open read-only");
}

std::uint64_t TMDXFile::FileSize() const {
    struct stat st {};
    if (::fstat(FFd.Get(), &st) != 0) Fail("File read exception: " + std::string(std::strerror(errno)));
    return static_cast<std::uint64_t>(st.st_size);
}

// Loops until size bytes have arrived. Short reads continue where they stopped and EINTR retries;
// a zero return (end of file) or an error throws.
void TMDXFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(FFd.Get(), p + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            Fail("Read FPageSize exception: " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                 (got < 0 ? ": " + std::string(std::strerror(errno)) : ", the file ends before"));
        done += static_cast<std::size_t>(got);
    }
}

// Loops like ReadAt: partial writes continue, EINTR retries, and zero or an error throws.
void TMDXFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(FFd.Get(), p + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Fail("Write FPageSize exception: " + std::string(std::strerror(errno)));
        done += static_cast<std::size_t>(put);
    }
}

// The table area holds tableBytes / entry size entries. One of them is entry 0, since tag i is
// stored at entry i + 1, and the result is capped at kMaxTags.
int TMDXFile::MaxTags() const {
    const std::uint32_t tableBytes = (TagTableEndPage(FHeader.version) - 1) * kPageSize;
    return std::min<int>(kMaxTags, static_cast<int>(tableBytes / TagEntrySize(FHeader.version)) - 1);
}

// ---- headers

void TMDXFile::LoadHeader() {
    std::uint8_t p[kFileHeaderSize];
    try {
        ReadAt(0, p, sizeof p);
    } catch (const EDBFError& e) {
        Fail(Prefixed("TMDXFile.Open exception: ", e));
    }
    TMDXFileHeader h;
    h.Load(p);
    // Only versions 2 and 3 are read. The block size must be 1 to 127 pages, and blockAdder must
    // equal that size in bytes.
    if (h.version != 2 && h.version != 3) Damaged("unknown version " + std::to_string(h.version));
    if (h.blockSize == 0 || h.blockSize > 127 || h.blockAdder != h.blockSize * kPageSize)
        Damaged("block size " + std::to_string(h.blockSize) + " pages, " + std::to_string(h.blockAdder) + " bytes");
    if (h.tagSize != TagEntrySize(h.version))
        Damaged("tag entries of " + std::to_string(h.tagSize) + " bytes in a version " + std::to_string(h.version) +
                " file");
    // Set before the tag count check, because MaxTags reads FHeader.version.
    FHeader = h;
    if (h.tagsUsed > MaxTags()) Damaged(std::to_string(h.tagsUsed) + " tags, at most " + std::to_string(MaxTags()) + " fit");
    // numPages is the next free page, so it cannot lie inside the header or the tag table.
    if (h.numPages < TagTableEndPage(h.version)) Damaged("next free page " + std::to_string(h.numPages));
    const std::uint64_t size = FileSize();
    // The file must really contain every page the header counts, so later block reads within
    // numPages can succeed.
    if (static_cast<std::uint64_t>(h.numPages) * kPageSize > size)
        Damaged("the file is cut short: " + std::to_string(size) + " bytes, the header counts " +
                std::to_string(h.numPages) + " pages");
    FHeaderDirty = false;
}

void TMDXFile::CheckTag(const TTagState& tag) const {
    const TMDXTagHeader& h = tag.header;
    const std::string name = "tag " + tag.entry.name + ": ";
    // Together these checks keep offsets computed from the tag header inside a block and inside
    // the file.
    if (!KeyTypeAllowed(h.keyType, FHeader.version))
        Damaged(name + "key type " + std::string(1, h.keyType) + " in a version " + std::to_string(FHeader.version) +
                " file");
    const std::uint16_t fixed = FixedKeyLength(h.keyType);
    if (h.keyLen == 0 || (fixed && h.keyLen != fixed) || h.keyRecLen < h.keyLen + 4u || h.keyRecLen > BlockBytes())
        Damaged(name + "key length " + std::to_string(h.keyLen) + ", entry length " + std::to_string(h.keyRecLen));
    // At least two entries must fit in a block after its 12 reserved bytes, and maxNumKeys may not
    // exceed what fits.
    if (h.maxNumKeys < 2 || h.maxNumKeys > (BlockBytes() - 12) / h.keyRecLen)
        Damaged(name + "at most " + std::to_string(h.maxNumKeys) + " keys per block");
    const std::uint32_t first = TagTableEndPage(FHeader.version);
    // The root's blockSize pages must lie between the tag table end and numPages. rootPage is
    // compared with numPages first so that the subtraction cannot wrap. Example: with numPages 100
    // and blockSize 2, root 98 passes and 99 fails.
    if (h.rootPage < first || h.rootPage > FHeader.numPages || FHeader.numPages - h.rootPage < FHeader.blockSize)
        Damaged(name + "root block " + std::to_string(h.rootPage) + " outside the file's " +
                std::to_string(FHeader.numPages) + " pages");
}

void TMDXFile::LoadTagHeader(TTagState& tag, std::size_t tagNo) {
    const std::uint32_t first = TagTableEndPage(FHeader.version);
    if (tag.entry.headerPage < first || tag.entry.headerPage >= FHeader.numPages)
        Damaged("tag " + std::to_string(tagNo + 1) + ": header page " + std::to_string(tag.entry.headerPage) +
                " outside the file's " + std::to_string(FHeader.numPages) + " pages");
    std::uint8_t p[kTagHeaderSize];
    try {
        ReadAt(static_cast<std::uint64_t>(tag.entry.headerPage) * kPageSize, p, sizeof p);
    } catch (const EDBFError& e) {
        Fail(Prefixed("TIndexHeader exception: ", e));
    }
    tag.header.Load(p);
    tag.headerDirty = false;
    CheckTag(tag);
}

void TMDXFile::LoadAll() {
    LoadHeader();
    const std::size_t entrySize = FHeader.tagSize, nameSize = TagNameSize(FHeader.version);
    // Reads tagsUsed + 1 entries because entry 0 precedes the tags.
    std::vector<std::uint8_t> table(entrySize * (FHeader.tagsUsed + 1u));
    try {
        ReadAt(kPageSize, table.data(), table.size());
    } catch (const EDBFError& e) {
        Fail(Prefixed("TMDXFile.Open tag exception: ", e));
    }
    std::vector<TTagState> states(FHeader.tagsUsed);
    for (std::size_t i = 0; i < states.size(); ++i) {
        states[i].entry.Load(table.data() + (i + 1) * entrySize, nameSize);
        LoadTagHeader(states[i], i);
    }
    // The tag lists are replaced only after every tag header has loaded and passed CheckTag.
    FTagStates = std::move(states);
    FTags.clear();
    for (const TTagState& t : FTagStates) FTags.push_back(InfoOf(t));
}

TDBFIndexTagInfo TMDXFile::InfoOf(const TTagState& tag) const {
    TDBFIndexTagInfo info;
    info.name = Upper(tag.entry.name);
    info.expression = tag.header.expression;
    info.keyType = tag.header.keyType;
    info.keyLength = tag.header.keyLen;
    info.descending = (tag.header.keyFormat & kKeyFormatDescending) != 0;
    // A tag counts as unique if either the key format flag or the header's unique byte says so.
    info.unique = (tag.header.keyFormat & kKeyFormatUnique) != 0 || tag.header.unique != 0;
    return info;
}

// Outside an update another process may have changed the file since the last call.
void TMDXFile::RefreshTag(int tagNo) {
    // Reloads the file header and this tag's header, which also clears their dirty flags and drops
    // header values not yet written.
    LoadHeader();
    LoadTagHeader(TagState(tagNo), static_cast<std::size_t>(tagNo));
}

void TMDXFile::WriteFileHeader() {
    std::uint8_t p[kFileHeaderSize];
    FHeader.Store(p);
    WriteAt(0, p, sizeof p);
    FHeaderDirty = false;
}

void TMDXFile::WriteTagTable() {
    const std::size_t entrySize = FHeader.tagSize, nameSize = TagNameSize(FHeader.version);
    // The whole table area is written, with entries past the current tags zeroed, so an entry left
    // behind by DeleteTag is cleared.
    std::vector<std::uint8_t> table((TagTableEndPage(FHeader.version) - 1) * kPageSize, 0);
    table[nameSize + 4 + 2] = 1;  // entry 0: ForwardTagMore
    for (std::size_t i = 0; i < FTagStates.size(); ++i)
        FTagStates[i].entry.Store(table.data() + (i + 1) * entrySize, nameSize);
    WriteAt(kPageSize, table.data(), table.size());
}

void TMDXFile::WriteTagHeader(const TTagState& tag) {
    std::uint8_t p[kTagHeaderSize];
    tag.header.Store(p);
    WriteAt(static_cast<std::uint64_t>(tag.entry.headerPage) * kPageSize, p, sizeof p);
}

void TMDXFile::WriteEmptyRoot(std::uint32_t page) {
    // An all-zero block is an empty leaf: count 0 and trailing pointer 0.
    const std::vector<std::uint8_t> zero(BlockBytes(), 0);
    WriteAt(static_cast<std::uint64_t>(page) * kPageSize, zero.data(), zero.size());
}

void TMDXFile::StampUpdated() { Today(FHeader.updYear, FHeader.updMonth, FHeader.updDay); }

// ---- the file

void TMDXFile::Create(const TDBFIndexFileParams& params) {
    // Truncates or creates the file as read-write. The dfdBaseVII format gets version 3 and any
    // other format version 2. With no tags yet, numPages starts right where the tag table ends.
    Close();
    TUniqueFd fd(::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) Fail("cannot create the index file: " + std::string(std::strerror(errno)));
    FFd = std::move(fd);
    FReadWrite = true;
    FHeader = TMDXFileHeader{};
    FHeader.version = params.format == TDBFFormat::dfdBaseVII ? 3 : 2;
    Today(FHeader.year, FHeader.month, FHeader.day);
    FHeader.updYear = FHeader.year;
    FHeader.updMonth = FHeader.month;
    FHeader.updDay = FHeader.day;
    // Keeps at most the first 8 characters of the table name.
    FHeader.fileName = params.tableName.substr(0, 8);
    FHeader.tagSize = TagEntrySize(FHeader.version);
    FHeader.language = params.langDrv;
    FHeader.numPages = TagTableEndPage(FHeader.version);
    FTagStates.clear();
    FTags.clear();
    std::vector<std::uint8_t> page0(kPageSize, 0);
    FHeader.Store(page0.data());
    WriteAt(0, page0.data(), page0.size());
    WriteTagTable();
}

void TMDXFile::Open(bool readWrite, const TDBFIndexFileParams&) {
    Close();
    TUniqueFd fd(::open(FFileName.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd.Valid()) Fail("cannot open the index file: " + std::string(std::strerror(errno)));
    FFd = std::move(fd);
    FReadWrite = readWrite;
    // If loading fails, the descriptor and tag lists are reset so that the object is left closed.
    try {
        LoadAll();
    } catch (...) {
        FFd.Reset();
        FTagStates.clear();
        FTags.clear();
        throw;
    }
}

void TMDXFile::Close() {
    if (!FFd.Valid()) return;
    // A running update is aborted, not ended, so its unwritten changes are dropped.
    if (FInUpdate) AbortUpdate();
    FFd.Reset();
    FTagStates.clear();
    FTags.clear();
}

void TMDXFile::Sync() {
    RequireOpen();
    // Only a read-write file is flushed; a read-only one just has to be open.
    if (FReadWrite && ::fsync(FFd.Get()) != 0) Fail("cannot flush the index file: " + std::string(std::strerror(errno)));
}

// ---- updates and the block cache

std::uint8_t* TMDXFile::Block(std::uint32_t page) {
    // A block is read whole on first use and stays cached until DropCache. Pages of the file
    // header and tag table are refused.
    auto it = FCache.find(page);
    if (it != FCache.end()) return it->second.data.get();
    if (page < TagTableEndPage(FHeader.version)) Fail("SeekBlock error: BlockNo " + std::to_string(page));
    // The block's pages must all lie below numPages, tested without wrapping, as in CheckTag.
    if (page > FHeader.numPages || FHeader.numPages - page < FHeader.blockSize)
        Damaged("block " + std::to_string(page) + " lies past the file's " + std::to_string(FHeader.numPages) + " pages");
    TBlock block;
    block.data = std::make_unique<std::uint8_t[]>(BlockBytes());
    ReadAt(static_cast<std::uint64_t>(page) * kPageSize, block.data.get(), BlockBytes());
    return FCache.emplace(page, std::move(block)).first->second.data.get();
}

std::uint8_t* TMDXFile::NewBlock(TTagState& tag, std::uint32_t& page) {
    // New blocks are always taken from the end of the file. Example: with numPages 50 and
    // blockSize 2, the new block is page 50 and numPages becomes 52.
    page = FHeader.numPages;
    if (page > UINT32_MAX - FHeader.blockSize) Fail("the index file is full");
    FHeader.numPages += FHeader.blockSize;
    FHeaderDirty = true;
    TBlock block;
    block.data = std::make_unique<std::uint8_t[]>(BlockBytes());  // zeroed
    block.dirty = true;
    // The zeroed new block links at offset 4 to the tag's previous last block and becomes the
    // tag's last block; both headers become dirty.
    SetLE32(block.data.get() + 4, tag.header.lastBlock);
    tag.header.lastBlock = page;
    tag.header.numPages += FHeader.blockSize;
    tag.headerDirty = true;
    // insert_or_assign replaces any cached entry already at that page.
    return FCache.insert_or_assign(page, std::move(block)).first->second.data.get();
}

// at throws for a page not in the cache; callers get pages from Block or NewBlock first.
void TMDXFile::MarkDirty(std::uint32_t page) { FCache.at(page).dirty = true; }

// Writes the changed blocks, then the tag headers, then the file header: the headers never point
// at blocks not yet on disk.
void TMDXFile::WriteChanges() {
    std::vector<std::uint32_t> dirty;
    for (auto& [page, block] : FCache)
        if (block.dirty) dirty.push_back(page);
    // Sorted so blocks are written in increasing offset order.
    std::sort(dirty.begin(), dirty.end());
    for (std::uint32_t page : dirty) {
        TBlock& block = FCache.at(page);
        WriteAt(static_cast<std::uint64_t>(page) * kPageSize, block.data.get(), BlockBytes());
        block.dirty = false;
    }
    for (TTagState& t : FTagStates)
        if (t.headerDirty) {
            WriteTagHeader(t);
            t.headerDirty = false;
        }
    if (FHeaderDirty) WriteFileHeader();
}

// Drops unwritten changes as well; callers that keep changes call WriteChanges first.
void TMDXFile::DropCache() { FCache.clear(); }

// Runs body with the file open (writable if writes is set) and the tag number checked. The body's
// result is returned as is.
template <class TBody>
auto TMDXFile::Operate(int tagNo, bool writes, TBody&& body) {
    if (writes)
        RequireWritable();
    else
        RequireOpen();
    TagState(tagNo);  // checks the number
    if (FInUpdate) {
        // Inside an update the cache grows across calls. Once it holds FCacheLimit blocks, it is
        // written out and emptied before the next body runs.
        if (FCache.size() >= FCacheLimit) {
            WriteChanges();
            DropCache();
        }
        return body();
    }
    try {
        // Outside an update: reload the headers, run, write (for writes), and empty the cache. On
        // an exception nothing is written, and the next call reloads the headers anyway.
        RefreshTag(tagNo);
        auto result = body();
        if (writes) WriteChanges();
        DropCache();
        return result;
    } catch (...) {
        DropCache();
        throw;
    }
}

void TMDXFile::BeginUpdate() {
    RequireOpen();
    if (FInUpdate) Fail("an update is already running");
    // Reloads every header. Until EndUpdate, Operate skips these reloads and keeps changed blocks
    // and headers in memory.
    LoadHeader();
    for (std::size_t i = 0; i < FTagStates.size(); ++i) LoadTagHeader(FTagStates[i], i);
    FInUpdate = true;
}

void TMDXFile::EndUpdate() {
    if (!FInUpdate) return;
    try {
        if (FReadWrite) WriteChanges();
    } catch (...) {
        // A failed write drops everything still cached before the error is passed on.
        AbortUpdate();
        throw;
    }
    DropCache();
    FInUpdate = false;
}

void TMDXFile::AbortUpdate() {
    DropCache();
    FInUpdate = false;
    FHeaderDirty = false;
    // Header fields changed in memory are not reverted here; only their dirty flags are cleared,
    // and the next load replaces them.
    for (TTagState& t : FTagStates) t.headerDirty = false;
}

const TMDXFile::TTagState& TMDXFile::TagState(int tagNo) const {
    if (tagNo < 0 || static_cast<std::size_t>(tagNo) >= FTagStates.size())
        Fail("no tag number " + std::to_string(tagNo));
    return FTagStates[static_cast<std::size_t>(tagNo)];
}

TMDXFile::TTagState& TMDXFile::TagState(int tagNo) {
    // Shares the const overload's bounds check.
    return const_cast<TTagState&>(static_cast<const TMDXFile*>(this)->TagState(tagNo));
}

// ---- tags

char TMDXFile::KeyTypeForField(char fieldType) const {
    // An F field gets an N key; any other letter is used as the key type only if this file version
    // allows it.
    const char keyType = fieldType == 'F' ? 'N' : fieldType;
    if (!KeyTypeAllowed(keyType, FHeader.version))
        throw EDBFError(FFileName + ": Unknown index type for field type " + std::string(1, fieldType));
    return keyType;
}

std::uint16_t TMDXFile::KeyLengthFor(char keyType, std::uint32_t fieldLength) const {
    const std::uint16_t fixed = FixedKeyLength(keyType);
    if (fixed) return fixed;
    // C keys take the field length, capped at 65535.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(fieldLength, 0xFFFF));
}

int TMDXFile::AddTag(const TDBFIndexTagInfo& tag) {
    RequireWritable();
    // AddTag writes to the file directly, so pending update changes are written and the cache
    // emptied before the header is reloaded below.
    if (FInUpdate) {
        WriteChanges();
        DropCache();
    }
    // Uppercased and cut to the version's name size, the same form DeleteTag and the duplicate
    // check use.
    const std::string name = Upper(tag.name).substr(0, TagNameSize(FHeader.version));
    if (name.empty()) Fail("a tag needs a name");
    if (FindTag(name) >= 0) Fail("Index " + name + " already exists");
    if (static_cast<int>(FTagStates.size()) >= MaxTags()) Fail("Too much indexes");
    if (!KeyTypeAllowed(tag.keyType, FHeader.version))
        Fail("Unknown index type for field type " + std::string(1, tag.keyType));
    const std::uint16_t fixed = FixedKeyLength(tag.keyType);
    const std::uint32_t recLen = tag.keyLength + 4u;
    // At least two entries of keyLength + 4 bytes must fit in a block, the same bound CheckTag
    // applies on load.
    if (tag.keyLength == 0 || (fixed && tag.keyLength != fixed) || (BlockBytes() - 12) / recLen < 2)
        Fail("key length " + std::to_string(tag.keyLength) + " does not fit key type " + std::string(1, tag.keyType));
    if (tag.expression.size() > kExpressionSize) Fail("key expression is longer than " + std::to_string(kExpressionSize));
    // Reloaded so that numPages, and with it the new tag's pages, come from the file on disk.
    LoadHeader();

    TTagState t;
    t.entry.name = name;
    t.entry.keyType = tag.keyType;
    t.entry.keyFormat = static_cast<std::uint8_t>(kKeyFormat | (tag.descending ? kKeyFormatDescending : 0) |
                                                  (tag.unique ? kKeyFormatUnique : 0));
    // The tag takes two blocks at the end of the file: its header block, then its root block.
    t.entry.headerPage = FHeader.numPages;
    const std::uint32_t rootPage = FHeader.numPages + FHeader.blockSize;
    TMDXTagHeader& h = t.header;
    h.rootPage = rootPage;
    h.numPages = FHeader.blockSize;
    h.keyFormat = t.entry.keyFormat;
    h.keyType = tag.keyType;
    h.dummy = FHeader.version == 2 ? FHeader.language : 0;
    h.keyLen = tag.keyLength;
    h.keyRecLen = static_cast<std::uint16_t>(recLen);
    // Example: with 1024 block bytes and key length 10, recLen is 14 and a block holds (1024 - 12)
    // / 14 = 72 keys.
    h.maxNumKeys = static_cast<std::uint16_t>((BlockBytes() - 12) / recLen);
    // A new tag has header version 1 and no keyExist mark; AddKey and a non-empty Build set 2 and
    // 1.
    h.version = 1;
    h.unique = tag.unique ? kKeyFormatUnique : 0;
    // An empty expression falls back to the tag name; either way it is stored uppercased.
    h.expression = Upper(tag.expression.empty() ? tag.name : tag.expression);
    h.firstBlock = rootPage;
    h.lastBlock = rootPage;
    Today(h.updYear, h.updMonth, h.updDay);

    // The new blocks first, then the table and the header that make them reachable.
    std::vector<std::uint8_t> blocks(2 * BlockBytes(), 0);
    // The first block carries the tag header, and the second stays zero as an empty root leaf.
    h.Store(blocks.data());
    WriteAt(static_cast<std::uint64_t>(t.entry.headerPage) * kPageSize, blocks.data(), blocks.size());
    FTagStates.push_back(t);
    FHeader.numPages = rootPage + FHeader.blockSize;
    FHeader.tagsUsed = static_cast<std::uint16_t>(FTagStates.size());
    StampUpdated();
    try {
        WriteTagTable();
        WriteFileHeader();
    } catch (...) {
        // A failed table or header write takes the tag out of the list again.
        FTagStates.pop_back();
        throw;
    }
    FTags.push_back(InfoOf(FTagStates.back()));
    return static_cast<int>(FTagStates.size()) - 1;
}

void TMDXFile::DeleteTag(const std::string& name) {
    RequireWritable();
    if (FInUpdate) {
        WriteChanges();
        DropCache();
    }
    // Only the table entry and tag count change on disk; the tag's header and blocks stay in the
    // file until Zap lays it out again.
    const std::string wanted = Upper(name).substr(0, TagNameSize(FHeader.version));
    const int tagNo = FindTag(wanted);
    if (tagNo < 0) Fail("Index " + wanted + " not found");
    LoadHeader();
    // Both lists shift, so tag numbers above the removed one drop by one.
    FTagStates.erase(FTagStates.begin() + tagNo);
    FTags.erase(FTags.begin() + tagNo);
    FHeader.tagsUsed = static_cast<std::uint16_t>(FTagStates.size());
    StampUpdated();
    WriteTagTable();
    WriteFileHeader();
}

// ---- keys

void TMDXFile::EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const {
    const TTagState& t = TagState(tagNo);
    try {
        // Conversion errors become data errors that name the tag.
        mdxkey::EncodeKey(t.header.keyType, value, t.header.keyLen, FEncoding, out);
    } catch (const EConvertError& e) {
        throw EDBFDataError(FFileName + ": tag " + t.entry.name + ": " + e.what());
    }
}

int TMDXFile::CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const {
    const TTagState& t = TagState(tagNo);
    // Compares in plain key order, without the descending flip that TTree::Order applies.
    return mdxkey::CompareKeys(t.header.keyType, a, b, t.header.keyLen);
}

bool TMDXFile::AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    // Record number 0 is refused here and in Build.
    if (recNo == 0) Fail("record number 0 cannot be indexed");
    return Operate(tagNo, true, [&] {
        TTagState& t = TagState(tagNo);
        TTree tree(*this, tagNo);
        // Seeking past equal keys places a new duplicate after the entries that share its key.
        tree.Seek(key, true);
        if (t.header.keyFormat & kKeyFormatUnique) {
            // The last equal key, if any, sits just before the position.
            TTree probe(*this, tagNo);
            // The probe settles on the first entry not ordered before key; if that entry equals
            // key, the unique tag already holds it and nothing is inserted.
            probe.Seek(key, false);
            if (probe.Settle() && tree.Order(tree.Key(probe.LeafBlock(), probe.LeafIndex()), key) == 0) return false;
        }
        tree.InsertAtPosition(recNo, key);
        // The first key marks the tag header as version 2 with keyExist 1; the header is dirtied
        // only when that changes.
        if (t.header.version != 2 || t.header.keyExist != 1) {
            t.header.version = 2;
            t.header.keyExist = 1;
            t.headerDirty = true;
        }
        return true;
    });
}

bool TMDXFile::DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    return Operate(tagNo, true, [&] {
        TTree tree(*this, tagNo);
        tree.TrackVisits();
        // Equal keys are checked from the first one onward until the entry with recNo turns up.
        // The first different key, or the end of the tag, ends the search with false.
        tree.Seek(key, false);
        while (tree.Settle()) {
            const std::uint8_t* b = tree.LeafBlock();
            const std::uint32_t i = tree.LeafIndex();
            if (tree.Order(tree.Key(b, i), key) != 0) return false;
            if (tree.Ptr(b, i) == recNo) {
                tree.RemoveAtPosition();
                return true;
            }
            tree.StepLeaf();
        }
        return false;
    });
}

void TMDXFile::Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) {
    Operate(tagNo, false, [&] {
        TTree tree(*this, tagNo);
        tree.TrackVisits();
        const bool descending = (TagState(tagNo).header.keyFormat & kKeyFormatDescending) != 0;
        // Stored order runs from the start bound to the end bound.
        const std::uint8_t* start = descending ? range.high : range.low;
        const bool startInclusive = descending ? range.highInclusive : range.lowInclusive;
        const std::uint8_t* end = descending ? range.low : range.high;
        const bool endInclusive = descending ? range.lowInclusive : range.highInclusive;
        // An exclusive start seeks past the entries equal to it; a null start begins at the tag's
        // first entry.
        tree.Seek(start, start && !startInclusive);
        while (tree.Settle()) {
            const std::uint8_t* b = tree.LeafBlock();
            const std::uint32_t i = tree.LeafIndex();
            const std::uint8_t* key = tree.Key(b, i);
            if (end) {
                const int c = tree.Order(key, end);
                // Stops once a key passes the end bound, or reaches it when the bound is
                // exclusive; a null end runs to the tag's last entry.
                if (c > 0 || (c == 0 && !endInclusive)) break;
            }
            // visit returns false to stop the scan early.
            if (!visit(key, tree.Ptr(b, i))) break;
            tree.StepLeaf();
        }
        // Returns 0 so that Operate has a value to hold.
        return 0;
    });
}

// ---- rebuilding

void TMDXFile::Zap() {
    // Rewrites every tag as empty and packs the file: first all tag header blocks, then all root
    // blocks. Everything past them is cut off.
    RequireWritable();
    DropCache();
    LoadHeader();
    const std::uint32_t first = TagTableEndPage(FHeader.version);
    const auto tags = static_cast<std::uint32_t>(FTagStates.size());
    for (std::uint32_t i = 0; i < tags; ++i) {
        TTagState& t = FTagStates[i];
        // Example: with table end F, 3 tags and blockSize 2, the headers go to F, F+2 and F+4, the
        // roots to F+6, F+8 and F+10, and numPages becomes F+12.
        const std::uint32_t root = first + (tags + i) * FHeader.blockSize;
        t.entry.headerPage = first + i * FHeader.blockSize;
        t.header.rootPage = root;
        t.header.firstBlock = root;
        t.header.lastBlock = root;
        t.header.numPages = FHeader.blockSize;
        t.header.version = 1;
        t.header.keyExist = 0;
        Today(t.header.updYear, t.header.updMonth, t.header.updDay);
    }
    FHeader.numPages = first + FHeader.blockSize * tags * 2;
    StampUpdated();
    WriteTagTable();
    for (TTagState& t : FTagStates) {
        std::vector<std::uint8_t> block(BlockBytes(), 0);
        t.header.Store(block.data());
        WriteAt(static_cast<std::uint64_t>(t.entry.headerPage) * kPageSize, block.data(), block.size());
        t.headerDirty = false;
    }
    for (const TTagState& t : FTagStates) WriteEmptyRoot(t.header.rootPage);
    WriteFileHeader();
    // Cuts the file at the new numPages, dropping every block of the old trees.
    if (::ftruncate(FFd.Get(), static_cast<off_t>(FHeader.numPages) * kPageSize) != 0)
        Fail("cannot cut the index file: " + std::string(std::strerror(errno)));
}

void TMDXFile::Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) {
    RequireWritable();
    if (FInUpdate) {
        WriteChanges();
        DropCache();
    }
    TTagState& t = TagState(tagNo);
    const std::uint16_t keyLen = t.header.keyLen;
    // keys holds keyLen bytes per record number, back to back in the same order.
    if (keys.size() != recNos.size() * keyLen)
        Fail("Build: " + std::to_string(keys.size()) + " key bytes for " + std::to_string(recNos.size()) + " entries");
    Operate(tagNo, true, [&] {
        TTree tree(*this, tagNo);
        const auto* in = reinterpret_cast<const std::uint8_t*>(keys.data());
        const bool unique = (t.header.keyFormat & kKeyFormatUnique) != 0;
        // Entries to store (a unique tag keeps the first of equal keys).
        std::vector<std::uint32_t> take;
        take.reserve(recNos.size());
        for (std::size_t i = 0; i < recNos.size(); ++i) {
            if (recNos[i] == 0) Fail("Build: record number 0 cannot be indexed");
            if (i > 0) {
                // Input must already be in stored order under Order, so a descending tag needs
                // descending keys. In a unique tag, only the first of adjacent equal keys is kept.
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
        const std::uint32_t firstNew = FHeader.numPages;
        std::uint32_t nextPage = firstNew, lastBlock = t.header.lastBlock;
        std::vector<TItem> upper;
        const std::uint32_t root = t.header.rootPage;
        auto flush = [&] {
            if (out.empty()) return;
            // out holds the most recently allocated blocks, so they start that many pages before
            // nextPage.
            const std::uint32_t pages = static_cast<std::uint32_t>(out.size() / kPageSize);
            WriteAt(static_cast<std::uint64_t>(nextPage - pages) * kPageSize, out.data(), out.size());
            out.clear();
        };
        bool leaves = true;
        for (;;) {
            // Children per block: a leaf holds maxKeys entries, an interior block maxKeys + 1 children.
            const std::size_t per = leaves ? maxKeys : maxKeys + 1u;
            // Items are spread evenly over the fewest blocks that hold them. Example: 25 items
            // with 10 per block give 3 blocks of 9, 8 and 8. Empty input gives one empty group,
            // and the root becomes an empty leaf.
            const std::size_t groups = std::max<std::size_t>(1, (level.size() + per - 1) / per);
            const bool isRoot = groups == 1;
            upper.clear();
            std::size_t pos = 0;
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t size = level.size() / groups + (g < level.size() % groups ? 1 : 0);
                std::uint8_t* b;
                std::uint32_t page;
                // The single block of the top level goes into the tag's existing root page through
                // the cache, keeping its offset 4 link; Operate writes it along with the headers.
                if (isRoot) {
                    page = root;
                    b = Block(root);
                    const std::uint32_t prev = GetLE32(b + 4);
                    std::memset(b, 0, blockBytes);
                    SetLE32(b + 4, prev);
                    MarkDirty(root);
                } else {
                    // Every other block is appended from numPages and chained at offset 4 to the
                    // previously allocated block, as NewBlock does.
                    page = nextPage;
                    nextPage += FHeader.blockSize;
                    out.resize(out.size() + blockBytes, 0);
                    b = out.data() + out.size() - blockBytes;
                    SetLE32(b + 4, lastBlock);
                    lastBlock = page;
                }
                // An interior block with size children stores size - 1 keys; the last child fills
                // the trailing pointer slot without a key.
                const std::uint32_t count = leaves ? static_cast<std::uint32_t>(size) : static_cast<std::uint32_t>(size - 1);
                SetLE32(b, count);
                for (std::size_t k = 0; k < size; ++k) {
                    std::uint8_t* at = b + kBlockHeaderSize + k * recLen;
                    SetLE32(at, level[pos + k].ptr);
                    if (k < count) std::memcpy(at + 4, level[pos + k].key, keyLen);
                }
                // Each block passes its page and its last key up as one item of the next level.
                if (size > 0) upper.push_back({page, level[pos + size - 1].key});
                pos += size;
                // Output is written in runs of at least 1 MiB, and the rest at the end of each
                // level.
                if (out.size() >= (1u << 20)) flush();
            }
            flush();
            if (isRoot) break;
            level.swap(upper);
            leaves = false;
        }
        // The tag counts the appended pages, and its last block becomes the last one appended.
        t.header.numPages += nextPage - firstNew;
        t.header.lastBlock = lastBlock;
        t.header.version = take.empty() ? t.header.version : 2;
        t.header.keyExist = take.empty() ? t.header.keyExist : 1;
        t.headerDirty = true;
        // The file's page count grows only when blocks were appended; a tree that fits in its root
        // appends none.
        if (nextPage != firstNew) {
            FHeader.numPages = nextPage;
            FHeaderDirty = true;
        }
        return 0;
    });
}

}  // namespace dalvera
