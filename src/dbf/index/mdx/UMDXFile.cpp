/*
 * Opens, creates and maintains a multiple-index file: a file header at page 0, a tag table from
 * page 1, then per-tag header blocks and key blocks of blockSize pages each. LoadAll reads and
 * checks the headers, and key work runs through TTree inside Operate on blocks kept in FBlocks.
 * Each kept block is stamped with the FEpoch of its last read, so a block from an older epoch is
 * reread before use. Changes are written by WriteChanges in a fixed order: blocks, then tag
 * headers, then the file header. Tag creation, deletion and rebuilds write the table and headers
 * directly after flushing and dropping the cache.
 */
#include "dbf/index/mdx/UMDXFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/index/mdx/UMDXKey.h"
#include "dbf/index/mdx/UMDXTree.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;
using namespace mdx;

namespace {

void Today(std::uint8_t& year, std::uint8_t& month, std::uint8_t& day) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts years since 1900 and tm_mon starts at 0, so only the month needs shifting to
    // 1..12.
    year = static_cast<std::uint8_t>(tm.tm_year);
    month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    day = static_cast<std::uint8_t>(tm.tm_mday);
}

// Key length each key type demands; 0 for C (any length).
std::uint16_t FixedKeyLength(char keyType) {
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

bool KeyTypeAllowed(char keyType, std::uint8_t version) {
    // Only C, N and D keys are accepted in a version 2 file; the other listed types need version
    // 3, and any unlisted type is refused.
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

TMDXFile::TMDXFile(std::string fileName) : TDBFIndexFile(std::move(fileName)) {}

TMDXFile::~TMDXFile() = default;

void TMDXFile::Damaged(const std::string& what) const {
    // Damaged and Fail both throw EDBFError prefixed with the file name; Damaged also marks the
    // file's contents as inconsistent.
    throw EDBFError(FFileName + ": damaged index file: " + what);
}

void TMDXFile::Fail(const std::string& what) const { throw EDBFError(FFileName + ": " + what); }

void TMDXFile::RequireOpen() const {
    if (!FFile.Valid()) Fail("the index file is not open");
}

void TMDXFile::RequireWritable() const {
    RequireOpen();
    if (!FReadWrite) Fail("the index file is open read-only");
}

std::uint64_t TMDXFile::FileSize() const {
    std::uint64_t size = 0;
    if (const int err = FFile.Size(size); err != 0) Fail("File read exception: " + std::string(std::strerror(err)));
    return size;
}

void TMDXFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
    const TIoResult r = FFile.ReadAt(offset, data, size);
    // A short read is an error. The message gives the OS error when there is one, otherwise it
    // reports that the file ended before the requested bytes.
    if (r.done < size)
        Fail("Read FPageSize exception: " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
             (r.error != 0 ? ": " + std::string(std::strerror(r.error)) : ", the file ends before"));
}

void TMDXFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const TIoResult r = FFile.WriteAt(offset, data, size);
    if (r.done < size) Fail("Write FPageSize exception: " + std::string(std::strerror(r.error)));
}

int TMDXFile::MaxTags() const {
    // The tag table runs from page 1 up to TagTableEndPage. Entry 0 is reserved (WriteTagTable
    // marks it), so one fewer tag than the table holds, and never more than kMaxTags.
    const std::uint32_t tableBytes = (TagTableEndPage(FHeader.version) - 1) * kPageSize;
    return std::min<int>(kMaxTags, static_cast<int>(tableBytes / TagEntrySize(FHeader.version)) - 1);
}

// ---- headers

void TMDXFile::LoadHeader() {
    std::uint8_t p[kFileHeaderSize];
    try {
        ReadAt(0, p, sizeof p);
    } catch (const EDBFError& e) {
        throw EDBFError(Prefixed("TMDXFile.Open exception: ", e));
    }
    TMDXFileHeader h;
    h.Load(p);
    // The header is checked before it is kept: known version, block size of 1 to 127 pages with
    // blockAdder equal to that in bytes, and tag entries sized for the version.
    if (h.version != 2 && h.version != 3) Damaged("unknown version " + std::to_string(h.version));
    if (h.blockSize == 0 || h.blockSize > 127 || h.blockAdder != h.blockSize * kPageSize)
        Damaged("block size " + std::to_string(h.blockSize) + " pages, " + std::to_string(h.blockAdder) + " bytes");
    if (h.tagSize != TagEntrySize(h.version))
        Damaged("tag entries of " + std::to_string(h.tagSize) + " bytes in a version " + std::to_string(h.version) +
                " file");
    // FHeader is assigned before the tag count check because MaxTags reads the version from
    // FHeader.
    FHeader = h;
    if (h.tagsUsed > MaxTags()) Damaged(std::to_string(h.tagsUsed) + " tags, at most " + std::to_string(MaxTags()) + " fit");
    if (h.numPages < TagTableEndPage(h.version)) Damaged("next free page " + std::to_string(h.numPages));
    const std::uint64_t size = FileSize();
    // numPages is the next free page, so the file must be at least that many pages long.
    if (static_cast<std::uint64_t>(h.numPages) * kPageSize > size)
        Damaged("the file is cut short: " + std::to_string(size) + " bytes, the header counts " +
                std::to_string(h.numPages) + " pages");
    FHeaderDirty = false;
}

