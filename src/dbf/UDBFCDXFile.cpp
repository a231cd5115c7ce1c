/*
 * Reads and changes a compound index file: a 1024-byte file header points to a tag directory,
 * itself a B-tree whose 10-byte keys are tag names and whose record-number slots hold the offset
 * of each tag's own header, and every tag header points to the root of that tag's B-tree of
 * encoded nodes. Each public call wraps its work in a TOperation, which decides whether the node
 * cache FCache is reread from disk before the call and written back after it; between BeginUpdate
 * and EndUpdate the cache and the roots loaded at BeginUpdate stay in memory. Nodes are reached
 * only through Node, which reads and decodes on a miss; edits call MarkDirty, NewNode appends at
 * FFileEnd, and FlushCache encodes dirty nodes back in offset order. Insert and Remove find a leaf
 * with Descend, and Settle carries the change upward through UpdateParents or Split. Build writes
 * a whole tag tree bottom-up from sorted keys straight to disk, past the cache.
 */
#include "dbf/UDBFCDXFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "dbf/UDBFCDXKey.h"
#include "dbf/UDBFEncoding.h"
#include "dbf/UDBFErrors.h"
#include "dbf/UDBFLanguageDriver.h"
#include "dbf/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

namespace {

// Header offsets.
constexpr std::size_t xRootNode = 0, xFreeList = 4, xVersion = 8, xKeyLength = 12, xOptions = 14, xSignature = 15,
                      xDesc = 502, xExpressionLen = 504, xFilterLen = 506, xKeyExprLen = 510, xKeyPool = 512;
// kCDXHeaderSize is both the byte size of every header and the offset of the first directory node
// that Create writes; kPoolSize is the room for the expression and filter texts from xKeyPool on,
// so 512 + 512 fills the header exactly.
constexpr std::uint32_t kCDXHeaderSize = 1024, kPoolSize = 512;
// Option bytes written into headers by Create and WriteTagHeader; of these, only kOptionUnique is
// read back when tags are loaded.
constexpr std::uint8_t kOptionUnique = 0x01, kOptionFor = 0x08, kTagOptions = 0x60, kDirectoryOptions = 0xE0;
constexpr std::uint16_t kDirectoryKeyLength = 10;
// Bounds the levels Descend and WalkNodes follow, so a damaged file whose links form a cycle
// raises an error instead of looping.
constexpr std::size_t kMaxDepth = 32;
// 131072 nodes; inside an update, TOperation::Commit writes and drops the cache once it grows past
// this, so a long update does not keep the whole file in memory.
constexpr std::size_t kCacheLimit = std::size_t{1} << 17;  // nodes kept inside an update

// Passed to Settle and Split as insertedAt when a call removed an entry rather than inserting one;
// it never equals count - 1, so the append-at-end split rule is not chosen for removals.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Changes only the ASCII letters a-z; every other byte, including the bytes of multibyte
// characters, is kept as it is.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The directory key of a tag name: upper case, cut to 10 bytes, blank filled.
std::string DirectoryKey(const std::string& name) {
    // For example "orders" becomes "ORDERS" plus four blanks, and "customer_name" becomes
    // "CUSTOMER_N"; AddTag, DeleteTag and the tag order in FTags all compare names in this form.
    std::string key = Upper(name).substr(0, kDirectoryKeyLength);
    key.resize(kDirectoryKeyLength, ' ');
    return key;
}

// The pointer is valid only while the string lives; callers pass it straight into Insert or Remove
// as a key.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Fills a whole header: the buffer is zeroed first, so the pool holds the expression, a zero, the
// filter and a zero. Each length counts its terminating zero, so an empty filter is stored with
// length 1. The caller must keep expression plus filter plus 2 within kPoolSize, which AddTag
// checks.
void BuildHeader(std::uint8_t* h, std::uint32_t root, std::uint16_t keyLength, std::uint8_t options, bool desc,
                 const std::string& expression, const std::string& filter) {
    std::memset(h, 0, kCDXHeaderSize);
    SetLE32(h + xRootNode, root);
    SetLE32(h + xFreeList, 0);
    SetLE32(h + xVersion, 0);
    SetLE16(h + xKeyLength, keyLength);
    h[xOptions] = options;
    h[xSignature] = 1;
    SetLE16(h + xDesc, desc ? 1 : 0);
    SetLE16(h + xExpressionLen, static_cast<std::uint16_t>(expression.size() + 1));
    SetLE16(h + xFilterLen, static_cast<std::uint16_t>(filter.size() + 1));
    SetLE16(h + xKeyExprLen, static_cast<std::uint16_t>(expression.size() + 1));
    std::memcpy(h + xKeyPool, expression.data(), expression.size());
    std::memcpy(h + xKeyPool + expression.size() + 1, filter.data(), filter.size());
}

// Text of a zero-terminated run of at most n bytes.
std::string PoolText(const std::uint8_t* p, std::size_t n) {
    // When no zero byte lies within the n bytes, all n are taken as text.
    const void* zero = std::memchr(p, 0, n);
    return std::string(reinterpret_cast<const char*>(p), zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : n);
}

}  // namespace

// One call's use of the node cache. Outside an update the nodes it read are written back (when
// it succeeds) and dropped, so the next call reads the file again; inside an update they stay,
// up to kCacheLimit nodes.
class TCDXFile::TOperation {
public:
    // Outside an update every call starts from the file as it is: the cache is dropped and
    // FFileEnd is set to the disk size rounded up to a whole number of nodes, so nodes appended
    // later begin on a node boundary.
    explicit TOperation(TCDXFile& file) : F(file) {
        if (!F.FFd.Valid()) throw EDBFError(F.FFileName + ": index file is not open");
        if (!F.FInUpdate) {
            F.DropCache();
            F.FFileEnd = (F.DiskSize() + kCDXNodeSize - 1) / kCDXNodeSize * kCDXNodeSize;
        }
    }
    // Reached without Commit only when the call threw; outside an update the half-changed cached
    // nodes are then dropped and never reach the disk, while inside an update they stay cached
    // until EndUpdate or AbortUpdate.
    ~TOperation() {
        if (!FDone && !F.FInUpdate) F.DropCache();
    }
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;
    // Outside an update every dirty node is written and the cache emptied; inside one this happens
    // only past kCacheLimit. FDone keeps the destructor from dropping the cache afterwards.
    void Commit() {
        if (!F.FInUpdate || F.FCache.size() > kCacheLimit) {
            F.FlushCache();
            F.DropCache();
        }
        FDone = true;
    }

private:
    TCDXFile& F;
    bool FDone = false;
};

