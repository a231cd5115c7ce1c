// TDBFIndexFile: a table's production index file, the base of TMDXFile (dBase IV, V, VII) and
// TCDXFile (FoxPro 2, Visual FoxPro, Codebase). The file holds tags; each tag is a B-tree of
// (key, record number) entries ordered by the tag's key comparison, equal keys in the order they
// were added.
//
// The index file moves key bytes only. A key is the fixed-length byte string of the tag's
// KeyLength that EncodeKey makes from a value; which value (the key expression evaluated against
// a record) is the table handler's business.
//
// Record numbers at this interface are 1-based, as the files store them.
//
// Invariants every file kind keeps:
// I1: Every block or node number, key count, key length and offset read from the file is checked
//   against the file size and the node size before it is used; a damaged file raises EDBFError
//   naming the file (and REINDEX can rebuild it), never reads out of range, never loops (a walk
//   that revisits a node is damage).
// I2: Outside an update (BeginUpdate .. EndUpdate) every call reads the header and the nodes it
//   needs from disk, so changes another process made under the table's write lock are seen. A
//   file may keep nodes between calls and updates, but only to save work: a kept node is used
//   again only after its bytes were read from the file in the current call or update (and, for a
//   decoded form, found equal to the bytes it was made from). Inside an update, nodes are cached
//   and written back by EndUpdate (or before, when the cache grows large); the caller holds the
//   table's write lock for the whole update. A failed update leaves the file as a valid tree of
//   the keys written so far or is reported, never a silently half-linked tree.
// I3: While stable (SetStable), calls after the first of the stretch read nothing the stretch has
//   read already: the file can only have changed through this object.
// I4: Headers (file and tag) are written back when they change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/core/UDBFTypes.h"
#include "dbf/core/UDBFValue.h"
#include "platform/UExceptions.h"
#include "platform/UPositionalFile.h"

namespace dalvera {

// One tag as the file describes it.
struct TDBFIndexTagInfo {
    std::string name;        // upper case
    std::string expression;  // key expression as stored (upper case)
    std::string filter;      // FOR expression as stored; empty: none
    char keyType = 'C';      // key type character (see the file kinds); 0: not known yet
    std::uint16_t keyLength = 0;
    bool descending = false;
    bool unique = false;
    bool nullable = false;   // CDX: keys carry the leading null-marker byte
};

// Fields a new file's header needs from its table.
struct TDBFIndexFileParams {
    std::string tableName;      // the table's file name without folder and extension
    std::uint8_t langDrv = 0;   // the table header's language driver byte
    TDBFFormat format = TDBFFormat::dfdBaseIV;  // the table's dialect (MDX version 3 for dBase VII)
};

// A range of keys for Scan: both ends optional, each inclusive or not. Bounds are encoded keys
// of the tag's key length, compared with CompareKeys.
struct TDBFKeyRange {
    const std::uint8_t* low = nullptr;
    bool lowInclusive = true;
    const std::uint8_t* high = nullptr;
    bool highInclusive = true;
};

class TDBFIndexFile {
public:
    explicit TDBFIndexFile(std::string fileName) : FFileName(std::move(fileName)) {}
    virtual ~TDBFIndexFile() = default;
    TDBFIndexFile(const TDBFIndexFile&) = delete;
    TDBFIndexFile& operator=(const TDBFIndexFile&) = delete;

    const std::string& FileName() const { return FFileName; }
    bool IsOpen() const { return FFile.Valid(); }

    // ---- the file
    // Creates the file with no tags (replacing any file of that name) and keeps it open read-write.
    virtual void Create(const TDBFIndexFileParams& params) = 0;
    // Opens an existing file, reads and checks its header and tag directory.
    virtual void Open(bool readWrite, const TDBFIndexFileParams& params) = 0;
    virtual void Close() = 0;
    // Flushes the file to disk.
    virtual void Sync() = 0;
    // No node or block is placed where the file would reach limit bytes (EFileSizeLimit).
    void SetSizeLimit(std::uint64_t limit) { FSizeLimit = limit; }
    std::uint64_t SizeLimit() const { return FSizeLimit; }
    // The bytes the file holds with the nodes placed so far (written or not yet); 0 when unknown.
    virtual std::uint64_t End() const { return 0; }
    // The bytes one node (block) of the file takes.
    virtual std::uint32_t NodeBytes() const { return 512; }

    // Starts / ends a batch of changes (see I2). Not nested.
    // REQUIRES: the caller holds the table's write lock until EndUpdate or AbortUpdate (the
    // lock is the table's: not checked here).
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Ends a batch whose changes failed part way: drops the cache without writing more.
    virtual void AbortUpdate() = 0;
    // The caller has the file to itself from now until SetStable(false): it holds the table's
    // write lock across calls, or the table is open exclusively. Nothing else changes the file
    // meanwhile, so headers, nodes and the file's size read by earlier calls of the stretch are
    // used again without reading the file. Every call of SetStable begins a new stretch.
    void SetStable(bool stable) {
        FStable = stable;
        FStableFresh = false;
    }
    // How many clean nodes are kept from call to call. A handle that looks keys up keeps up to
    // kLookupKeepBytes, in and out of stable stretches, so that the whole index of a table of
    // about a million records stays decoded for its lookups. A handle that appends needs the
    // memory for its waiting keys: from SetAppending on it keeps at most kAppendKeepBytes, and
    // only while stable (a file kind may keep a few nodes otherwise). Outside an update, what is
    // kept beyond the new limit goes at once.
    static constexpr std::size_t kLookupKeepBytes = std::size_t{32} << 20;
    static constexpr std::size_t kAppendKeepBytes = std::size_t{8} << 20;
    void SetAppending() {
        if (FAppending) return;
        FAppending = true;
        KeepLimitChanged();
    }
    std::size_t KeepBytes() const { return FAppending ? kAppendKeepBytes : kLookupKeepBytes; }