void TMDXFile::CheckTag(const TTagState& tag) const {
    const TMDXTagHeader& h = tag.header;
    const std::string name = "tag " + tag.entry.name + ": ";
    if (!KeyTypeAllowed(h.keyType, FHeader.version))
        Damaged(name + "key type " + std::string(1, h.keyType) + " in a version " + std::to_string(FHeader.version) +
                " file");
    const std::uint16_t fixed = FixedKeyLength(h.keyType);
    // Each entry is the key plus a 4-byte pointer, so keyRecLen must cover keyLen + 4 and fit in
    // one block; fixed-length key types must have their exact length.
    if (h.keyLen == 0 || (fixed && h.keyLen != fixed) || h.keyRecLen < h.keyLen + 4u || h.keyRecLen > BlockBytes())
        Damaged(name + "key length " + std::to_string(h.keyLen) + ", entry length " + std::to_string(h.keyRecLen));
    // The limit uses the same formula AddTag uses to set maxNumKeys; a larger value would let
    // entries run past the block's end.
    if (h.maxNumKeys < 2 || h.maxNumKeys > (BlockBytes() - 12) / h.keyRecLen)
        Damaged(name + "at most " + std::to_string(h.maxNumKeys) + " keys per block");
    const std::uint32_t first = TagTableEndPage(FHeader.version);
    // The root must start past the tag table and leave a whole block before numPages. For example,
    // with 10 pages and blocks of 2, root 8 passes and root 9 fails.
    if (h.rootPage < first || h.rootPage > FHeader.numPages || FHeader.numPages - h.rootPage < FHeader.blockSize)
        Damaged(name + "root block " + std::to_string(h.rootPage) + " outside the file's " +
                std::to_string(FHeader.numPages) + " pages");
}

void TMDXFile::LoadTagHeader(TTagState& tag, std::size_t tagNo) {
    const std::uint32_t first = TagTableEndPage(FHeader.version);
    // The header page must lie past the tag table and before the file's next free page.
    if (tag.entry.headerPage < first || tag.entry.headerPage >= FHeader.numPages)
        Damaged("tag " + std::to_string(tagNo + 1) + ": header page " + std::to_string(tag.entry.headerPage) +
                " outside the file's " + std::to_string(FHeader.numPages) + " pages");
    std::uint8_t p[kTagHeaderSize];
    try {
        ReadAt(static_cast<std::uint64_t>(tag.entry.headerPage) * kPageSize, p, sizeof p);
    } catch (const EDBFError& e) {
        throw EDBFError(Prefixed("TIndexHeader exception: ", e));
    }
    tag.header.Load(p);
    tag.headerDirty = false;
    CheckTag(tag);
}

void TMDXFile::LoadAll() {
    LoadHeader();
    const std::size_t entrySize = FHeader.tagSize, nameSize = TagNameSize(FHeader.version);
    // The table is read from entry 0 through tagsUsed; tag i sits in entry i + 1.
    std::vector<std::uint8_t> table(entrySize * (FHeader.tagsUsed + 1u));
    try {
        ReadAt(kPageSize, table.data(), table.size());
    } catch (const EDBFError& e) {
        throw EDBFError(Prefixed("TMDXFile.Open tag exception: ", e));
    }
    std::vector<TTagState> states(FHeader.tagsUsed);
    for (std::size_t i = 0; i < states.size(); ++i) {
        states[i].entry.Load(table.data() + (i + 1) * entrySize, nameSize);
        LoadTagHeader(states[i], i);
    }
    // A root block that is not one catches most damage before the first walk.
    for (const TTagState& t : states) {
        std::uint8_t count[4];
        ReadAt(static_cast<std::uint64_t>(t.header.rootPage) * kPageSize, count, sizeof count);
        // The first 4 bytes of a block hold its key count.
        if (GetLE32(count) > t.header.maxNumKeys)
            Damaged("tag " + t.entry.name + ": root block " + std::to_string(t.header.rootPage) + " holds " +
                    std::to_string(GetLE32(count)) + " keys, at most " + std::to_string(t.header.maxNumKeys) + " fit");
    }
    // Tag states and the public tag list are replaced only after every tag passed its checks.
    FTagStates = std::move(states);
    FTags.clear();
    for (const TTagState& t : FTagStates) FTags.push_back(InfoOf(t));
}