TCDXFile::TCDXFile(std::string fileName) : TDBFIndexFile(std::move(fileName)) {}

// Close can write cached nodes through EndUpdate, and those write errors are swallowed here.
TCDXFile::~TCDXFile() {
    try {
        Close();
    } catch (...) {  // a destructor cannot report; Close is the place to see write failures
    }
}

// ---- the file

void TCDXFile::Create(const TDBFIndexFileParams& params) {
    // Closing first writes out any running update of a file opened earlier and releases its
    // descriptor.
    Close();
    // O_TRUNC empties an existing file, so every tag it held is lost.
    FFd = TUniqueFd(::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!FFd.Valid()) throw EDBFError("Cannot create index file " + FFileName + ": " + SystemErrorText(errno));
    FReadWrite = true;
    // The code page comes from the language driver; 0 or a code page TDBFEncoding cannot handle
    // falls back to 1252.
    int cp = TDBFLanguageDriverTable::Entry(TDBFLanguageDriverTable::FromLangDrv(params.langDrv)).codePage;
    FEncoding = &TDBFEncoding::Get(cp && TDBFEncoding::IsSupported(cp) ? cp : 1252);
    // One buffer holds the file header and the directory's first node, which lies right after the
    // header at offset 1024, so both go out in a single write.
    std::uint8_t buf[kCDXHeaderSize + kCDXNodeSize];
    BuildHeader(buf, kCDXHeaderSize, kDirectoryKeyLength, kDirectoryOptions, false, "", "");
    TCDXNode root;
    root.attributes = kNodeRoot | kNodeLeaf;
    // An empty directory: one node that is both root and leaf, with blank-filled 10-byte keys.
    EncodeCDXNode(root, TCDXKeyFormat{kDirectoryKeyLength, true}, buf + kCDXHeaderSize);
    WriteAt(0, buf, sizeof buf, "Write CDX header exception");
    FRootOfDirectory = kCDXHeaderSize;
    FTags.clear();
    FTrees.clear();
}