    // ---- tags
    int TagCount() const { return static_cast<int>(FTags.size()); }
    const TDBFIndexTagInfo& Tag(int tagNo) const { return FTags.at(static_cast<std::size_t>(tagNo)); }
    // The tag of that name, ignoring case; -1 when absent.
    int FindTag(const std::string& name) const;
    // The key type and key length a tag over a field of this type and length gets; throws
    // EDBFError "Unknown index type for field type %s" when the file kind cannot index it.
    virtual char KeyTypeForField(char fieldType) const = 0;
    virtual std::uint16_t KeyLengthFor(char keyType, std::uint32_t fieldLength) const = 0;
    // Sets the key type and nullability of a tag whose file does not store them (CDX tags read
    // from a file start with key type 0); the table handler knows them from the key expression.
    virtual void SetTagKeyType(int tagNo, char keyType, bool nullable);
    // Adds an empty tag ("Index %s already exists", "Too much indexes"); returns its number.
    virtual int AddTag(const TDBFIndexTagInfo& tag) = 0;
    // Removes the tag ("Index %s not found").
    virtual void DeleteTag(const std::string& name) = 0;

    // ---- keys
    // Encodes a value into a key of the tag's key type and length (out is resized to it).
    // A null value gives the file kind's null key. Throws EDBFDataError when the value cannot be
    // a key of that type.
    virtual void EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const = 0;
    // <0, 0, >0 as a orders before, with, after b in the tag's key order (ascending order of the
    // values; a descending tag walks it backwards).
    virtual int CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const = 0;
    // How CompareKeys orders a tag's keys, for sorting many keys at once: koBytes as memcmp does,
    // koText as strncmp does (bytes up to the first zero byte), koOther some other way.
    enum class TKeyOrder { koBytes, koText, koOther };
    virtual TKeyOrder KeyOrder(int tagNo) const;
    // Adds an entry after the existing equal keys. A unique tag that holds the key already is
    // left as it is (returns false).
    virtual bool AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) = 0;
    // Removes the entry with this key and record number; false when there is none.
    virtual bool DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) = 0;
    // Visits the entries whose key is inside the range, in the tag's order, until visit returns
    // false.
    using TVisit = std::function<bool(const std::uint8_t* key, std::uint32_t recNo)>;
    virtual void Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) = 0;

    // ---- rebuilding
    // Empties every tag.
    virtual void Zap() = 0;
    // The start of a rebuild of every tag: empties every tree and cuts the file after the last of
    // the headers, the tag directory and the roots, which all stay where they are (so a rebuild
    // cut short leaves a file whose tags can be read and rebuilt again), and the trees that follow
    // take the room the old ones had instead of adding to the file.
    virtual void ClearTrees() = 0;
    // The file's size once every tag is rebuilt (ClearTrees, then Build) holding these numbers of
    // entries, or a little more (keys counted whole where the format compresses them); 0 when the
    // file cannot tell.
    virtual std::uint64_t RebuiltSize(const std::vector<std::uint64_t>& entries) {
        (void)entries;
        return 0;
    }
    // Replaces the tag's tree by one holding these entries, built bottom-up. entries: keys of the
    // tag's length back to back, recNos the record number of each; sorted in the tag's order
    // (equal keys by record number).
    // REQUIRES: keys arrive in the tag's order (checked: EDBFError names the first out of order).
    virtual void Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) = 0;

protected:
    virtual void KeepLimitChanged() {}
    // Sets FStableFresh false when the scope ends: after a change of the file's structure (tags,
    // zap, a rebuilt tree) the next operation reads everything again.
    class TStableRestart {
    public:
        explicit TStableRestart(TDBFIndexFile& file) : F(file) { F.FStableFresh = false; }
        ~TStableRestart() { F.FStableFresh = false; }
        TStableRestart(const TStableRestart&) = delete;
        TStableRestart& operator=(const TStableRestart&) = delete;

    private:
        TDBFIndexFile& F;
    };

    std::string FFileName;
    TPositionalFile FFile;
    std::vector<TDBFIndexTagInfo> FTags;
    bool FStable = false;
    // Stable, and an operation of this stretch has begun: what it read stays current for the
    // operations that follow (the file kinds keep their own operation numbers).
    bool FStableFresh = false;
    bool FAppending = false;
    std::uint64_t FSizeLimit = kDBFFileSizeLimit;
    // Fails with EFileSizeLimit when the file would end at newEnd bytes (it must stay below the
    // limit).
    void CheckEnd(std::uint64_t newEnd) const {
        if (newEnd >= FSizeLimit) throw EFileSizeLimit(FFileName, FSizeLimit);
    }
};

}  // namespace dalvera