TDBFIndexTagInfo TMDXFile::InfoOf(const TTagState& tag) const {
    TDBFIndexTagInfo info;
    info.name = UpperCase(tag.entry.name);
    info.expression = tag.header.expression;
    info.keyType = tag.header.keyType;
    info.keyLength = tag.header.keyLen;
    info.descending = (tag.header.keyFormat & kKeyFormatDescending) != 0;
    // A tag counts as unique if either the key-format flag or the header's unique byte says so.
    info.unique = (tag.header.keyFormat & kKeyFormatUnique) != 0 || tag.header.unique != 0;
    return info;
}

// Outside an update another process may have changed the file since the last call.
void TMDXFile::RefreshTag(int tagNo) {
    // The file header is reread first, since the tag's header page is checked against its page
    // count.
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
    // The whole table is rebuilt zero-filled, so entries past the current tags, such as one left
    // by a deleted tag, are cleared.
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
    // An all-zero block is an empty root: key count 0 and no chained block.
    const std::vector<std::uint8_t> zero(BlockBytes(), 0);
    WriteAt(static_cast<std::uint64_t>(page) * kPageSize, zero.data(), zero.size());
}

void TMDXFile::StampUpdated() { Today(FHeader.updYear, FHeader.updMonth, FHeader.updDay); }

// ---- the file

void TMDXFile::Create(const TDBFIndexFileParams& params) {
    TStableRestart restart(*this);
    Close();
    // O_TRUNC discards any existing contents, so the file starts with only page 0 and the tag
    // table.
    TUniqueFd fd(::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) Fail("cannot create the index file: " + std::string(std::strerror(errno)));
    FFile = TPositionalFile(std::move(fd));
    FReadWrite = true;
    FHeader = TMDXFileHeader{};
    // A dBase VII table gets a version 3 file; every other format gets version 2.
    FHeader.version = params.format == TDBFFormat::dfdBaseVII ? 3 : 2;
    Today(FHeader.year, FHeader.month, FHeader.day);
    FHeader.updYear = FHeader.year;
    FHeader.updMonth = FHeader.month;
    FHeader.updDay = FHeader.day;
    // Only the first 8 characters of the table name are kept.
    FHeader.fileName = params.tableName.substr(0, 8);
    FHeader.tagSize = TagEntrySize(FHeader.version);
    FHeader.language = params.langDrv;
    // With no tags, the first free page is the one right after the tag table.
    FHeader.numPages = TagTableEndPage(FHeader.version);
    FTagStates.clear();
    FTags.clear();
    std::vector<std::uint8_t> page0(kPageSize, 0);
    FHeader.Store(page0.data());
    WriteAt(0, page0.data(), page0.size());
    WriteTagTable();
}