void TCDXFile::Open(bool readWrite, const TDBFIndexFileParams& params) {
    Close();
    FFd = TUniqueFd(::open(FFileName.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!FFd.Valid()) throw EDBFError("Cannot open index file " + FFileName + ": " + SystemErrorText(errno));
    // FReadWrite is what AddTag, DeleteTag, AddKey, DeleteKey, Zap and Build check before they
    // change anything.
    FReadWrite = readWrite;
    int cp = TDBFLanguageDriverTable::Entry(TDBFLanguageDriverTable::FromLangDrv(params.langDrv)).codePage;
    FEncoding = &TDBFEncoding::Get(cp && TDBFEncoding::IsSupported(cp) ? cp : 1252);
    // Any failure while reading the header or the tags closes the descriptor and clears the tag
    // lists, so the object is left closed rather than half open.
    try {
        std::uint8_t h[kCDXHeaderSize];
        ReadAt(0, h, sizeof h, "TCDXFile.Open exception");
        // Only the directory key length is checked here; each tag header is checked in ReadTags.
        if (GetLE16(h + xKeyLength) != kDirectoryKeyLength)
            throw EDBFError(FFileName + ": TCDXFile.Open exception: tag directory key length " +
                            std::to_string(GetLE16(h + xKeyLength)) + " instead of 10");
        FRootOfDirectory = GetLE32(h + xRootNode);
        ReadTags();
    } catch (...) {
        FFd.Reset();
        FTags.clear();
        FTrees.clear();
        throw;
    }
}

// Tags come back in directory scan order, which is the order of their directory keys; AddTag
// inserts new tags at the same position, so tag numbers agree before and after reopening.
void TCDXFile::ReadTags() {
    FTags.clear();
    FTrees.clear();
    // Besides giving the directory scan a fresh cache, the operation sets FFileEnd, which the
    // offset check below relies on after Commit.
    TOperation op(*this);
    TTree dir = DirectoryTree();
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    // The directory keeps each tag header's offset in the record-number slot of its entry.
    ScanTree(dir, TDBFKeyRange{}, [&](const std::uint8_t* key, std::uint32_t recNo) {
        entries.emplace_back(std::string(reinterpret_cast<const char*>(key), kDirectoryKeyLength), recNo);
        return true;
    });
    // The directory nodes are done with; the tag headers below are read with ReadAt and do not
    // pass through the cache.
    op.Commit();
    for (const auto& [key, offset] : entries) {
        std::string name = key;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        // A header offset must be node aligned, lie past the file header, and leave room for a
        // whole 1024-byte header before FFileEnd.
        if (offset % kCDXNodeSize != 0 || offset < kCDXHeaderSize || offset + std::uint64_t{kCDXHeaderSize} > FFileEnd)
            throw EDBFError(FFileName + ": TCDXFile.Open exception: header of tag " + name + " at offset " +
                            std::to_string(offset) + " is outside the file");
        std::uint8_t h[kCDXHeaderSize];
        ReadAt(offset, h, sizeof h, "TCDXFile.Open exception");
        const std::uint16_t keyLength = GetLE16(h + xKeyLength);
        const std::uint16_t exprLen = GetLE16(h + xExpressionLen), filterLen = GetLE16(h + xFilterLen);
        // Checked before the pool is read: a key length within 1..kCDXMaxKeyLength, an expression
        // length that at least counts its zero, and both texts together within the 512-byte pool.
        if (keyLength < 1 || keyLength > kCDXMaxKeyLength || exprLen < 1 || exprLen + std::uint32_t{filterLen} > kPoolSize)
            throw EDBFError(FFileName + ": TCDXFile.Open exception: header of tag " + name + " has key length " +
                            std::to_string(keyLength) + ", expression length " + std::to_string(exprLen) +
                            ", filter length " + std::to_string(filterLen));
        TDBFIndexTagInfo tag;
        tag.name = name;
        tag.expression = PoolText(h + xKeyPool, exprLen);
        // A filter length of 1 is only the terminating zero, so the tag has no filter.
        tag.filter = filterLen > 1 ? PoolText(h + xKeyPool + exprLen, filterLen) : std::string();
        // The key type is not stored in the header; it is set later through SetTagKeyType, which
        // also sets the tree's blankFilled that starts false here.
        tag.keyType = 0;
        tag.keyLength = keyLength;
        tag.descending = GetLE16(h + xDesc) != 0;
        tag.unique = (h[xOptions] & kOptionUnique) != 0;
        TTree tree;
        tree.header = offset;
        tree.root = GetLE32(h + xRootNode);
        tree.unique = tag.unique;
        tree.format = TCDXKeyFormat{keyLength, false};
        FTags.push_back(std::move(tag));
        FTrees.push_back(tree);
    }
}

// An update still running is ended first so its cached nodes are written before the descriptor
// closes.
void TCDXFile::Close() {
    if (!FFd.Valid()) return;
    if (FInUpdate) EndUpdate();
    FFd.Reset();
    FTags.clear();
    FTrees.clear();
    DropCache();
}

// Inside an update the dirty nodes are written but stay cached; fdatasync then forces the written
// data to the disk.
void TCDXFile::Sync() {
    if (!FFd.Valid()) return;
    if (FInUpdate) FlushCache();
    if (::fdatasync(FFd.Get()) != 0) throw EDBFError("Cannot flush index file " + FFileName + ": " + SystemErrorText(errno));
}

// The operation is created while FInUpdate is still false, so it starts from an empty cache and a
// fresh FFileEnd. Every tag's root is read from its header once here; until EndUpdate, AddKey,
// DeleteKey and Scan use these in-memory roots without reading the headers again.
void TCDXFile::BeginUpdate() {
    if (FInUpdate) throw EDBFError(FFileName + ": index update already started");
    TOperation op(*this);
    for (TTree& tree : FTrees) LoadRoot(tree);
    FInUpdate = true;
    op.Commit();
}

// When the final write fails, the cache is still dropped and the update left, so the nodes not
// written are lost and the error goes to the caller.
void TCDXFile::EndUpdate() {
    if (!FInUpdate) return;
    try {
        FlushCache();
    } catch (...) {
        DropCache();
        FInUpdate = false;
        throw;
    }
    DropCache();
    FInUpdate = false;
}

// Drops cached changes without writing them; nodes already written by Sync or by Commit past
// kCacheLimit stay on disk.
void TCDXFile::AbortUpdate() {
    DropCache();
    FInUpdate = false;
}

// ---- tags

char TCDXFile::KeyTypeForField(char fieldType) const { return CDXKeyTypeForField(fieldType); }

std::uint16_t TCDXFile::KeyLengthFor(char keyType, std::uint32_t fieldLength) const {
    return CDXKeyLengthFor(keyType, fieldLength);
}

// TreeOf runs first so a bad tag number raises before the base class records anything; the tree
// then takes the same key type and blank-fill rule, which Compare and node encoding use.
void TCDXFile::SetTagKeyType(int tagNo, char keyType, bool nullable) {
    TTree& tree = TreeOf(tagNo);
    TDBFIndexFile::SetTagKeyType(tagNo, keyType, nullable);
    tree.keyType = keyType;
    tree.format.blankFilled = CDXBlankFilled(keyType);
}

// The directory tree: header offset 0, blank-filled 10-byte character keys, and not unique, so
// duplicate tag names are kept out by FindTag in AddTag instead.
TCDXFile::TTree TCDXFile::DirectoryTree() const {
    TTree tree;
    tree.header = 0;
    tree.root = FRootOfDirectory;
    tree.keyType = 'C';
    tree.format = TCDXKeyFormat{kDirectoryKeyLength, true};
    return tree;
}

TCDXFile::TTree& TCDXFile::TreeOf(int tagNo) {
    if (tagNo < 0 || static_cast<std::size_t>(tagNo) >= FTrees.size())
        throw EDBFError(FFileName + ": no tag number " + std::to_string(tagNo));
    return FTrees[static_cast<std::size_t>(tagNo)];
}

// Reads the 4-byte root offset at the start of the tag header; outside an update every call does
// this, so the tree follows what the header on disk says.
void TCDXFile::LoadRoot(TTree& tree) {
    std::uint8_t h[4];
    ReadAt(tree.header, h, sizeof h, "TCDXFile.Open exception");
    tree.root = GetLE32(h);
}

// The unique and FOR option bits follow the tag's own settings on top of kTagOptions.
void TCDXFile::WriteTagHeader(std::uint32_t offset, const TDBFIndexTagInfo& tag, std::uint32_t root) {
    std::uint8_t h[kCDXHeaderSize];
    std::uint8_t options = kTagOptions;
    if (tag.unique) options |= kOptionUnique;
    if (!tag.filter.empty()) options |= kOptionFor;
    BuildHeader(h, root, tag.keyLength, options, tag.descending, tag.expression, tag.filter);
    WriteAt(offset, h, sizeof h, "Write CDX header exception");
}

// The name is upper-cased and cut to 10 bytes before the duplicate check, so two names that differ
// only past byte 10 or in case collide. A nullable key takes one extra byte: keyLength 10 with
// nullable gives 11. Both texts plus their two zeros must fit the 512-byte pool.
int TCDXFile::AddTag(const TDBFIndexTagInfo& info) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TDBFIndexTagInfo tag = info;
    tag.name = Upper(tag.name).substr(0, kDirectoryKeyLength);
    if (tag.name.empty()) throw EDBFError(FFileName + ": a tag needs a name");
    if (FindTag(tag.name) >= 0) throw EDBFError("Index " + tag.name + " already exists");
    tag.expression = Upper(tag.expression);
    tag.filter = Upper(tag.filter);
    const std::uint32_t keyLength = std::uint32_t{info.keyLength} + (info.nullable ? 1 : 0);
    if (info.keyLength < 1 || keyLength > kCDXMaxKeyLength)
        throw EDBFError(FFileName + ": tag " + tag.name + ": key length " + std::to_string(keyLength) +
                        " is outside 1.." + std::to_string(kCDXMaxKeyLength));
    tag.keyLength = static_cast<std::uint16_t>(keyLength);
    if (tag.expression.size() + tag.filter.size() + 2 > kPoolSize)
        throw EDBFError(FFileName + ": tag " + tag.name + ": key and FOR expressions longer than 510 bytes");

    // The new header goes at FFileEnd, which is node aligned, and takes 1024 bytes; the empty root
    // leaf is allocated right after it. The header is written at once, the root leaf at Commit.
    TOperation op(*this);
    TTree tree;
    tree.header = static_cast<std::uint32_t>(FFileEnd);
    tree.keyType = tag.keyType;
    tree.unique = tag.unique;
    tree.format = TCDXKeyFormat{tag.keyLength, CDXBlankFilled(tag.keyType)};
    FFileEnd += kCDXHeaderSize;
    tree.root = NewNode(tree, kNodeRoot | kNodeLeaf);
    WriteTagHeader(tree.header, tag, tree.root);
    TTree dir = DirectoryTree();
    const std::string key = DirectoryKey(tag.name);
    // The directory entry carries the header offset in its record-number slot, as ReadTags
    // expects.
    Insert(dir, tree.header, Bytes(key));
    op.Commit();

    // The tag is inserted where its directory key sorts, matching the order ReadTags gives; the
    // returned number is its new position, and tags after it move up by one.
    std::size_t at = 0;
    while (at < FTags.size() && DirectoryKey(FTags[at].name) <= key) ++at;
    FTags.insert(FTags.begin() + static_cast<std::ptrdiff_t>(at), std::move(tag));
    FTrees.insert(FTrees.begin() + static_cast<std::ptrdiff_t>(at), tree);
    return static_cast<int>(at);
}

