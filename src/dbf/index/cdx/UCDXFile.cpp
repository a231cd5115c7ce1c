/*
 * Runs a CDX compound index file: a directory tree whose 10-byte blank-filled keys are tag names
 * and whose record numbers are tag header offsets, and one tree per tag whose root offset sits in
 * that tag's header. Tag trees are built, walked and changed through decoded nodes held in FNodes,
 * keyed by byte offset. A node kept from an earlier operation is reused only when its stored raw
 * bytes still match the file. Changed nodes stay in the cache until FlushCache writes neighbouring
 * ones in single runs. Work that reads or changes trees runs inside a TOperation that is committed
 * at the end, and calls that reshape the file also hold a TStableRestart.
 */
#include "dbf/index/cdx/UCDXFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "dbf/index/cdx/UCDXKey.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLanguageDriver.h"
#include "dbf/core/UDBFLayout.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;

namespace {

using namespace cdx;
// Header and node sizes used in offset checks; kPoolSize bounds the key and FOR expression text
// stored in a tag header.
constexpr std::uint32_t kCDXHeaderSize = cdx::kHeaderSize, kPoolSize = header::kPool.size;

// The directory key of a tag name: upper case, cut to 10 bytes, blank filled.
std::string DirectoryKey(const std::string& name) {
    // For example, "custName" becomes "CUSTNAME  " and "customer_name" becomes "CUSTOMER_N".
    std::string key = UpperCase(name).substr(0, kDirectoryKeyLength);
    key.resize(kDirectoryKeyLength, ' ');
    return key;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

TCDXFile::TCDXFile(std::string fileName) : TDBFIndexFile(std::move(fileName)) {}

TCDXFile::~TCDXFile() {
    try {
        Close();
    } catch (...) {  // a destructor cannot report; Close is the place to see write failures
    }
}

// ---- the file

void TCDXFile::Create(const TDBFIndexFileParams& params) {
    // Truncates or creates the file, then writes a file header whose directory root is the node
    // right after it, followed by that root as an empty leaf. The code page comes from the
    // language driver, with 1252 used when it is 0 or not supported.
    TStableRestart restart(*this);
    Close();
    FFile = TPositionalFile(TUniqueFd(::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
    if (!FFile.Valid()) throw EDBFError("Cannot create index file " + FFileName + ": " + SystemErrorText(errno));
    FReadWrite = true;
    int cp = TDBFLanguageDriverTable::Entry(TDBFLanguageDriverTable::FromLangDrv(params.langDrv)).codePage;
    FEncoding = &TDBFEncoding::Get(cp && TDBFEncoding::IsSupported(cp) ? cp : 1252);
    // Header and first node are laid out in one buffer so a single write creates the whole empty
    // file.
    std::uint8_t buf[kCDXHeaderSize + kCDXNodeSize];
    TCDXHeader directory;
    directory.rootNode = kCDXHeaderSize;
    directory.keyLength = kDirectoryKeyLength;
    directory.options = kDirectoryOptions;
    directory.Store(buf);
    TCDXNode root;
    root.attributes = kNodeRoot | kNodeLeaf;
    EncodeCDXNode(root, TCDXKeyFormat{kDirectoryKeyLength, true}, buf + kCDXHeaderSize);
    WriteAt(0, buf, sizeof buf, "Write CDX header exception");
    FRootOfDirectory = kCDXHeaderSize;
    FTags.clear();
    FTrees.clear();
}

void TCDXFile::Open(bool readWrite, const TDBFIndexFileParams& params) {
    TStableRestart restart(*this);
    Close();
    FFile = TPositionalFile(TUniqueFd(::open(FFileName.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC)));
    if (!FFile.Valid()) throw EDBFError("Cannot open index file " + FFileName + ": " + SystemErrorText(errno));
    FReadWrite = readWrite;
    int cp = TDBFLanguageDriverTable::Entry(TDBFLanguageDriverTable::FromLangDrv(params.langDrv)).codePage;
    FEncoding = &TDBFEncoding::Get(cp && TDBFEncoding::IsSupported(cp) ? cp : 1252);
    // On any failure the handle is reset and tag lists cleared, so a failed Open leaves the object
    // closed rather than half open.
    try {
        std::uint8_t h[kCDXHeaderSize];
        ReadAt(0, h, sizeof h, "TCDXFile.Open exception");
        if (FieldGet(h, header::kKeyLength) != kDirectoryKeyLength)
            throw EDBFError(FFileName + ": TCDXFile.Open exception: tag directory key length " +
                            std::to_string(FieldGet(h, header::kKeyLength)) + " instead of 10");
        FRootOfDirectory = FieldGet(h, header::kRootNode);
        ReadTags();
    } catch (...) {
        FFile.Reset();
        FTags.clear();
        FTrees.clear();
        throw;
    }
}

// First scans the whole directory in key order, collecting name and header offset pairs. It then
// reads and checks each tag header, so FTags and FTrees follow directory order. A header must be
// node-aligned, lie past the file header and end inside the file.
void TCDXFile::ReadTags() {
    FTags.clear();
    FTrees.clear();
    TOperation op(*this);
    TTree dir = DirectoryTree();
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    ScanTree(dir, TDBFKeyRange{}, [&](const std::uint8_t* key, std::uint32_t recNo) {
        entries.emplace_back(std::string(reinterpret_cast<const char*>(key), kDirectoryKeyLength), recNo);
        return true;
    });
    op.Commit();
    for (const auto& [key, offset] : entries) {
        std::string name = key;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        if (offset % kCDXNodeSize != 0 || offset < kCDXHeaderSize || offset + std::uint64_t{kCDXHeaderSize} > FFileEnd)
            throw EDBFError(FFileName + ": TCDXFile.Open exception: header of tag " + name + " at offset " +
                            std::to_string(offset) + " is outside the file");
        std::uint8_t h[kCDXHeaderSize];
        ReadAt(offset, h, sizeof h, "TCDXFile.Open exception");
        const auto keyLength = static_cast<std::uint16_t>(FieldGet(h, header::kKeyLength));
        const auto exprLen = static_cast<std::uint16_t>(FieldGet(h, header::kExpressionLen));
        const auto filterLen = static_cast<std::uint16_t>(FieldGet(h, header::kFilterLen));
        // Key length must be within 1..kCDXMaxKeyLength, the key expression non-empty, and both
        // expressions together must fit the header's pool.
        if (keyLength < 1 || keyLength > kCDXMaxKeyLength || exprLen < 1 || exprLen + std::uint32_t{filterLen} > kPoolSize)
            throw EDBFError(FFileName + ": TCDXFile.Open exception: header of tag " + name + " has key length " +
                            std::to_string(keyLength) + ", expression length " + std::to_string(exprLen) +
                            ", filter length " + std::to_string(filterLen));
        TDBFIndexTagInfo tag;
        tag.name = name;
        tag.expression = PoolText(h + header::kPool.offset, exprLen);
        // A filter length of 0 or 1 yields no filter text.
        tag.filter = filterLen > 1 ? PoolText(h + header::kPool.offset + exprLen, filterLen) : std::string();
        // Key type 0 means not yet known: EncodeKey refuses such a tag until SetTagKeyType
        // supplies the type, which also sets whether keys are blank filled.
        tag.keyType = 0;
        tag.keyLength = keyLength;
        tag.descending = FieldGet(h, header::kDesc) != 0;
        tag.unique = (FieldGet(h, header::kOptions) & kOptionUnique) != 0;
        TTree tree;
        tree.header = offset;
        tree.root = FieldGet(h, header::kRootNode);
        tree.unique = tag.unique;
        tree.format = TCDXKeyFormat{keyLength, false};
        FTags.push_back(std::move(tag));
        FTrees.push_back(tree);
    }
}

// A pending update is ended first, so its changed nodes are written before the handle closes.
void TCDXFile::Close() {
    TStableRestart restart(*this);
    if (!FFile.Valid()) return;
    if (FInUpdate) EndUpdate();
    FFile.Reset();
    FTags.clear();
    FTrees.clear();
    DropCache();
    FFreeNodes.clear();
}

// Outside an update there is nothing cached to write, so only the data sync runs.
void TCDXFile::Sync() {
    if (!FFile.Valid()) return;
    if (FInUpdate) FlushCache();
    if (const int err = FFile.DataSync(); err != 0)
        throw EDBFError("Cannot flush index file " + FFileName + ": " + SystemErrorText(err));
}

// Every root is reread once here; while FInUpdate is set, RefreshRoot skips rereading.
void TCDXFile::BeginUpdate() {
    if (FInUpdate) throw EDBFError(FFileName + ": index update already started");
    TOperation op(*this);
    for (TTree& tree : FTrees) LoadRoot(tree);
    FInUpdate = true;
    op.Commit();
}

// If writing fails, the cache and free-node list are dropped and the update flag is cleared before
// the error is rethrown.
void TCDXFile::EndUpdate() {
    if (!FInUpdate) return;
    try {
        FlushCache();
    } catch (...) {
        DropCache();
        FFreeNodes.clear();
        FInUpdate = false;
        throw;
    }
    // The clean nodes stay for the next update or call, which checks them against the file
    // (unless the file is stable).
    KeepCache();
    FInUpdate = false;
}

// Discards unwritten changes. Clearing FStableFresh makes the next RefreshRoot reread roots from
// their headers.
void TCDXFile::AbortUpdate() {
    DropCache();
    FFreeNodes.clear();  // the trees on disk may still reach them
    FInUpdate = false;
    FStableFresh = false;
}

// ---- tags

char TCDXFile::KeyTypeForField(char fieldType) const { return CDXKeyTypeForField(fieldType); }

std::uint16_t TCDXFile::KeyLengthFor(char keyType, std::uint32_t fieldLength) const {
    return CDXKeyLengthFor(keyType, fieldLength);
}

void TCDXFile::SetTagKeyType(int tagNo, char keyType, bool nullable) {
    TTree& tree = TreeOf(tagNo);
    TDBFIndexFile::SetTagKeyType(tagNo, keyType, nullable);
    tree.keyType = keyType;
    tree.format.blankFilled = CDXBlankFilled(keyType);
}

// The directory has no tag header of its own: its root comes from the file header at offset 0, and
// its keys are 'C' keys, 10 bytes, blank filled.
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

// Reads only the header prefix up to the end of the root field and stamps the tree with the
// current epoch.
void TCDXFile::LoadRoot(TTree& tree) {
    std::uint8_t h[header::kRootNode.End()];
    ReadAt(tree.header, h, sizeof h, "TCDXFile.Open exception");
    tree.root = FieldGet(h, header::kRootNode);
    tree.rootEpoch = FEpoch;
}

// Skipped inside an update, or in a stable stretch whose roots were loaded during the current
// epoch.
void TCDXFile::RefreshRoot(TTree& tree) {
    if (FInUpdate || (FStable && FStableFresh && tree.rootEpoch == FEpoch)) return;
    LoadRoot(tree);
}

void TCDXFile::WriteTagHeader(std::uint32_t offset, const TDBFIndexTagInfo& tag, std::uint32_t root) {
    std::uint8_t h[kCDXHeaderSize];
    TCDXHeader stored;
    stored.rootNode = root;
    stored.keyLength = tag.keyLength;
    stored.options = kTagOptions;
    if (tag.unique) stored.options |= kOptionUnique;
    if (!tag.filter.empty()) stored.options |= kOptionFor;
    stored.descending = tag.descending;
    stored.expression = tag.expression;
    stored.filter = tag.filter;
    stored.Store(h);
    WriteAt(offset, h, sizeof h, "Write CDX header exception");
}

// The name is upper-cased and cut to 10 bytes; a nullable key gets one extra byte. The tag header
// is placed at the file's end and its root leaf comes from NewNode, which may reuse a freed node
// instead of the one reserved after the header. The directory entry is inserted next. In memory
// the tag goes after every tag whose directory key sorts at or before it, and its index is
// returned.
int TCDXFile::AddTag(const TDBFIndexTagInfo& info) {
    TStableRestart restart(*this);
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TDBFIndexTagInfo tag = info;
    tag.name = UpperCase(tag.name).substr(0, kDirectoryKeyLength);
    if (tag.name.empty()) throw EDBFError(FFileName + ": a tag needs a name");
    if (FindTag(tag.name) >= 0) throw EDBFError("Index " + tag.name + " already exists");
    tag.expression = UpperCase(tag.expression);
    tag.filter = UpperCase(tag.filter);
    const std::uint32_t keyLength = std::uint32_t{info.keyLength} + (info.nullable ? 1 : 0);
    if (info.keyLength < 1 || keyLength > kCDXMaxKeyLength)
        throw EDBFError(FFileName + ": tag " + tag.name + ": key length " + std::to_string(keyLength) +
                        " is outside 1.." + std::to_string(kCDXMaxKeyLength));
    tag.keyLength = static_cast<std::uint16_t>(keyLength);
    if (tag.expression.size() + tag.filter.size() + 2 > kPoolSize)
        throw EDBFError(FFileName + ": tag " + tag.name + ": key and FOR expressions longer than 510 bytes");

    TOperation op(*this);
    TTree tree;
    tree.header = static_cast<std::uint32_t>(FFileEnd);
    tree.keyType = tag.keyType;
    tree.unique = tag.unique;
    tree.format = TCDXKeyFormat{tag.keyLength, CDXBlankFilled(tag.keyType)};
    CheckEnd(FFileEnd + kCDXHeaderSize + kCDXNodeSize);
    FFileEnd += kCDXHeaderSize;
    tree.root = NewNode(tree, kNodeRoot | kNodeLeaf);
    WriteTagHeader(tree.header, tag, tree.root);
    TTree dir = DirectoryTree();
    const std::string key = DirectoryKey(tag.name);
    Insert(dir, tree.header, Bytes(key));
    op.Commit();

    std::size_t at = 0;
    while (at < FTags.size() && DirectoryKey(FTags[at].name) <= key) ++at;
    FTags.insert(FTags.begin() + static_cast<std::ptrdiff_t>(at), std::move(tag));
    FTrees.insert(FTrees.begin() + static_cast<std::ptrdiff_t>(at), tree);
    return static_cast<int>(at);
}

void TCDXFile::DeleteTag(const std::string& name) {
    TStableRestart restart(*this);
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    const std::string upper = UpperCase(name).substr(0, kDirectoryKeyLength);
    const int tagNo = FindTag(upper);
    if (tagNo < 0) throw EDBFError("Index " + upper + " not found");
    TOperation op(*this);
    TTree dir = DirectoryTree();
    if (!Remove(dir, FTrees[static_cast<std::size_t>(tagNo)].header, Bytes(DirectoryKey(upper))))
        throw EDBFError(FFileName + ": tag " + upper + " is missing from the tag directory");
    op.Commit();
    FTags.erase(FTags.begin() + tagNo);
    FTrees.erase(FTrees.begin() + tagNo);
}

// ---- keys

void TCDXFile::EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const {
    const TDBFIndexTagInfo& tag = Tag(tagNo);
    if (!FEncoding) throw EDBFError(FFileName + ": index file is not open");
    if (tag.keyType == 0) throw EDBFError(FFileName + ": the key type of tag " + tag.name + " is not known yet");
    EncodeCDXKey(tag.keyType, tag.keyLength, tag.nullable, *FEncoding, value, out);
}

int TCDXFile::CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const {
    const TDBFIndexTagInfo& tag = Tag(tagNo);
    return CompareCDXKeys(tag.keyType, tag.keyLength, a, b);
}

// 'C', 'V' and 'Q' keys compare as text; all others compare as raw bytes.
TDBFIndexFile::TKeyOrder TCDXFile::KeyOrder(int tagNo) const {
    // CompareCDXKeys: C keys up to a zero byte, every other kind byte by byte.
    const char keyType = Tag(tagNo).keyType;
    return keyType == 'C' || keyType == 'V' || keyType == 'Q' ? TKeyOrder::koText : TKeyOrder::koBytes;
}

int TCDXFile::Compare(const TTree& tree, const std::uint8_t* a, const std::uint8_t* b) const {
    return CompareCDXKeys(tree.keyType, tree.format.keyLength, a, b);
}

bool TCDXFile::AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    if (recNo == 0) throw EDBFError(FFileName + ": record number 0 cannot be indexed");
    TTree& tree = TreeOf(tagNo);
    TOperation op(*this);
    RefreshRoot(tree);
    const bool added = Insert(tree, recNo, key);
    op.Commit();
    return added;
}

bool TCDXFile::DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) {
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TTree& tree = TreeOf(tagNo);
    TOperation op(*this);
    RefreshRoot(tree);
    const bool removed = Remove(tree, recNo, key);
    op.Commit();
    return removed;
}

void TCDXFile::Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) {
    TTree& tree = TreeOf(tagNo);
    TOperation op(*this);
    RefreshRoot(tree);
    ScanTree(tree, range, visit);
    op.Commit();
}

// Walks breadth-first, level by level; tagNo -1 walks the directory. A node reached twice, or
// depth past kMaxDepth, is reported as damage, which also stops cycles. Each result carries a copy
// of the node.
std::vector<TCDXFile::TNodeInfo> TCDXFile::WalkNodes(int tagNo) {
    TOperation op(*this);
    TTree tree = DirectoryTree();
    if (tagNo >= 0) {
        TTree& t = TreeOf(tagNo);
        RefreshRoot(t);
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

// ---- rebuilding

void TCDXFile::Zap() {
    TStableRestart restart(*this);
    if (!FReadWrite) throw EDBFError(FFileName + ": index file is open read-only");
    TOperation op(*this);
    FlushCache();
    DropCache();
    const std::uint64_t end = KeptEnd();
    for (TTree& tree : FTrees) {
        if (tree.root % kCDXNodeSize != 0 || tree.root + std::uint64_t{kCDXNodeSize} > FFileEnd)
            Damaged(tree.root, "root node outside the file");
        TCached c;
        c.node.attributes = kNodeRoot | kNodeLeaf;
        c.format = tree.format;
        c.dirty = true;
        AddCached(tree.root, std::move(c));
    }
    FlushCache();
    DropCache();
    // A free-node list another program kept may name nodes past the cut, or nodes the new trees
    // will use: every header says there is none.
    std::vector<std::uint64_t> headers{0};
    for (const TTree& tree : FTrees) headers.push_back(tree.header);
    for (const std::uint64_t h : headers) {
        std::uint8_t freeList[header::kFreeList.size];
        const TField at{0, header::kFreeList.size};
        ReadAt(h + header::kFreeList.offset, freeList, sizeof freeList, "Read FreeList exception");
        if (FieldGet(freeList, at) == 0) continue;
        FieldSet(freeList, at, 0);
        WriteAt(h + header::kFreeList.offset, freeList, sizeof freeList, "Write FreeList exception");
    }
    if (const int err = FFile.Truncate(end); err != 0)
        throw EDBFError("Cannot cut index file " + FFileName + ": " + SystemErrorText(err));
    FFileEnd = end;
    FFreeNodes.clear();
    op.Commit();
}

// Zap keeps every header, root and directory node in place and cuts what follows them.
void TCDXFile::ClearTrees() { Zap(); }

// The end covers the file header, the first node, every directory node, and every tag header and
// root. For example, a header at 2048 and a root at 3072 keep at least 3584 bytes.
std::uint64_t TCDXFile::KeptEnd() {
    std::uint64_t end = kCDXHeaderSize + kCDXNodeSize;
    for (const TNodeInfo& n : WalkNodes(-1)) end = std::max<std::uint64_t>(end, n.offset + std::uint64_t{kCDXNodeSize});
    for (TTree& tree : FTrees) {
        LoadRoot(tree);
        end = std::max<std::uint64_t>(end, tree.header + std::uint64_t{kCDXHeaderSize});
        end = std::max<std::uint64_t>(end, tree.root + std::uint64_t{kCDXNodeSize});
    }
    return end;
}

// Estimates the file size after Build for each tag. Only levels with more than one node add space,
// since the top node reuses the root. For example, 34 leaves with perNode 40 add 34 nodes, and the
// single node above them is the root.
std::uint64_t TCDXFile::RebuiltSize(const std::vector<std::uint64_t>& entries) {
    TOperation op(*this);
    std::uint64_t end = KeptEnd();
    // Build's nodes: full leaves (an entry takes at most its whole key and 6 bytes of record
    // number and counts), then interior nodes of kInteriorSpace / (key + kRecordExtra) children; the top
    // one is the root.
    for (std::size_t t = 0; t < FTrees.size() && t < entries.size(); ++t) {
        const std::uint64_t kl = FTrees[t].format.keyLength;
        const std::uint64_t perLeaf = std::max<std::uint64_t>(1, kLeafSpace / (kl + 6));
        const std::uint64_t perNode = std::max<std::uint64_t>(2, kInteriorSpace / (kl + cdx::interior::kRecordExtra));
        std::uint64_t level = (entries[t] + perLeaf - 1) / perLeaf, nodes = 0;
        while (level > 1) {
            nodes += level;
            level = (level + perNode - 1) / perNode;
        }
        end += nodes * kCDXNodeSize;
    }
    op.Commit();
    return end;
}

// ---- node cache

TCDXFile::TCached& TCDXFile::Cached(const TTree& tree, std::uint32_t offset) {
    assert(FFile.Valid());
    TCached* have = offset % kCDXNodeSize == 0 ? FNodes.Find(offset) : nullptr;
    if (have && have->seen == FEpoch) return *have;
    if (offset % kCDXNodeSize != 0 || offset < kCDXNodeSize || offset + std::uint64_t{kCDXNodeSize} > FFileEnd)
        Damaged(offset, "node offset outside the file");
    // Headers (the file's and each tag's, 1024 bytes each) are not nodes: read as one, a change
    // to the node would overwrite the header.
    if (offset == kCDXNodeSize) Damaged(offset, "a link leads into the file header");
    for (const TTree& t : FTrees)
        if (offset == t.header || offset == t.header + kCDXNodeSize) Damaged(offset, "a link leads into a tag header");
    std::uint8_t raw[kCDXNodeSize];
    ReadAt(offset, raw, sizeof raw, "TCDXFile node exception");
    // A node kept from an earlier operation is taken when the file still holds the bytes it was
    // decoded from (or written as) and it is read with the same key format. Changed nodes are
    // always written before their operation ends, so a kept node is never dirty here.
    if (have && have->rawValid && !have->dirty && have->format.keyLength == tree.format.keyLength &&
        have->format.blankFilled == tree.format.blankFilled && std::memcmp(have->raw.data(), raw, kCDXNodeSize) == 0) {
        have->seen = FEpoch;
        return *have;
    }
    TCached c;
    c.format = tree.format;
    std::string why;
    if (!DecodeCDXNode(raw, tree.format, c.node, why)) Damaged(offset, why);
    std::memcpy(c.raw.data(), raw, kCDXNodeSize);
    c.rawValid = true;
    return AddCached(offset, std::move(c));
}

// An appending handle outside a stable stretch keeps everything up to kKeepLimit nodes and
// otherwise drops it all. Other handles shed leaves first, down to half of KeepBytes, and drop the
// whole cache if that is still too much.
void TCDXFile::KeepCache() {
    // Kept nodes save decoding only: outside a stable stretch each is read again and used only
    // when its bytes are unchanged. An appending handle keeps at most kKeepLimit of them there.
    if (FAppending && !FStable) {
        if (FNodes.Size() > kKeepLimit) DropCache();
        return;
    }
    // Clean leaves go until half the limit is left (the upper levels serve every lookup); the
    // rest when that is not enough.
    const std::size_t keep = KeepBytes();
    if (FNodes.Bytes() <= keep) return;
    // FShape is raised whenever cached nodes may be removed, here and in EraseCached.
    ++FShape;
    FNodes.Shed([](const TCached& c) { return c.node.IsLeaf(); },
                [this, keep] { return FNodes.Bytes() <= keep / 2; });
    if (FNodes.Bytes() > keep / 2) DropCache();
}

// The charge counts the entry itself plus the capacity of its key, record and link vectors.
TCDXFile::TCached& TCDXFile::AddCached(std::uint32_t offset, TCached&& entry) {
    entry.seen = FEpoch;
    const std::size_t bytes = sizeof(TCached) + entry.node.keys.capacity() +
                              sizeof(std::uint32_t) * (entry.node.recNos.capacity() + entry.node.links.capacity());
    return FNodes.Add(offset, std::move(entry), bytes);
}

void TCDXFile::EraseCached(std::uint32_t offset) {
    ++FShape;
    FNodes.Erase(offset);
}

void TCDXFile::MarkDirty(std::uint32_t offset) { Touch(FNodes.At(offset)); }

// The last freed node is reused first. Otherwise a node is appended, limited below 4 GB because
// node offsets are 32-bit.
std::uint32_t TCDXFile::NewNode(const TTree& tree, std::uint16_t attributes) {
    assert(FReadWrite);
    std::uint32_t offset = 0;
    if (!FFreeNodes.empty()) {
        offset = FFreeNodes.back();
        FFreeNodes.pop_back();
    } else {
        if (FFileEnd + kCDXNodeSize > 0xFFFFFFFFull) throw EDBFError(FFileName + ": index file would pass 4 GB");
        CheckEnd(FFileEnd + kCDXNodeSize);
        offset = static_cast<std::uint32_t>(FFileEnd);
        FFileEnd += kCDXNodeSize;
    }
    TCached c;
    c.node.attributes = attributes;
    c.format = tree.format;
    c.dirty = true;
    AddCached(offset, std::move(c));
    return offset;
}

// Keys in a run are consecutive node offsets, so encoding each node into its slot of one buffer
// lets a single WriteAt at the first offset write them all. Each node's raw copy is refreshed
// afterwards so a later Cached can reuse it.
void TCDXFile::FlushCache() {
    // Neighbouring nodes go out in one write (up to 256 of them).
    std::vector<std::uint8_t> run;
    FNodes.Flush(kCDXNodeSize, 256, [&](const std::uint32_t* offsets, std::size_t count) {
        assert(FReadWrite);
        run.resize(count * kCDXNodeSize);
        for (std::size_t n = 0; n < count; ++n) {
            const TCached& c = FNodes.At(offsets[n]);
            if (!EncodeCDXNode(c.node, c.format, run.data() + n * kCDXNodeSize))
                throw EDBFError(FFileName + ": Error compressing node at offset " + std::to_string(offsets[n]));
        }
        WriteAt(offsets[0], run.data(), run.size(), "Write FPageSize exception");
        for (std::size_t n = 0; n < count; ++n) {
            TCached& c = FNodes.At(offsets[n]);
            std::memcpy(c.raw.data(), run.data() + n * kCDXNodeSize, kCDXNodeSize);
            c.rawValid = true;
        }
    });
}

// ---- I/O

void TCDXFile::Damaged(std::uint32_t offset, const std::string& why) const {
    throw EDBFError(FFileName + ", node at offset " + std::to_string(offset) + ": TCDXFile node exception (" + why + ")");
}

// A short read is an error too, reported with how many bytes arrived.
void TCDXFile::ReadAt(std::uint64_t pos, void* buf, std::size_t n, const char* message) const {
    const TIoResult r = FFile.ReadAt(pos, buf, n);
    if (r.error != 0) throw EDBFError(FFileName + ": " + message + " (" + SystemErrorText(r.error) + ")");
    if (r.done < n)
        throw EDBFError(FFileName + ", offset " + std::to_string(pos) + ": " + message + " (" + std::to_string(r.done) +
                        " of " + std::to_string(n) + " bytes)");
}

// Any write that does not complete throws, with the system error text.
void TCDXFile::WriteAt(std::uint64_t pos, const void* buf, std::size_t n, const char* message) {
    const TIoResult r = FFile.WriteAt(pos, buf, n);
    if (r.done < n) throw EDBFError(FFileName + ": " + message + " (" + SystemErrorText(r.error) + ")");
}

std::uint64_t TCDXFile::DiskSize() const {
    std::uint64_t size = 0;
    if (const int err = FFile.Size(size); err != 0)
        throw EDBFError("Cannot read index file " + FFileName + ": " + SystemErrorText(err));
    return size;
}

}  // namespace dalvera