void TMDXFile::Open(bool readWrite, const TDBFIndexFileParams&) {
    TStableRestart restart(*this);
    Close();
    TUniqueFd fd(::open(FFileName.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd.Valid()) Fail("cannot open the index file: " + std::string(std::strerror(errno)));
    FFile = TPositionalFile(std::move(fd));
    FReadWrite = readWrite;
    try {
        LoadAll();
    } catch (...) {
        FFile.Reset();
        FTagStates.clear();
        FTags.clear();
        throw;
    }
}

void TMDXFile::Close() {
    TStableRestart restart(*this);
    if (!FFile.Valid()) return;
    // A running update is aborted, so its unwritten changes are dropped, not written.
    if (FInUpdate) AbortUpdate();
    DropCache();
    FFile.Reset();
    FTagStates.clear();
    FTags.clear();
}

void TMDXFile::Sync() {
    RequireOpen();
    if (!FReadWrite) return;
    if (const int err = FFile.Sync(); err != 0) Fail("cannot flush the index file: " + std::string(std::strerror(err)));
}

// ---- updates and the block cache

TMDXFile::TBlock* TMDXFile::Kept(std::uint32_t page) const { return FBlocks.Find(page); }

std::uint8_t* TMDXFile::Keep(std::uint32_t page, TBlock&& block) {
    const std::size_t bytes = block.size;
    return FBlocks.Add(page, std::move(block), bytes).data.get();
}

void TMDXFile::Forget(std::uint32_t page) { FBlocks.Erase(page); }

std::uint8_t* TMDXFile::Block(std::uint32_t page) {
    assert(FFile.Valid());
    TBlock* have = Kept(page);
    // A kept block is returned as is only if it was read in the current epoch; any other page is
    // checked before it is read.
    if (have != nullptr && have->seen == FEpoch) return have->data.get();
    if (page < TagTableEndPage(FHeader.version)) Fail("SeekBlock error: BlockNo " + std::to_string(page));
    if (page > FHeader.numPages || FHeader.numPages - page < FHeader.blockSize)
        Damaged("block " + std::to_string(page) + " lies past the file's " + std::to_string(FHeader.numPages) + " pages");
    // Blocks follow one another from the end of the tag table; a page between two block starts
    // would overlap both, and writing it would corrupt its neighbours.
    if ((page - TagTableEndPage(FHeader.version)) % FHeader.blockSize != 0)
        Damaged("block " + std::to_string(page) + " does not start on a block boundary");
    // A tag's header block is not a key block: read as one, adding keys would overwrite the header.
    for (const TTagState& t : FTagStates)
        if (t.entry.headerPage == page) Damaged("block " + std::to_string(page) + " is the header of tag " + t.entry.name);
    if (have != nullptr && have->size != BlockBytes()) {  // the file was made anew
        Forget(page);
        have = nullptr;
    }
    if (have != nullptr) {
        // Kept from an earlier operation (and clean: changes are written before an operation
        // ends): its buffer takes the block as the file holds it now.
        have->seen = FEpoch;
        try {
            ReadAt(static_cast<std::uint64_t>(page) * kPageSize, have->data.get(), BlockBytes());
        } catch (...) {
            Forget(page);
            throw;
        }
        return have->data.get();
    }
    TBlock block;
    block.data = std::make_unique<std::uint8_t[]>(BlockBytes());
    block.seen = FEpoch;
    block.size = BlockBytes();
    ReadAt(static_cast<std::uint64_t>(page) * kPageSize, block.data.get(), BlockBytes());
    return Keep(page, std::move(block));
}

std::uint8_t* TMDXFile::NewBlock(TTagState& tag, std::uint32_t& page) {
    assert(FReadWrite);
    // Bumping FShape tells callers such as AddKey that the tree changed shape, so they don't save
    // a position hint.
    ++FShape;
    page = FHeader.numPages;
    // Rejects a block whose page numbers would pass the 32-bit page limit.
    if (page > UINT32_MAX - FHeader.blockSize) Fail("the index file is full");
    CheckEnd((static_cast<std::uint64_t>(page) + FHeader.blockSize) * kPageSize);
    FHeader.numPages += FHeader.blockSize;
    FHeaderDirty = true;
    TBlock block;
    block.data = std::make_unique<std::uint8_t[]>(BlockBytes());  // zeroed
    block.dirty = true;
    block.seen = FEpoch;
    block.size = BlockBytes();
    // The zeroed block has count 0. It links to the tag's previous last block at offset 4 and
    // becomes the new last block, and the tag's page count grows by one block.
    SetLE32(block.data.get() + 4, tag.header.lastBlock);
    tag.header.lastBlock = page;
    tag.header.numPages += FHeader.blockSize;
    tag.headerDirty = true;
    return Keep(page, std::move(block));
}

void TMDXFile::MarkDirty(std::uint32_t page) {
    TBlock* block = Kept(page);
    // Only cached blocks can be marked changed, since WriteChanges writes from the cache alone.
    if (block == nullptr) Fail("block " + std::to_string(page) + " changed outside the cache");
    FBlocks.Touch(*block);
}

void TMDXFile::Evict(std::uint32_t page) {
    // Nothing is evicted during an update, and a changed block is never evicted, so no change is
    // lost.
    if (FInUpdate) return;
    const TBlock* block = Kept(page);
    if (block != nullptr && !block->dirty) Forget(page);
}

// Writes the changed blocks, then the tag headers, then the file header: the headers never point
// at blocks not yet on disk.
void TMDXFile::WriteChanges() {
    // One write per block, in page order; blocks not yet written stay changed when one fails.
    FBlocks.Flush(FHeader.blockSize, 1, [&](const std::uint32_t* pages, std::size_t) {
        assert(FReadWrite);
        // Each changed block is written whole at its page's offset.
        WriteAt(static_cast<std::uint64_t>(pages[0]) * kPageSize, FBlocks.At(pages[0]).data.get(), BlockBytes());
    });
    for (TTagState& t : FTagStates)
        if (t.headerDirty) {
            WriteTagHeader(t);
            t.headerDirty = false;
        }
    if (FHeaderDirty) WriteFileHeader();
}

void TMDXFile::DropCache() {
    // Dropping blocks changes which buffers exist, so FShape is bumped to make any saved position
    // invalid.
    ++FShape;
    FBlocks.Clear();
}

void TMDXFile::KeepCache() {
    // When not stable, the cache is kept whole under kKeepBytes and dropped whole above it. When
    // stable, clean blocks are shed until at most half of KeepBytes remains.
    if (!FStable) {
        if (FBlocks.Size() * BlockBytes() > kKeepBytes) DropCache();
        return;
    }
    if (FBlocks.Size() * BlockBytes() <= KeepBytes()) return;
    // While stable the kept blocks stay valid: only half of them go (clean ones), not all.
    ++FShape;
    FBlocks.Shed([](const TBlock&) { return true; },
                 [this] { return FBlocks.Size() * BlockBytes() <= KeepBytes() / 2; });
}

void TMDXFile::BeginUpdate() {
    RequireOpen();
    if (FInUpdate) Fail("an update is already running");
    // The epoch advances unless the file is stable and already fresh, so blocks kept from before
    // are reread on first use. Consecutive updates while stable share an epoch.
    if (!(FStable && FStableFresh)) {
        ++FEpoch;
        FStableFresh = FStable;
    }
    // Headers are reread because another process may have changed the file since the last update.
    LoadHeader();
    for (std::size_t i = 0; i < FTagStates.size(); ++i) {
        LoadTagHeader(FTagStates[i], i);
        FTagStates[i].loadedEpoch = FEpoch;
    }
    FBlocks.Reserve(std::min<std::size_t>(FCacheLimit, 65536));
    FInUpdate = true;
}

void TMDXFile::EndUpdate() {
    if (!FInUpdate) return;
    try {
        // If writing fails, the update is aborted, dropping the cache and every dirty flag, before
        // the error goes on.
        if (FReadWrite) WriteChanges();
    } catch (...) {
        AbortUpdate();
        throw;
    }
    KeepCache();
    FInUpdate = false;
}

void TMDXFile::AbortUpdate() {
    DropCache();
    // Clearing FStableFresh forces the next BeginUpdate to start a new epoch, so no block from the
    // aborted update is trusted.
    FStableFresh = false;
    FInUpdate = false;
    FHeaderDirty = false;
    for (TTagState& t : FTagStates) t.headerDirty = false;
}

const TMDXFile::TTagState& TMDXFile::TagState(int tagNo) const {
    if (tagNo < 0 || static_cast<std::size_t>(tagNo) >= FTagStates.size())
        Fail("no tag number " + std::to_string(tagNo));
    return FTagStates[static_cast<std::size_t>(tagNo)];
}

TMDXFile::TTagState& TMDXFile::TagState(int tagNo) {
    // Forwards to the const overload, which does the range check.
    return const_cast<TTagState&>(static_cast<const TMDXFile*>(this)->TagState(tagNo));
}

// ---- tags

char TMDXFile::KeyTypeForField(char fieldType) const {
    // F fields are indexed as N keys; the result must be allowed in this file's version.
    const char keyType = fieldType == 'F' ? 'N' : fieldType;
    if (!KeyTypeAllowed(keyType, FHeader.version))
        throw EDBFError(FFileName + ": Unknown index type for field type " + std::string(1, fieldType));
    return keyType;
}

std::uint16_t TMDXFile::KeyLengthFor(char keyType, std::uint32_t fieldLength) const {
    const std::uint16_t fixed = FixedKeyLength(keyType);
    if (fixed) return fixed;
    // C keys take the field length, clipped to the 16-bit key length field.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(fieldLength, 0xFFFF));
}

// Validates the tag, rereads the file header to get the current end, then appends the tag's header
// block and an empty root right after it. It returns the new tag's number.
int TMDXFile::AddTag(const TDBFIndexTagInfo& tag) {
    TStableRestart restart(*this);
    RequireWritable();
    if (FInUpdate) {
        WriteChanges();
        DropCache();
    }
    const std::string name = UpperCase(tag.name).substr(0, TagNameSize(FHeader.version));
    if (name.empty()) Fail("a tag needs a name");
    if (FindTag(name) >= 0) Fail("Index " + name + " already exists");
    if (static_cast<int>(FTagStates.size()) >= MaxTags()) Fail("Too much indexes");
    if (!KeyTypeAllowed(tag.keyType, FHeader.version))
        Fail("Unknown index type for field type " + std::string(1, tag.keyType));
    const std::uint16_t fixed = FixedKeyLength(tag.keyType);
    const std::uint32_t recLen = tag.keyLength + 4u;
    // At least two entries must fit in a block. With keyLength 10, recLen is 14, so a 1024-byte
    // block holds (1024 - 12) / 14 = 72.
    if (tag.keyLength == 0 || (fixed && tag.keyLength != fixed) || (BlockBytes() - 12) / recLen < 2)
        Fail("key length " + std::to_string(tag.keyLength) + " does not fit key type " + std::string(1, tag.keyType));
    // Without an expression, the tag name serves as one.
    const std::string expression = UpperCase(tag.expression.empty() ? tag.name : tag.expression);
    if (expression.size() > kExpressionSize)
        Fail("key expression is longer than " + std::to_string(kExpressionSize) + " characters");
    LoadHeader();

    TTagState t;
    t.entry.name = name;
    t.entry.keyType = tag.keyType;
    t.entry.keyFormat = static_cast<std::uint8_t>(kKeyFormat | (tag.descending ? kKeyFormatDescending : 0) |
                                                  (tag.unique ? kKeyFormatUnique : 0));
    t.entry.headerPage = FHeader.numPages;
    const std::uint32_t rootPage = FHeader.numPages + FHeader.blockSize;
    CheckEnd((static_cast<std::uint64_t>(rootPage) + FHeader.blockSize) * kPageSize);
    TMDXTagHeader& h = t.header;
    h.rootPage = rootPage;
    h.numPages = FHeader.blockSize;
    h.keyFormat = t.entry.keyFormat;
    h.keyType = tag.keyType;
    // In version 2 files this header byte carries the language driver; version 3 leaves it 0.
    h.dummy = FHeader.version == 2 ? FHeader.language : 0;
    h.keyLen = tag.keyLength;
    h.keyRecLen = static_cast<std::uint16_t>(recLen);
    h.maxNumKeys = static_cast<std::uint16_t>((BlockBytes() - 12) / recLen);
    h.version = 1;
    h.unique = tag.unique ? kKeyFormatUnique : 0;
    h.expression = expression;
    h.firstBlock = rootPage;
    h.lastBlock = rootPage;
    Today(h.updYear, h.updMonth, h.updDay);

    // The new blocks first, then the table and the header that make them reachable.
    std::vector<std::uint8_t> blocks(2 * BlockBytes(), 0);
    h.Store(blocks.data());
    WriteAt(static_cast<std::uint64_t>(t.entry.headerPage) * kPageSize, blocks.data(), blocks.size());
    FTagStates.push_back(t);
    FHeader.numPages = rootPage + FHeader.blockSize;
    FHeader.tagsUsed = static_cast<std::uint16_t>(FTagStates.size());
    StampUpdated();
    try {
        try {
            WriteTagTable();
        } catch (const EDBFError& e) {
            throw EDBFError(Prefixed("Write MDX tag exception: ", e));
        }
        WriteFileHeader();
    } catch (...) {
        // If the table or header write fails, the in-memory tag is removed again so the tag lists
        // stay in step.
        FTagStates.pop_back();
        throw;
    }
    FTags.push_back(InfoOf(FTagStates.back()));
    return static_cast<int>(FTagStates.size()) - 1;
}

void TMDXFile::DeleteTag(const std::string& name) {
    TStableRestart restart(*this);
    RequireWritable();
    if (FInUpdate) {
        WriteChanges();
        DropCache();
    }
    // The name is matched as stored: upper-cased and cut to the version's name size.
    const std::string wanted = UpperCase(name).substr(0, TagNameSize(FHeader.version));
    const int tagNo = FindTag(wanted);
    if (tagNo < 0) Fail("Index " + wanted + " not found");
    // The file header is reread before it is rewritten, so a page count another process changed is
    // not overwritten. The tag's blocks stay in the file: numPages is left unchanged.
    LoadHeader();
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
        mdxkey::EncodeKey(t.header.keyType, value, t.header.keyLen, FEncoding, out);
    } catch (const EConvertError& e) {
        // Conversion errors become data errors that name the file and tag.
        throw EDBFDataError(FFileName + ": tag " + t.entry.name + ": " + e.what());
    }
}

