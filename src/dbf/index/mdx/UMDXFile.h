// TMDXFile: the MDX production index of dBase IV, V (file version 2) and VII (version 3). The
// on-disk layout is in UDBFMDXLayout.h, the key encodings in UDBFMDXKey.h.
//
// Each tag is a B-tree of key blocks. Entries are kept in the tag's stored order: ascending key
// order, or descending key order for a descending tag; equal keys stay in the order they were
// added (Build: by record number). Interior entry i names the child whose keys are all ≤ its key
// (in stored order); the child after the last entry holds the rest.
//
// Scan visits the entries of the range in stored order: ascending values for an ascending tag,
// descending values (high end first) for a descending one, equal keys in insertion order. The key
// handed to visit is valid during that call only; visit must not change the file.
//
// Splits follow the file kind's rule: a full block splits after MaxNumKeys div 2 + 1 entries, or
// at the insertion point when the new entry goes after the last one (so appending in key order
// leaves full blocks); the new block takes the right part and the left part's last key goes to
// the parent. Deleting a key never merges blocks; an emptied block stays in the tree. Pages of
// dropped tags and replaced trees are not reused.
//
// Every operation outside an update works on blocks read for it and writes its changed blocks,
// then the tag header and the file header, when it ends; a failure in the middle writes nothing.
// Blocks stay in the cache between operations only as buffers: an operation (a call outside an
// update, or a whole update) reads every block it uses from the file into its buffer the first
// time it uses it, so changes another process made in between are seen.
// Inside an update the blocks stay cached until EndUpdate, or until the cache reaches its limit,
// when everything changed so far (blocks, then headers) is written as one consistent state.
// Closing the file inside an update drops the update's unwritten changes, as AbortUpdate does.
// AddTag, DeleteTag and Build first write what an update has changed so far; Zap drops it.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbf/index/UDBFIndexFile.h"
#include "dbf/index/UIndexNodeCache.h"
#include "dbf/index/mdx/UMDXLayout.h"

namespace dalvera {

class TDBFEncoding;

class TMDXFile : public TDBFIndexFile {
public:
    explicit TMDXFile(std::string fileName);
    ~TMDXFile() override;

    void Create(const TDBFIndexFileParams& params) override;
    void Open(bool readWrite, const TDBFIndexFileParams& params) override;
    void Close() override;
    void Sync() override;
    std::uint64_t End() const override { return std::uint64_t{FHeader.numPages} * mdx::kPageSize; }
    std::uint32_t NodeBytes() const override { return BlockBytes(); }

    void BeginUpdate() override;
    void EndUpdate() override;
    void AbortUpdate() override;

    char KeyTypeForField(char fieldType) const override;
    std::uint16_t KeyLengthFor(char keyType, std::uint32_t fieldLength) const override;
    int AddTag(const TDBFIndexTagInfo& tag) override;
    void DeleteTag(const std::string& name) override;

    void EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const override;
    int CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const override;
    TKeyOrder KeyOrder(int tagNo) const override;
    bool AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override;
    bool DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override;
    void Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) override;

    void Zap() override;
    void ClearTrees() override;
    std::uint64_t RebuiltSize(const std::vector<std::uint64_t>& entries) override;
    void Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) override;

    // Code page of C keys: text values are converted from UTF-8 to it. Without one (the default)
    // the text's bytes are taken as they are. Not owned; must outlive the file.
    void SetEncoding(const TDBFEncoding* encoding) { FEncoding = encoding; }
    std::uint8_t Version() const { return FHeader.version; }
    // Most tags the file can hold: the tag table must not reach into the first tag header.
    int MaxTags() const;
    // Blocks kept in the cache of an update before everything changed is written (default 65536).
    void SetCacheLimit(std::size_t blocks) { FCacheLimit = blocks; }

