// TCDXFile: the production index of FoxPro 2, Visual FoxPro and Codebase tables (.CDX).
//
// File layout (UCDXLayout.h): the structural header at 0, the tag directory's root at 1024 (a
// tree of tag names, upper case, blank filled to 10 bytes, whose record numbers are the offsets
// of the tag headers), then per tag its header and its nodes; new nodes are appended at the end.
// Nodes: see UCDXNode.h. Entries are kept in ascending key order for every tag (a descending
// tag is read backwards by its users), equal keys in the order they were added; an interior
// record holds the last key and record number of its child. A root keeps its offset for the
// life of the tag: a root that splits moves its halves to two new nodes.
//
// Tag order (Tag(i)) is the directory's: ascending by name.
// Key type: the file does not store it. Tags read from a file have keyType 0 and nullable false
// until the table handler, which knows the key expression's type, calls SetTagKeyType; the key
// type decides the trailing filler of stored keys (blanks for C) and the key comparison. Keys of
// a tag without key type are read with zero filler and compared as unsigned bytes.
// AddTag: info.keyLength is the length KeyLengthFor gives; a nullable tag's keys, Tag().keyLength
// and the stored KeyLength are one byte longer (the null marker). Key lengths above 240 bytes
// are refused (two keys must fit a node).
//
// Deleted tags are left unreachable in the file; emptied nodes too, though the handle that
// emptied them reuses them for new nodes while nobody else can have written the file
// (FFreeNodes). Zap cuts the file after the headers, roots and tag directory.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/index/cdx/UCDXNode.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/index/UDBFIndexFile.h"
#include "dbf/index/UIndexNodeCache.h"

namespace dalvera {

class TDBFEncoding;

class TCDXFile : public TDBFIndexFile {
public:
    explicit TCDXFile(std::string fileName);
    ~TCDXFile() override;

    void Create(const TDBFIndexFileParams& params) override;
    void Open(bool readWrite, const TDBFIndexFileParams& params) override;
    void Close() override;
    void Sync() override;
    std::uint64_t End() const override { return FFileEnd; }
    std::uint32_t NodeBytes() const override { return kCDXNodeSize; }

    void BeginUpdate() override;
    void EndUpdate() override;
    void AbortUpdate() override;

    char KeyTypeForField(char fieldType) const override;
    std::uint16_t KeyLengthFor(char keyType, std::uint32_t fieldLength) const override;
    void SetTagKeyType(int tagNo, char keyType, bool nullable) override;
    int AddTag(const TDBFIndexTagInfo& tag) override;
    void DeleteTag(const std::string& name) override;

    void EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const override;
    int CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const override;
    TKeyOrder KeyOrder(int tagNo) const override;
    bool AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override;
    bool DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override;
    // Entries in ascending key order for every tag (see the header comment). The key handed to
    // visit lives in the node cache: visit must not change the file.
    void Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) override;

    void Zap() override;
    void ClearTrees() override;
    std::uint64_t RebuiltSize(const std::vector<std::uint64_t>& entries) override;
    void Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) override;

    // Offset of the tag's header in the file (its record number in the tag directory).
    std::uint32_t TagHeaderOffset(int tagNo) const { return FTrees.at(static_cast<std::size_t>(tagNo)).header; }

    // A tree's walk for checking: every node reached from the root, level by level.
    struct TNodeInfo {
        std::uint32_t offset;
        int level;  // 0: root
        TCDXNode node;
    };
    std::vector<TNodeInfo> WalkNodes(int tagNo);  // tagNo -1: the tag directory