int TMDXFile::CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const {
    const TTagState& t = TagState(tagNo);
    return mdxkey::CompareKeys(t.header.keyType, a, b, t.header.keyLen);
}

TDBFIndexFile::TKeyOrder TMDXFile::KeyOrder(int tagNo) const {
    // mdxkey::CompareKeys: C keys as strncmp, the others by their values.
    return TagState(tagNo).header.keyType == 'C' ? TKeyOrder::koText : TKeyOrder::koOther;
}

// Returns false and inserts nothing when a unique tag already holds an equal key; record number 0
// is refused before any work.
bool TMDXFile::AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    if (recNo == 0) Fail("record number 0 cannot be indexed");
    return Operate(tagNo, true, [&] {
        TTagState& t = TagState(tagNo);
        TTree tree(*this, tagNo);
        // A hint saved by the previous insert avoids a full descent; without one, the tree seeks
        // normally with the second argument true.
        if (!tree.SeekHinted(key)) tree.Seek(key, true);
        FHint.valid = false;
        if (t.header.keyFormat & kKeyFormatUnique) {
            // The last equal key, if any, sits just before the position.
            TTree probe(*this, tagNo);
            probe.TrackVisits();
            probe.Seek(key, false);
            if (probe.Settle() && tree.Order(tree.Key(probe.LeafBlock(), probe.LeafIndex()), key) == 0) return false;
        }
        const std::uint64_t shape = FShape;
        tree.InsertAtPosition(recNo, key);
        // A hint is saved only inside an update and only if the insert did not change the tree's
        // shape, since a split or a new block would leave it pointing at stale positions.
        if (FInUpdate && FShape == shape) tree.SaveHint();
        // The first key stored raises the tag header to version 2 with keyExist set; later inserts
        // leave the header clean.
        if (t.header.version != 2 || t.header.keyExist != 1) {
            t.header.version = 2;
            t.header.keyExist = 1;
            t.headerDirty = true;
        }
        return true;
    });
}