private:
    struct TTagState {
        mdx::TMDXTagEntry entry;
        mdx::TMDXTagHeader header;
        bool headerDirty = false;
        std::uint64_t loadedEpoch = 0;  // the operation (FEpoch) that read the headers for this tag
    };
    // A block in the cache (key: its page); seen is the operation (FEpoch) that read or made it.
    struct TBlock : TIndexCacheEntry {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t size = 0;  // bytes of data
    };
    // One step of a path from the root: the block and the entry (leaf) or child (interior) index.
    struct TStep {
        std::uint32_t page;
        std::uint32_t index;
    };
    class TTree;

    [[noreturn]] void Damaged(const std::string& what) const;
    [[noreturn]] void Fail(const std::string& what) const;
    void RequireOpen() const;
    void RequireWritable() const;
    std::uint32_t BlockBytes() const { return FHeader.blockSize * mdx::kPageSize; }
    std::uint64_t FileSize() const;

    void ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);

    // Reads and checks the file header, the tag table and the tag headers.
    void LoadHeader();
    void LoadTagHeader(TTagState& tag, std::size_t tagNo);
    void LoadAll();
    void CheckTag(const TTagState& tag) const;
    void RefreshTag(int tagNo);
    TDBFIndexTagInfo InfoOf(const TTagState& tag) const;

    void WriteFileHeader();
    void WriteTagTable();
    void WriteTagHeader(const TTagState& tag);
    void WriteEmptyRoot(std::uint32_t page);
    // Where ClearTrees puts each tag's empty root (the headers loaded), and the file's pages then.
    std::uint32_t ClearedLayout(std::vector<std::uint32_t>& roots) const;
    // Zap and ClearTrees: the tag's header names an empty tree at root; the file header names
    // pages as its end and no free blocks; the file is cut at the header's end.
    void EmptyTree(TTagState& t, std::uint32_t root);
    void SetEmptiedEnd(std::uint32_t pages);
    void CutFile();
    void StampUpdated();

    // Block cache (see the class comment).
    TBlock* Kept(std::uint32_t page) const;
    std::uint8_t* Keep(std::uint32_t page, TBlock&& block);
    void Forget(std::uint32_t page);
    // REQUIRES: inside an operation (FHeader and FEpoch are its own).
    std::uint8_t* Block(std::uint32_t page);
    // REQUIRES: the file is open read-write; inside an operation.
    std::uint8_t* NewBlock(TTagState& tag, std::uint32_t& page);
    // REQUIRES: the block is in the cache (checked: a damaged tree could break it, so it throws).
    void MarkDirty(std::uint32_t page);
    // Outside an update, a walk drops the blocks it has left behind (unless changed).
    void Evict(std::uint32_t page);
    // Writes the changed blocks in page order, then the changed tag headers, then the file header.
    // REQUIRES: the file is open read-write when anything changed.
    void WriteChanges();
    void DropCache();
    // After an operation that wrote its changes: keeps the clean buffers, up to kKeepBytes
    // (KeepBytes() while stable, when they stay valid).
    void KeepCache();
    // A lowered keep limit applies at once outside an update.
    void KeepLimitChanged() override {
        if (!FInUpdate) KeepCache();
    }
    // Runs body as one operation on tagNo: outside an update the tag's header is read first and
    // everything changed is written when body returns; a throw drops the changes.
    template <class TBody>
    auto Operate(int tagNo, bool writes, TBody&& body);

    const TTagState& TagState(int tagNo) const;
    TTagState& TagState(int tagNo);

    std::vector<TTagState> FTagStates;  // I1: parallel to FTags (same tags, the tag table's order)
    mdx::TMDXFileHeader FHeader;
    // I2: a changed header (this or a tag's headerDirty) is written after the blocks it names.
    bool FHeaderDirty = false;
    bool FReadWrite = false;
    bool FInUpdate = false;
    static constexpr std::size_t kUpdateCacheBytes = std::size_t{8} << 20;  // held within an update
    static constexpr std::size_t kKeepBytes = std::size_t{8} << 20;          // kept between operations
    std::size_t FCacheLimit = 65536;
    std::uint64_t FEpoch = 0;  // number of the running operation
    // The cached blocks by page and their dirty list.
    // I3: between operations outside an update, no block is dirty (none are Pending).
    TIndexNodeCache<TBlock, 0> FBlocks;
    const TDBFEncoding* FEncoding = nullptr;
    // I4: FShape changes whenever a block is added, removed from a tree or dropped from the
    // cache. FHint, made inside an update, holds while FEpoch and FShape are those it names: its
    // steps still lead to the last AddKey's leaf (keys of a batch come in order, mostly to the
    // same leaf).
    std::uint64_t FShape = 0;
    struct THint {
        bool valid = false;
        std::uint64_t epoch = 0, shape = 0;
        std::uint32_t headerPage = 0, rootPage = 0;
        std::vector<TStep> steps;
    } FHint;
    std::string FCarryKey;      // the key a split passes up
    std::string FSplitScratch;  // a full block plus the new entry
};

}  // namespace dalvera