private:
    // One tree of the file: a tag, or the tag directory.
    struct TTree {
        std::uint32_t header = 0;  // offset of its header
        std::uint32_t root = 0;    // root node offset (valid inside an operation)
        std::uint64_t rootEpoch = 0;  // the operation (FEpoch) that read root from the header
        char keyType = 0;
        bool unique = false;
        TCDXKeyFormat format;
    };
    // A node in the cache (key: its offset). raw is the node's bytes on disk when the decoded form
    // was made from them or written as them (rawValid); a node read again whose bytes equal raw
    // keeps its decoded form, any other is decoded afresh. seen is the operation (FEpoch) that
    // last read or made it: within that operation it is taken without reading the file.
    struct TCached : TIndexCacheEntry {
        TCDXNode node;
        TCDXKeyFormat format;
        bool rawValid = false;
        std::array<std::uint8_t, kCDXNodeSize> raw;
    };
    struct TStep {
        std::uint32_t offset;
        std::size_t index;  // entry of the node: the child followed, or the leaf position
        TCached* entry;     // the node in the cache (valid while the operation runs)
    };
    using TPath = std::vector<TStep>;
    static constexpr std::size_t kMaxDepth = 32;  // deeper trees are damaged (a cycle)
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Memory of the decoded nodes kept inside an update; beyond that the changes are written and
    // the cache starts afresh.
    static constexpr std::size_t kUpdateCacheBytes = std::size_t{8} << 20;
    static constexpr std::size_t kKeepLimit = std::size_t{1} << 10;  // nodes an appending handle keeps unstable
    // After a call outside an update: drops what exceeds the keep limit, the leaves first.
    void KeepCache();
    // A lowered keep limit applies at once outside an update.
    void KeepLimitChanged() override {
        if (!FInUpdate) KeepCache();
    }

    TTree& TreeOf(int tagNo);
    void ReadHeader(std::uint32_t offset, std::uint8_t* header) const;
    void LoadRoot(TTree& tree);
    // Outside an update, reads the tree's root from its header, unless this stable stretch read
    // it already.
    void RefreshRoot(TTree& tree);
    void ReadTags();
    void WriteTagHeader(std::uint32_t offset, const TDBFIndexTagInfo& tag, std::uint32_t root);
    TTree DirectoryTree() const;

    // REQUIRES: inside an operation (FFileEnd and FEpoch are its own).
    TCached& Cached(const TTree& tree, std::uint32_t offset);
    TCDXNode& Node(const TTree& tree, std::uint32_t offset) { return Cached(tree, offset).node; }
    void MarkDirty(std::uint32_t offset);
    // Marks a cached node changed (FlushCache writes it).
    void Touch(TCached& entry) { FNodes.Touch(entry); }
    // REQUIRES: the file is open read-write; inside an operation.
    std::uint32_t NewNode(const TTree& tree, std::uint16_t attributes);
    // Writes the changed nodes, neighbours in one write, in offset order.
    // REQUIRES: the file is open read-write when a node changed.
    void FlushCache();
    void DropCache() {
        ++FShape;
        FNodes.Clear();
    }
    TCached& AddCached(std::uint32_t offset, TCached&& entry);
    void EraseCached(std::uint32_t offset);

    int Compare(const TTree& tree, const std::uint8_t* a, const std::uint8_t* b) const;
    // Path from the root to the leaf position of key: upper (after the equal keys) or lower
    // (before them); returns false when lower and every key is smaller.
    bool Descend(const TTree& tree, const std::uint8_t* key, bool upper, TPath& path);
    // Moves the path to the first entry of the next leaf; false at the last leaf.
    bool NextLeaf(const TTree& tree, TPath& path);
    // REQUIRES: the file is open read-write; inside an operation, the tree's root current.
    bool Insert(TTree& tree, std::uint32_t recNo, const std::uint8_t* key);
    // REQUIRES: the file is open read-write; inside an operation, the tree's root current.
    bool Remove(TTree& tree, std::uint32_t recNo, const std::uint8_t* key);
    // Restores the node at path[level] after entries were added or removed: drops an empty
    // node, splits one that no longer fits, updates the parents' records for it.
    // REQUIRES: path[0..level] is the path this operation walked to the changed node.
    void Settle(const TTree& tree, TPath& path, std::size_t level, std::size_t insertedAt);
    // REQUIRES: path[0..level] is the path this operation walked to the changed node.
    void UpdateParents(const TTree& tree, const TPath& path, std::size_t level);
    // REQUIRES: path[0..level] is the path this operation walked to the changed node.
    void Split(const TTree& tree, TPath& path, std::size_t level, std::size_t insertedAt);
    void ScanTree(const TTree& tree, const TDBFKeyRange& range, const TVisit& visit);

    [[noreturn]] void Damaged(std::uint32_t offset, const std::string& why) const;
    void ReadAt(std::uint64_t pos, void* buf, std::size_t n, const char* message) const;
    void WriteAt(std::uint64_t pos, const void* buf, std::size_t n, const char* message);
    std::uint64_t DiskSize() const;
    // The end of what Zap keeps: the headers, the tag directory and every tag's root (the roots
    // are loaded); inside an operation.
    std::uint64_t KeptEnd();

    const TDBFEncoding* FEncoding = nullptr;
    bool FReadWrite = false;
    bool FInUpdate = false;
    std::uint32_t FRootOfDirectory = 1024;
    // I1: inside an operation, the file's size when it began rounded up to a whole node, plus
    // the nodes added since; a multiple of kCDXNodeSize.
    std::uint64_t FFileEnd = 0;
    // I2: nodes this handle emptied since it last read the file's size: no tree reaches them and
    // nobody else has written the file since, so NewNode takes them first. Emptied whenever the
    // file is read afresh (another writer may have used or cut them) and when it is cut.
    std::vector<std::uint32_t> FFreeNodes;
    std::vector<TTree> FTrees;  // I3: parallel to FTags (same tags, the directory's order)
    // The cached nodes by offset (slot offset / 512), their dirty list and memory (as added).
    // I4: between operations outside an update, no node is dirty (none are Pending).
    static constexpr unsigned kNodeShift = 9;
    static_assert((1u << kNodeShift) == kCDXNodeSize, "a node's cache slot is its offset / node size");
    TIndexNodeCache<TCached, kNodeShift> FNodes;
    // Number of the running operation: each call outside an update, or a whole update, is one.
    std::uint64_t FEpoch = 0;
    TPath FPath;  // the path of the key being added or deleted, reused from call to call
    // I5: FShape changes whenever a node is split, dropped from the cache or from a tree, or
    // the cache is cleared. FHint, made inside an update, holds while FEpoch, FShape and the tree
    // are those it names: FPath then still leads to the last Insert's leaf (keys of a batch come
    // in order, mostly to the same leaf).
    std::uint64_t FShape = 0;
    struct THint {
        bool valid = false;
        std::uint64_t epoch = 0, shape = 0;
        std::uint32_t header = 0, root = 0;
    } FHint;
    // The leaf position for key from the last Insert's path when that leaf is where Descend
    // would lead (its first key <= key < its last key, or it is the last leaf).
    bool HintedPosition(const TTree& tree, const std::uint8_t* key);

    // One call's use of the node cache. Outside an update each call is an operation of its own:
    // the nodes it changed are written back when it succeeds, and the next call reads every node
    // it needs from the file again (keeping a decoded form only when the bytes are unchanged), so
    // changes another process made in between are seen. Inside an update, and from call to call
    // of a stable stretch, the nodes read stay valid without reading, up to kUpdateCacheBytes. A
    // failed call drops the cache. Between calls KeepCache bounds the clean nodes kept.
    class TOperation {
    public:
        explicit TOperation(TCDXFile& file) : F(file) {
            if (!F.FFile.Valid()) throw EDBFError(F.FFileName + ": index file is not open");
            if (!F.FInUpdate && !(F.FStable && F.FStableFresh)) {
                ++F.FEpoch;
                F.FFileEnd = (F.DiskSize() + kCDXNodeSize - 1) / kCDXNodeSize * kCDXNodeSize;
                F.FFreeNodes.clear();
                F.FStableFresh = F.FStable;
            }
        }
        ~TOperation() {
            if (!FDone && !F.FInUpdate) {
                F.DropCache();
                F.FStableFresh = false;
            }
        }
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;
        // REQUIRES: called once, when the operation succeeded.
        void Commit() {
            assert(!FDone);
            if (!F.FInUpdate || F.FNodes.Bytes() > kUpdateCacheBytes) {
                F.FlushCache();
                if (F.FInUpdate)
                    F.DropCache();
                else
                    F.KeepCache();
            }
            FDone = true;
            assert(F.FInUpdate || !F.FNodes.Pending());  // I4
        }

    private:
        TCDXFile& F;
        bool FDone = false;
    };
};

}  // namespace dalvera