bool TMDXFile::DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    // FShape is bumped before the removal, so any saved insert hint is discarded.
    ++FShape;
    return Operate(tagNo, true, [&] {
        TTree tree(*this, tagNo);
        tree.TrackVisits();
        tree.Seek(key, false);
        // The walk starts at the first entry equal to the key and steps through equal entries
        // until one has the record number. It stops with false at the first greater key or at the
        // end.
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
        // A descending tag stores keys from high to low, so the range's bounds swap roles. For
        // example, low B and high F start the walk at F and stop after B.
        const bool descending = (TagState(tagNo).header.keyFormat & kKeyFormatDescending) != 0;
        // Stored order runs from the start bound to the end bound.
        const std::uint8_t* start = descending ? range.high : range.low;
        const bool startInclusive = descending ? range.highInclusive : range.lowInclusive;
        const std::uint8_t* end = descending ? range.low : range.high;
        const bool endInclusive = descending ? range.lowInclusive : range.highInclusive;
        // A null start begins at the tree's first entry; an exclusive start skips entries equal to
        // it.
        tree.Seek(start, start && !startInclusive);
        while (tree.Settle()) {
            const std::uint8_t* b = tree.LeafBlock();
            const std::uint32_t i = tree.LeafIndex();
            const std::uint8_t* key = tree.Key(b, i);
            if (end) {
                const int c = tree.Order(key, end);
                // A null end runs to the last entry; otherwise the walk stops past the end bound,
                // or at it when the end is exclusive. A visit returning false also stops it.
                if (c > 0 || (c == 0 && !endInclusive)) break;
            }
            if (!visit(key, tree.Ptr(b, i))) break;
            tree.StepLeaf();
        }
        return 0;
    });
}

