// TDBFProductionIndex: a table's open production index file (.MDX, .CDX) together with what the
// table handler needs to keep it current: each tag's parsed key expression, how its key is made
// from a record, and the key buffers.
//
// Invariants:
// - The index never changes a record; it reads the table's current record buffer (TDBFDBase::
//   RecordBuffer and the field getters) when it computes keys.
// - A record's keys are computed once per tag, after the whole record is encoded, and handed
//   around as one block of KeysLength() bytes: tag i's key at KeyOffset(i), KeyLength bytes.
// - WriteRefusal() is non-empty when some tag cannot be maintained (a FOR filter, an expression
//   the engine cannot evaluate or whose type does not fit the tag's key type); the handler then
//   refuses every write to the table. Reading and searching through the other tags still work.
// - Rebuilding sorts every tag's keys in memory and builds the trees bottom-up (TDBFIndexFile::
//   Build); equal keys keep record-number order and a unique tag keeps only the first of them,
//   as the file itself does when keys are added one by one.
// - A tag answers a search only when its key is exactly one field (no FOR filter, not unique,
//   a key type that orders like the field's values); the handler turns the value into a key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/core/UDBFValue.h"
#include "dbf/expr/UDBFExpression.h"
#include "dbf/index/UDBFIndexFile.h"
#include "dbf/table/UDBFDBaseFieldSource.h"

namespace dalvera {

class TDBFDBase;
class TDBFEncoding;

// What a walk of one tag found (TDBFProductionIndex::WalkTag).
struct TDBFTagWalk {
    std::uint64_t entries = 0;
    std::uint64_t outOfOrder = 0;   // entries whose key orders before the key of the entry before
    std::uint64_t strayRecNos = 0;  // record numbers outside the table, or met before in the tag
    std::uint64_t equalKeys = 0;    // a unique tag: entries whose key equals the one before
    // Whether the tag can be what the records give it: keys in order and one entry per record (a
    // unique tag: at most one per key). records < 0: the count was not checked.
    bool Matches(std::int64_t records, bool unique) const;
};

class TDBFProductionIndex {
public:
    // Takes an index file that is open; parses its tags.
    TDBFProductionIndex(TDBFDBase& table, std::unique_ptr<TDBFIndexFile> file);
    ~TDBFProductionIndex();
    TDBFProductionIndex(const TDBFProductionIndex&) = delete;
    TDBFProductionIndex& operator=(const TDBFProductionIndex&) = delete;

    TDBFIndexFile& File() { return *FFile; }
    const TDBFIndexFile& File() const { return *FFile; }

    // Parses every tag's expression again (after tags were added or deleted).
    void LoadTags();
    // Why the tags cannot be kept current; empty when they can.
    const std::string& WriteRefusal() const { return FWriteRefusal; }

    std::size_t KeysLength() const { return FKeysLength; }
    // The most the file can grow by when the keys of this many records are added: every tag's
    // entries in nodes at least half full, the levels above them, and a few nodes per tag for
    // splits up to a new root.
    std::uint64_t GrowthBound(std::uint64_t records) const;
    std::size_t KeyOffset(int tagNo) const { return FTags[static_cast<std::size_t>(tagNo)].offset; }
    // The keys of the table's current record for every tag, KeysLength() bytes into out.
    void ComputeKeys(std::uint8_t* out);
    // The key of one tag for the current record into out (KeyLength bytes).
    void ComputeKey(int tagNo, std::uint8_t* out);

    // Adds the keys of count records numbered first + 1 .. first + count (1-based), keys as
    // ComputeKeys made them, back to back; one update of the file. The caller holds the table's
    // write lock.
    void AddRecords(std::uint32_t first, std::uint32_t count, const std::uint8_t* keys);
    // Replaces a record's keys where they changed (one update). False when the index lacks the
    // record's old key (another writer's key for the record still waits, or the index was
    // damaged): a tag did not hold it, or a unique tag (which holds only the first record of each
    // key) held no record with it. The new keys are added all the same.
    bool ReplaceKeys(std::uint32_t recNo, const std::uint8_t* oldKeys, const std::uint8_t* newKeys);

    // Rebuilding: keys are collected per tag, then each tag is sorted and built.
    void BeginRebuild();
    void RebuildAdd(std::uint32_t recNo, const std::uint8_t* keys);
    void FinishRebuild();

    // Walks every entry of the tag in its stored order, checking the order of the keys (when
    // every tag can be maintained, so that each has its key type) and, with records >= 0, that
    // each record number lies in 1 .. records and comes once.
    TDBFTagWalk WalkTag(int tagNo, std::int64_t records);

    // The tag that can answer a search on this field, -1 when none.
    int SearchTag(int fieldNo) const;
    // Record numbers (1-based) of the entries of tagNo inside the range, appended to recNos.
    void ScanRange(int tagNo, const TDBFKeyRange& range, std::vector<std::uint32_t>& recNos);

private:
    struct TTag {
        std::size_t offset = 0;   // of the key in a record's key block
        std::uint16_t keyLength = 0;
        int fieldNo = -1;         // the key is exactly this field
        bool rawCopy = false;     // the key is the field's bytes as stored
        bool searchable = false;
        std::unique_ptr<TDBFExpressionCalculator> calc;  // null when it cannot be evaluated
    };

    void EncodeValue(int tagNo, const TDBFValue& value, std::uint8_t* out);
    // Puts 0 .. count - 1 into FOrder, sorted by the tag's keys of a batch (keyOf(k): the key of
    // record k); equal keys in record order.
    template <class TKeyOf>
    void SortBatch(int tagNo, std::uint32_t count, const TKeyOf& keyOf);

    TDBFDBase& FTable;
    std::unique_ptr<TDBFIndexFile> FFile;
    TDBFDBaseFieldSource FSource;
    std::vector<TTag> FTags;
    std::size_t FKeysLength = 0;
    std::string FWriteRefusal;
    bool FAscendingFile;  // the file keeps descending tags in ascending order too (CDX)

    // Scratch for computing keys without allocating per record.
    TDBFValue FValue;
    std::string FKey;
    std::vector<std::uint32_t> FOrder;  // a batch's records in key order
    std::vector<std::pair<std::uint64_t, std::uint32_t>> FSortKeys;  // SortBatch: (key bytes, record)

    // WalkTag: the key of the entry before, and the record numbers met (one bit each).
    std::vector<std::uint8_t> FWalkKey;
    std::vector<std::uint64_t> FWalkSeen;

    // Rebuild buffers, per tag.
    std::vector<std::string> FBuildKeys;
    std::vector<std::vector<std::uint32_t>> FBuildRecNos;
};

}  // namespace dalvera