// Only the directory entry is removed; Remove matches both the name key and the header offset. The
// tag's header and nodes stay in the file without any link to them.
void TCDXFile::DeleteTag(const std::string& name) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    const std::string upper = Upper(name).substr(0, kDirectoryKeyLength);
    const int tagNo = FindTag(upper);
    if (tagNo < 0) throw EDBFError("Index " + upper + " not found");
    TOperation op(*this);
    TTree dir = DirectoryTree();
    if (!Remove(dir, FTrees[static_cast<std::size_t>(tagNo)].header, Bytes(DirectoryKey(upper))))
        throw EDBFError(FFileName + ": tag " + upper + " is missing from the tag directory");
    op.Commit();
    // Tags after the deleted one move down by one number.
    FTags.erase(FTags.begin() + tagNo);
    FTrees.erase(FTrees.begin() + tagNo);
}

// ---- keys

void TCDXFile::EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const {
    const TDBFIndexTagInfo& tag = Tag(tagNo);
    EncodeCDXKey(tag.keyType, tag.keyLength, tag.nullable, *FEncoding, value, out);
}

int TCDXFile::CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const {
    const TDBFIndexTagInfo& tag = Tag(tagNo);
    return CompareCDXKeys(tag.keyType, tag.keyLength, a, b);
}

int TCDXFile::Compare(const TTree& tree, const std::uint8_t* a, const std::uint8_t* b) const {
    return CompareCDXKeys(tree.keyType, tree.format.keyLength, a, b);
}

// Returns false when the tag is unique and the key is already there; record number 0 is refused.
bool TCDXFile::AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    if (recNo == 0) throw EDBFError(FFileName + ": record number 0 cannot be indexed");
    TTree& tree = TreeOf(tagNo);
    TOperation op(*this);
    // Inside an update tree.root was loaded by BeginUpdate and is kept current by Split, which
    // never moves a root.
    if (!FInUpdate) LoadRoot(tree);
    const bool added = Insert(tree, recNo, key);
    op.Commit();
    return added;
}

bool TCDXFile::DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TTree& tree = TreeOf(tagNo);
    TOperation op(*this);
    if (!FInUpdate) LoadRoot(tree);
    const bool removed = Remove(tree, recNo, key);
    op.Commit();
    return removed;
}

// The scan stops at the end of the range or as soon as visit returns false.
void TCDXFile::Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) {
    TTree& tree = TreeOf(tagNo);
    TOperation op(*this);
    if (!FInUpdate) LoadRoot(tree);
    ScanTree(tree, range, visit);
    op.Commit();
}

// Lists the nodes of a tag's tree, or of the directory for a negative tag number, level by level
// from the root at depth 0. A node met twice, from a cycle or a shared child, and more than 32
// levels both raise through Damaged.
std::vector<TCDXFile::TNodeInfo> TCDXFile::WalkNodes(int tagNo) {
    TOperation op(*this);
    TTree tree = DirectoryTree();
    if (tagNo >= 0) {
        TTree& t = TreeOf(tagNo);
        if (!FInUpdate) LoadRoot(t);
        tree = t;
    }
    std::vector<TNodeInfo> out;
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint32_t> level{tree.root};
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > static_cast<int>(kMaxDepth)) Damaged(tree.root, "tree deeper than 32 levels");
        std::vector<std::uint32_t> next;
        for (std::uint32_t off : level) {
            if (!seen.insert(off).second) Damaged(off, "node reached twice");
            const TCDXNode& node = Node(tree, off);
            out.push_back({off, depth, node});
            if (!node.IsLeaf()) next.insert(next.end(), node.links.begin(), node.links.end());
        }
        level.swap(next);
    }
    op.Commit();
    return out;
}

// ---- tree walking