// ---- rebuilding

void TMDXFile::EmptyTree(TTagState& t, std::uint32_t root) {
    // Resets the tag to the state AddTag gives a new tag: a single-block tree whose root is also
    // its first and last block, version 1 and no keys.
    t.header.rootPage = root;
    t.header.firstBlock = root;
    t.header.lastBlock = root;
    t.header.numPages = FHeader.blockSize;
    t.header.version = 1;
    t.header.keyExist = 0;
    Today(t.header.updYear, t.header.updMonth, t.header.updDay);
}

void TMDXFile::SetEmptiedEnd(std::uint32_t pages) {
    FHeader.numPages = pages;
    // A free-block list another program kept may name blocks past the cut, or blocks the new
    // trees will use: the header says there is none.
    FHeader.freePage = 0;
    FHeader.blockFree = 0;
    StampUpdated();
}

void TMDXFile::CutFile() {
    if (const int err = FFile.Truncate(static_cast<std::uint64_t>(FHeader.numPages) * kPageSize); err != 0)
        Fail("cannot cut the index file: " + std::string(std::strerror(err)));
}

std::uint32_t TMDXFile::ClearedLayout(std::vector<std::uint32_t>& roots) const {
    // Returns the file's new end and fills `roots` with one empty root page per tag. For example,
    // with blocks of 2 and headers at 10 and 12, tag 0's next block 12 is a header, so tag 1 gets
    // root 14, the end becomes 16, and tag 0 gets root 16 with end 18.
    const std::uint32_t bs = FHeader.blockSize;
    std::uint32_t end = TagTableEndPage(FHeader.version);
    for (const TTagState& t : FTagStates) end = std::max(end, t.entry.headerPage + bs);
    // Each empty root goes to the block after its tag's header (where a new tag has it), unless
    // that is another tag's header; those left over follow the headers.
    const auto isHeader = [&](std::uint32_t page) {
        return std::any_of(FTagStates.begin(), FTagStates.end(), [page](const TTagState& t) { return t.entry.headerPage == page; });
    };
    roots.assign(FTagStates.size(), 0);
    for (std::size_t i = 0; i < FTagStates.size(); ++i) {
        const std::uint32_t next = FTagStates[i].entry.headerPage + bs;
        if (!isHeader(next)) roots[i] = next;
    }
    for (const std::uint32_t r : roots) end = std::max(end, r + bs);
    for (std::uint32_t& r : roots)
        if (r == 0) {
            r = end;
            end += bs;
        }
    return end;
}

std::uint64_t TMDXFile::RebuiltSize(const std::vector<std::uint64_t>& entries) {
    // Predicts the file size after building each tag with the given entry count, using Build's
    // grouping. With maxNumKeys 10 and 250 entries: 25 leaves, then (25 + 10) / 11 = 3 parents,
    // then 1, the root, already counted by the layout, so 28 blocks are added.
    RequireOpen();
    std::vector<std::uint32_t> roots;
    std::uint64_t pages = ClearedLayout(roots);
    for (std::size_t i = 0; i < FTagStates.size() && i < entries.size(); ++i) {
        // Build's levels: full leaves, then parents of maxNumKeys + 1 children; the top one is the root.
        const std::uint64_t per = std::max<std::uint64_t>(1, FTagStates[i].header.maxNumKeys);
        std::uint64_t level = (entries[i] + per - 1) / per, blocks = 0;
        while (level > 1) {
            blocks += level;
            // (level + per) / (per + 1) is level divided by per + 1 rounded up, the child count an
            // interior block takes in Build.
            level = (level + per) / (per + 1);
        }
        pages += blocks * FHeader.blockSize;
    }
    return pages * kPageSize;
}

void TMDXFile::ClearTrees() {
    TStableRestart restart(*this);
    RequireWritable();
    // The cache is dropped and every header reread, so the new layout is computed from the file as
    // it stands.
    DropCache();
    LoadHeader();
    for (std::size_t i = 0; i < FTagStates.size(); ++i) LoadTagHeader(FTagStates[i], i);
    std::vector<std::uint32_t> roots;
    const std::uint32_t end = ClearedLayout(roots);
    for (std::size_t i = 0; i < FTagStates.size(); ++i) EmptyTree(FTagStates[i], roots[i]);
    SetEmptiedEnd(end);
    // Roots, then the tag headers that name them, then the file header, then the cut: a run cut
    // short anywhere leaves headers that name pages inside the file, and trees a rebuild replaces.
    const char* step = "Write MDX root pages exception: ";
    try {
        for (const TTagState& t : FTagStates) WriteEmptyRoot(t.header.rootPage);
        step = "Write MDX index headers exception: ";
        for (TTagState& t : FTagStates) {
            WriteTagHeader(t);
            t.headerDirty = false;
        }
        step = "Write MDX header exception: ";
        WriteFileHeader();
    } catch (const EDBFError& e) {
        throw EDBFError(Prefixed(step, e));
    }
    CutFile();
}

void TMDXFile::Zap() {
    // Repacks every tag from the end of the tag table: all header blocks first, then all empty
    // roots. For example, 3 tags with blocks of 2 from page F put headers at F, F + 2 and F + 4,
    // roots at F + 6, F + 8 and F + 10, and the end at F + 12.
    TStableRestart restart(*this);
    RequireWritable();
    DropCache();
    LoadHeader();
    const std::uint32_t first = TagTableEndPage(FHeader.version);
    const auto tags = static_cast<std::uint32_t>(FTagStates.size());
    for (std::uint32_t i = 0; i < tags; ++i) {
        TTagState& t = FTagStates[i];
        t.entry.headerPage = first + i * FHeader.blockSize;
        EmptyTree(t, first + (tags + i) * FHeader.blockSize);
    }
    SetEmptiedEnd(first + FHeader.blockSize * tags * 2);
    const char* step = "Write MDX header exception: ";
    try {
        WriteFileHeader();
        step = "Write MDX index tags exception: ";
        WriteTagTable();
        step = "Write MDX index headers exception: ";
        for (TTagState& t : FTagStates) {
            // Each header is written as a whole zero-padded block, since the repacked page may
            // hold old data past the header.
            std::vector<std::uint8_t> block(BlockBytes(), 0);
            t.header.Store(block.data());
            WriteAt(static_cast<std::uint64_t>(t.entry.headerPage) * kPageSize, block.data(), block.size());
            t.headerDirty = false;
        }
        step = "Write MDX root pages exception: ";
        for (const TTagState& t : FTagStates) WriteEmptyRoot(t.header.rootPage);
    } catch (const EDBFError& e) {
        throw EDBFError(Prefixed(step, e));
    }
    // The file is cut to the new end only after every header and root has been written.
    CutFile();
}

}  // namespace dalvera