bool TCDXFile::Descend(const TTree& tree, const std::uint8_t* key, bool upper, TPath& path) {
    // Builds the path from root to leaf. Each interior entry holds the last key of its child, so
    // the search picks the first child whose last key is not before (lower) or is after (upper)
    // the key. For leaf keys A, B, B, C and key B, the lower search stops at 1 and the upper at 3.
    // With no key both searches stop at 0, the leftmost leaf.
    path.clear();
    std::uint32_t off = tree.root;
    for (std::size_t depth = 0; depth <= kMaxDepth; ++depth) {
        const TCDXNode& node = Node(tree, off);
        // Only the node at depth 0 may carry the root flag.
        if (node.IsRoot() != (depth == 0))
            Damaged(off, depth == 0 ? "the root is not marked as root" : "a child link leads to a root");
        const std::size_t count = node.Count();
        const std::uint16_t kl = tree.format.keyLength;
        std::size_t lo = 0, hi = key ? count : 0;
        while (lo < hi) {  // first entry after (upper) or not before (lower) key
            const std::size_t mid = (lo + hi) / 2;
            const int c = Compare(tree, key, node.Key(mid, kl));
            if (upper ? c >= 0 : c > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (node.IsLeaf()) {
            path.push_back({off, lo});
            return true;
        }
        if (count == 0) Damaged(off, "interior node without keys");
        // The key is past every child's last key: a lower search has no entry at or after it and
        // returns false, while an upper search takes the last child so an insert lands at the end
        // of the rightmost leaf.
        if (lo == count) {
            if (!upper) return false;
            lo = count - 1;
        }
        path.push_back({off, lo});
        off = node.links[lo];
    }
    Damaged(tree.root, "tree deeper than 32 levels");
}

// Moves the path to the next leaf: it climbs to the nearest ancestor that has a further entry,
// steps that entry, then goes down the first link of each level with index 0. Returns false when
// no ancestor can step, including a tree that is a single leaf.
bool TCDXFile::NextLeaf(const TTree& tree, TPath& path) {
    const std::size_t leafLevel = path.size() - 1;
    const std::uint32_t previous = path.back().offset;
    std::size_t l = leafLevel;
    while (l > 0) {
        --l;
        const TCDXNode& node = Node(tree, path[l].offset);
        if (path[l].index + 1 < node.Count()) {
            ++path[l].index;
            break;
        }
        if (l == 0) return false;
    }
    if (leafLevel == 0) return false;
    for (std::size_t k = l + 1; k <= leafLevel; ++k) {
        const std::uint32_t off = Node(tree, path[k - 1].offset).links[path[k - 1].index];
        const TCDXNode& node = Node(tree, off);
        if (node.IsRoot()) Damaged(off, "a child link leads to a root");
        if (node.IsLeaf() != (k == leafLevel)) Damaged(off, "leaves at different depths");
        if (!node.IsLeaf() && node.Count() == 0) Damaged(off, "interior node without keys");
        path[k] = {off, 0};
    }
    const std::uint32_t leaf = path.back().offset;
    // The sibling links of the leaves must agree with the path taken through the parents, so a
    // damaged file raises here rather than scanning wrong data.
    if (Node(tree, previous).right != leaf || Node(tree, leaf).left != previous)
        Damaged(leaf, "sibling links disagree with the tree");
    return true;
}

void TCDXFile::ScanTree(const TTree& tree, const TDBFKeyRange& range, const TVisit& visit) {
    TPath path;
    // An exclusive low bound uses the upper search so the scan starts after every key equal to it;
    // false means no key is at or after low, so nothing is visited.
    if (!Descend(tree, range.low, range.low && !range.lowInclusive, path)) return;
    const std::uint16_t kl = tree.format.keyLength;
    for (;;) {
        const std::uint32_t off = path.back().offset;
        const TCDXNode& leaf = Node(tree, off);
        for (std::size_t i = path.back().index; i < leaf.Count(); ++i) {
            const std::uint8_t* key = leaf.Key(i, kl);
            if (range.high) {
                const int c = Compare(tree, key, range.high);
                if (c > 0 || (c == 0 && !range.highInclusive)) return;
            }
            if (!visit(key, leaf.recNos[i])) return;
        }
        if (!NextLeaf(tree, path)) return;
        // A long scan outside an update does not keep the leaves it has passed.
        if (!FInUpdate) {
            auto it = FCache.find(off);
            // Only a clean leaf is dropped; a dirty one would lose its changes.
            if (it != FCache.end() && !it->second.dirty) FCache.erase(it);
        }
    }
}

// ---- changing a tree

bool TCDXFile::Insert(TTree& tree, std::uint32_t recNo, const std::uint8_t* key) {
    TPath path;
    // The upper search puts a new entry after all equal keys, so entries with equal keys stay in
    // insertion order.
    Descend(tree, key, true, path);
    const std::uint16_t kl = tree.format.keyLength;
    TCDXNode& leaf = Node(tree, path.back().offset);
    const std::size_t pos = path.back().index;
    // In a unique tag an equal key can only sit just before pos, which at pos 0 is the last entry
    // of the left sibling leaf.
    if (tree.unique) {
        if (pos > 0) {
            if (Compare(tree, key, leaf.Key(pos - 1, kl)) == 0) return false;
        } else if (leaf.left != kNoNode) {
            const TCDXNode& left = Node(tree, leaf.left);
            if (left.Count() > 0 && Compare(tree, key, left.Key(left.Count() - 1, kl)) == 0) return false;
        }
    }
    leaf.keys.insert(leaf.keys.begin() + static_cast<std::ptrdiff_t>(pos * kl), key, key + kl);
    leaf.recNos.insert(leaf.recNos.begin() + static_cast<std::ptrdiff_t>(pos), recNo);
    // pos is handed on so that Split can tell an insert at the end of the leaf.
    Settle(tree, path, path.size() - 1, pos);
    return true;
}

bool TCDXFile::Remove(TTree& tree, std::uint32_t recNo, const std::uint8_t* key) {
    TPath path;
    // The lower search reaches the first entry with this key; equal keys are then walked, across
    // leaves if needed, until one has the record number.
    if (!Descend(tree, key, false, path)) return false;
    const std::uint16_t kl = tree.format.keyLength;
    for (;;) {
        TCDXNode& leaf = Node(tree, path.back().offset);
        for (std::size_t i = path.back().index; i < leaf.Count(); ++i) {
            // A larger key means no entry with this key and record number exists.
            if (Compare(tree, key, leaf.Key(i, kl)) < 0) return false;
            if (leaf.recNos[i] != recNo) continue;
            leaf.keys.erase(leaf.keys.begin() + static_cast<std::ptrdiff_t>(i * kl),
                            leaf.keys.begin() + static_cast<std::ptrdiff_t>((i + 1) * kl));
            leaf.recNos.erase(leaf.recNos.begin() + static_cast<std::ptrdiff_t>(i));
            path.back().index = i;
            Settle(tree, path, path.size() - 1, kNone);
            return true;
        }
        if (!NextLeaf(tree, path)) return false;
    }
}

// Restores the tree after a node at path[level] changed. An emptied non-root node is unlinked from
// its siblings, dropped from the cache so it is never written again, and its entry removed from
// the parent, which is then settled in turn. A node that still encodes within a node is marked
// dirty and its parent entries refreshed; one that no longer fits is split.
void TCDXFile::Settle(const TTree& tree, TPath& path, std::size_t level, std::size_t insertedAt) {
    const std::uint32_t off = path[level].offset;
    TCDXNode& node = Node(tree, off);
    if (node.Count() == 0) {
        // The root keeps its offset even when empty, so the tag header never needs a new root
        // offset.
        if (level == 0) {  // an emptied root becomes an empty leaf root
            node.Clear();
            node.attributes = kNodeRoot | kNodeLeaf;
            MarkDirty(off);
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
        FCache.erase(off);  // unreachable from now on
        TCDXNode& parent = Node(tree, path[level - 1].offset);
        const std::size_t i = path[level - 1].index;
        const std::uint16_t kl = tree.format.keyLength;
        parent.keys.erase(parent.keys.begin() + static_cast<std::ptrdiff_t>(i * kl),
                          parent.keys.begin() + static_cast<std::ptrdiff_t>((i + 1) * kl));
        parent.recNos.erase(parent.recNos.begin() + static_cast<std::ptrdiff_t>(i));
        parent.links.erase(parent.links.begin() + static_cast<std::ptrdiff_t>(i));
        path.resize(level);
        Settle(tree, path, level - 1, kNone);
        return;
    }
    if (CDXNodeFits(node, tree.format)) {
        MarkDirty(off);
        UpdateParents(tree, path, level);
        return;
    }
    Split(tree, path, level, insertedAt);
}

// Copies each node's last key and record number into its entry in the parent, going up. It stops
// at an entry that already matches, or after one that is not its parent's last, because the
// parent's own last key then did not change and nothing above needs it. For example, when a leaf's
// last entry changes from (K, 7) to (M, 9) and it is the last child of its parent, the
// grandparent's entry changes too.
void TCDXFile::UpdateParents(const TTree& tree, const TPath& path, std::size_t level) {
    const std::uint16_t kl = tree.format.keyLength;
    for (std::size_t l = level; l > 0; --l) {
        const TCDXNode& node = Node(tree, path[l].offset);
        if (node.Count() == 0) return;
        const std::uint8_t* last = node.Key(node.Count() - 1, kl);
        const std::uint32_t lastRec = node.recNos.back();
        TCDXNode& parent = Node(tree, path[l - 1].offset);
        const std::size_t i = path[l - 1].index;
        std::uint8_t* record = parent.keys.data() + i * kl;
        if (parent.recNos[i] == lastRec && std::memcmp(record, last, kl) == 0) return;
        std::memcpy(record, last, kl);
        parent.recNos[i] = lastRec;
        MarkDirty(path[l - 1].offset);
        if (i + 1 != parent.Count()) return;
    }
}

namespace {

// Entries [from, to) of node as a node of the same kind.
void TakePart(const TCDXNode& node, std::size_t from, std::size_t to, std::uint16_t kl, TCDXNode& out) {
    // Only the leaf flag is kept; the root flag is left out, and Split sets the sibling links
    // itself.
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

// The child must hold at least one entry; its parent entry is its last key and record number plus
// its offset.
void AppendRecord(TCDXNode& parent, const TCDXNode& child, std::uint32_t childOffset, std::uint16_t kl) {
    const std::uint8_t* last = child.Key(child.Count() - 1, kl);
    parent.keys.insert(parent.keys.end(), last, last + kl);
    parent.recNos.push_back(child.recNos.back());
    parent.links.push_back(childOffset);
}

}  // namespace

// Splits the node at path[level] into two parts that each fit in a node; fewer than 2 entries
// cannot be split.
void TCDXFile::Split(const TTree& tree, TPath& path, std::size_t level, std::size_t insertedAt) {
    const std::uint16_t kl = tree.format.keyLength;
    const std::uint32_t off = path[level].offset;
    TCDXNode& node = Node(tree, off);
    const std::size_t count = node.Count();
    if (count < 2) throw EDBFError(FFileName + ": Error compressing node at offset " + std::to_string(off));
    // Appending at the end keeps the full node as it is (sequential adds give packed nodes);
    // otherwise the node is halved. The split point then moves until both parts fit.
    std::size_t split = insertedAt == count - 1 ? count - 1 : count / 2 + 1;
    // For a node of 9 entries with an insert in the middle the split is 5: left gets entries 0..4,
    // right gets 5..8. An insert at the end gives split 8, leaving only the new entry on the
    // right.
    split = std::clamp<std::size_t>(split, 1, count - 1);
    TCDXNode left, right;
    TakePart(node, 0, split, kl, left);
    while (!CDXNodeFits(left, tree.format) && split > 1) TakePart(node, 0, --split, kl, left);
    TakePart(node, split, count, kl, right);
    while (!CDXNodeFits(right, tree.format) && split < count - 1) TakePart(node, ++split, count, kl, right);
    // Left is taken again because growing the split for the right part may have moved the split
    // past where left was last cut.
    TakePart(node, 0, split, kl, left);
    if (!CDXNodeFits(left, tree.format) || !CDXNodeFits(right, tree.format))
        throw EDBFError(FFileName + ": Error compressing node at offset " + std::to_string(off));

    // Both halves go to new nodes appended at FFileEnd, and the root becomes an interior node with
    // two entries, one per child.
    if (level == 0) {  // the root keeps its offset and gets the two halves as children
        const std::uint32_t lo = NewNode(tree, left.attributes);
        const std::uint32_t ro = NewNode(tree, right.attributes);
        left.left = kNoNode;
        left.right = ro;
        right.left = lo;
        right.right = kNoNode;
        TCDXNode& root = Node(tree, off);
        root.Clear();
        root.attributes = kNodeRoot;
        AppendRecord(root, left, lo, kl);
        AppendRecord(root, right, ro, kl);
        Node(tree, lo) = std::move(left);
        Node(tree, ro) = std::move(right);
        MarkDirty(off);
        return;
    }
    // Only the right half gets a new node; the left half stays at the node's offset, and the new
    // node is linked between it and its former right sibling.
    const std::uint32_t ro = NewNode(tree, right.attributes);
    TCDXNode& self = Node(tree, off);
    right.left = off;
    right.right = self.right;
    if (self.right != kNoNode) {
        Node(tree, self.right).left = ro;
        MarkDirty(self.right);
    }
    left.left = self.left;
    left.right = ro;
    // Entry i of the parent now describes the left half; a new entry at i + 1 describes the right
    // half.
    TCDXNode& parent = Node(tree, path[level - 1].offset);
    const std::size_t i = path[level - 1].index;
    std::memcpy(parent.keys.data() + i * kl, left.Key(left.Count() - 1, kl), kl);
    parent.recNos[i] = left.recNos.back();
    parent.links[i] = off;
    const std::uint8_t* last = right.Key(right.Count() - 1, kl);
    parent.keys.insert(parent.keys.begin() + static_cast<std::ptrdiff_t>((i + 1) * kl), last, last + kl);
    parent.recNos.insert(parent.recNos.begin() + static_cast<std::ptrdiff_t>(i + 1), right.recNos.back());
    parent.links.insert(parent.links.begin() + static_cast<std::ptrdiff_t>(i + 1), ro);
    self = std::move(left);
    Node(tree, ro) = std::move(right);
    MarkDirty(off);
    path.resize(level);
    // The parent gained an entry, so it is settled with insertedAt i + 1 and may split in turn, up
    // to the root.
    Settle(tree, path, level - 1, i + 1);
}

// ---- rebuilding

void TCDXFile::Zap() {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TOperation op(*this);
    // Pending nodes are written before the directory is walked, so the walk sees the file as the
    // cache had it.
    FlushCache();
    DropCache();
    std::uint64_t end = kCDXHeaderSize + kCDXNodeSize;
    for (const TNodeInfo& n : WalkNodes(-1)) end = std::max<std::uint64_t>(end, n.offset + std::uint64_t{kCDXNodeSize});
    for (TTree& tree : FTrees) {
        LoadRoot(tree);
        if (tree.root % kCDXNodeSize != 0 || tree.root + std::uint64_t{kCDXNodeSize} > FFileEnd)
            Damaged(tree.root, "root node outside the file");
        TCached& c = FCache[tree.root];
        c.node = TCDXNode();
        c.node.attributes = kNodeRoot | kNodeLeaf;
        c.format = tree.format;
        c.dirty = true;
        end = std::max<std::uint64_t>(end, tree.header + std::uint64_t{kCDXHeaderSize});
        end = std::max<std::uint64_t>(end, tree.root + std::uint64_t{kCDXNodeSize});
    }
    FlushCache();
    DropCache();
    if (::ftruncate(FFd.Get(), static_cast<off_t>(end)) != 0)
        throw EDBFError("Cannot cut index file " + FFileName + ": " + SystemErrorText(errno));
    FFileEnd = end;
    op.Commit();
}

void TCDXFile::Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    // Replaces the tag's tree by the given entries: keys holds kl bytes per entry, in key order.
    // The new nodes are written directly; the top node reuses the root offset and every other node
    // is appended, so the old tree's other nodes are no longer linked.
    TTree& tree = TreeOf(tagNo);
    const std::uint16_t kl = tree.format.keyLength;
    if (keys.size() != recNos.size() * kl)
        throw EDBFError(FFileName + ": Build got " + std::to_string(keys.size()) + " key bytes for " +
                        std::to_string(recNos.size()) + " entries");
    TOperation op(*this);
    // Dropping the cache first keeps any cached node of the old tree from being written over the
    // new one at Commit.
    FlushCache();
    DropCache();
    LoadRoot(tree);
    if (tree.root % kCDXNodeSize != 0 || tree.root + std::uint64_t{kCDXNodeSize} > FFileEnd)
        Damaged(tree.root, "root node outside the file");
    const std::uint8_t* k = Bytes(keys);

    // The entries kept: all, or the first of equal keys for a unique tag.
    std::vector<std::uint32_t> take;
    take.reserve(recNos.size());
    // For a unique tag only the first of equal keys is kept: keys A, A, B give take = 0, 2.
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
        // Packs leaves greedily. An entry's stored size is its key length less the prefix shared
        // with the previous entry in the same leaf and less its trailing fill, and the per-entry
        // overhead follows from the largest record number in the leaf. An entry is added while all
        // entries at that overhead plus the stored bytes fit kLeafSpace; otherwise the leaf closes
        // and the entry is tried again in an empty leaf, where it shares no prefix.
        std::size_t begin = 0, count = 0, stored = 0;
        std::uint32_t maxRec = 0;
        TCDXLeafLayout layout;
        CDXLeafLayout(kl, 0, layout);
        for (std::size_t t = 0; t < take.size(); ++t) {
            const std::uint8_t* key = k + std::size_t{take[t]} * kl;
            const std::uint32_t rec = recNos[take[t]];
            const unsigned trail = CDXTrailing(key, kl, tree.format.blankFilled);
            for (int attempt = 0; attempt < 2; ++attempt) {
                unsigned dup = count ? CDXSharedPrefix(k + std::size_t{take[t - 1]} * kl, key, kl) : 0;
                // Capping the shared prefix at kl - trail keeps size from going below zero when a
                // key is mostly trailing fill.
                dup = std::min(dup, kl - trail);
                const unsigned size = kl - dup - trail;
                TCDXLeafLayout next = layout;
                if (rec > maxRec && !CDXLeafLayout(kl, rec, next))
                    throw EDBFError(FFileName + ": record number " + std::to_string(rec) + " is too large for a leaf");
                if ((count + 1) * next.bytesPerEntry + stored + size <= kLeafSpace) {
                    ++count;
                    stored += size;
                    maxRec = std::max(maxRec, rec);
                    layout = next;
                    break;
                }
                // An entry that does not fit even in an empty leaf cannot be stored at all.
                if (count == 0) throw EDBFError(FFileName + ": Error compressing node");
                ranges.emplace_back(begin, t);
                begin = t;
                count = stored = 0;
                maxRec = 0;
                CDXLeafLayout(kl, 0, layout);
            }
        }
        // With no entries this gives one empty range, so the tag ends up as a single empty root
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
    // Writes one level of nodes: a level of a single node is the top and goes at the root offset
    // with the root flag; otherwise the nodes are appended one after another from FFileEnd, and
    // each one's left and right links are its neighbours' offsets. Writes go out 128 nodes at a
    // time. fill returns the take index of the node's last entry, kept with the node's offset for
    // the level above.
    auto writeLevel = [&](std::size_t nodes, bool leaves, const auto& fill) {
        const bool top = nodes == 1;
        const std::uint64_t first = top ? tree.root : FFileEnd;
        if (!top) FFileEnd += std::uint64_t{nodes} * kCDXNodeSize;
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
        // 0 is returned only for the one empty leaf of an empty build, which is the top and is
        // never listed by a parent.
        return e > b ? take[e - 1] : 0u;
    });
    // Each interior entry counts its key plus 8 bytes, so with a key length of 10 a node takes
    // kInteriorSpace / 18 entries.
    const std::size_t perNode = kInteriorSpace / (kl + 8u);
    while (children.size() > 1) {
        const std::vector<TChild> below = std::move(children);
        children.clear();
        // The node count is rounded up: 250 children at 27 per node give 10 nodes, the last
        // holding 7.
        writeLevel((below.size() + perNode - 1) / perNode, false, [&](std::size_t n, TCDXNode& node) {
            const std::size_t b = n * perNode, e = std::min(below.size(), b + perNode);
            for (std::size_t c = b; c < e; ++c) {
                node.keys.insert(node.keys.end(), k + std::size_t{below[c].lastEntry} * kl,
                                 k + std::size_t{below[c].lastEntry + 1} * kl);
                node.recNos.push_back(recNos[below[c].lastEntry]);
                node.links.push_back(below[c].offset);
            }
            return below[e - 1].lastEntry;
        });
    }
    op.Commit();
}

// ---- node cache

TCDXNode& TCDXFile::Node(const TTree& tree, std::uint32_t offset) {
    // A miss is checked before reading: the offset must be node aligned, past the first node's
    // span of the header, and inside FFileEnd. The tree's format is stored with the node so
    // FlushCache encodes it the same way.
    auto it = FCache.find(offset);
    if (it != FCache.end()) return it->second.node;
    if (offset % kCDXNodeSize != 0 || offset < kCDXNodeSize || offset + std::uint64_t{kCDXNodeSize} > FFileEnd)
        Damaged(offset, "node offset outside the file");
    std::uint8_t raw[kCDXNodeSize];
    ReadAt(offset, raw, sizeof raw, "TCDXFile node exception");
    TCached c;
    c.format = tree.format;
    std::string why;
    if (!DecodeCDXNode(raw, tree.format, c.node, why)) Damaged(offset, why);
    return FCache.emplace(offset, std::move(c)).first->second.node;
}

// at() raises when the node is not cached; callers mark only nodes they have just reached through
// Node or NewNode.
void TCDXFile::MarkDirty(std::uint32_t offset) { FCache.at(offset).dirty = true; }

// Offsets are 32-bit, so the file cannot pass 4 GB. The new node lives only in the cache until a
// flush, but FFileEnd moves at once so the next node gets the following offset.
std::uint32_t TCDXFile::NewNode(const TTree& tree, std::uint16_t attributes) {
    if (FFileEnd + kCDXNodeSize > 0xFFFFFFFFull) throw EDBFError(FFileName + ": index file would pass 4 GB");
    const auto offset = static_cast<std::uint32_t>(FFileEnd);
    FFileEnd += kCDXNodeSize;
    TCached& c = FCache[offset];
    c.node = TCDXNode();
    c.node.attributes = attributes;
    c.format = tree.format;
    c.dirty = true;
    return offset;
}

// Dirty nodes are written in offset order; runs of neighbouring offsets, up to 256 nodes, go out
// in one write. Nodes are marked clean only after their write succeeds, so after a failure the
// rest stay dirty.
void TCDXFile::FlushCache() {
    std::vector<std::uint32_t> dirty;
    for (const auto& [offset, c] : FCache)
        if (c.dirty) dirty.push_back(offset);
    std::sort(dirty.begin(), dirty.end());
    std::vector<std::uint8_t> run;
    std::size_t i = 0;
    while (i < dirty.size()) {  // neighbouring nodes go out in one write
        std::size_t j = i;
        while (j + 1 < dirty.size() && dirty[j + 1] == dirty[j] + kCDXNodeSize && j - i < 255) ++j;
        run.resize((j - i + 1) * kCDXNodeSize);
        for (std::size_t n = i; n <= j; ++n) {
            TCached& c = FCache.at(dirty[n]);
            if (!EncodeCDXNode(c.node, c.format, run.data() + (n - i) * kCDXNodeSize))
                throw EDBFError(FFileName + ": Error compressing node at offset " + std::to_string(dirty[n]));
        }
        WriteAt(dirty[i], run.data(), run.size(), "Write FPageSize exception");
        for (std::size_t n = i; n <= j; ++n) FCache.at(dirty[n]).dirty = false;
        i = j + 1;
    }
}

// ---- I/O

void TCDXFile::Damaged(std::uint32_t offset, const std::string& why) const {
    // Always raises; the offset names the node whose link or content was wrong.
    throw EDBFError(FFileName + ", node at offset " + std::to_string(offset) + ": TCDXFile node exception (" + why + ")");
}

// Partial reads continue and EINTR retries; end of file before n bytes raises with how many bytes
// were read.
void TCDXFile::ReadAt(std::uint64_t pos, void* buf, std::size_t n, const char* message) const {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(FFd.Get(), static_cast<char*>(buf) + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw EDBFError(FFileName + ": " + message + " (" + SystemErrorText(errno) + ")");
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    if (done < n)
        throw EDBFError(FFileName + ", offset " + std::to_string(pos) + ": " + message + " (" + std::to_string(done) +
                        " of " + std::to_string(n) + " bytes)");
}

// A write of zero bytes is treated as an error like a failing one, so the loop cannot spin without
// progress.
void TCDXFile::WriteAt(std::uint64_t pos, const void* buf, std::size_t n, const char* message) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(FFd.Get(), static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw EDBFError(FFileName + ": " + message + " (" + SystemErrorText(errno) + ")");
        done += static_cast<std::size_t>(r);
    }
}

// The size on disk, which TOperation rounds up to whole nodes to get FFileEnd.
std::uint64_t TCDXFile::DiskSize() const {
    struct stat st {};
    if (::fstat(FFd.Get(), &st) != 0) throw EDBFError("Cannot read index file " + FFileName + ": " + SystemErrorText(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace dalvera
