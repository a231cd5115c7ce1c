// TDBFDBase: the table-file handler, one object per open DBF table. It parses and writes the
// header and descriptors, encodes and decodes fields in the record buffer, appends, edits and
// flags records, keeps an in-memory undo journal, and creates, packs, zaps and restructures
// tables. Dialects plug in by overriding the virtual operations (declared in slot order).
//
// Files: UDBFDBase.cpp (open, header, fields, records, edits, journal), UDBFDBaseAppend.cpp
// (the append path, with TDBFAppendBatch), UDBFDBaseMemo.cpp (memo file), UDBFDBaseStructure.cpp
// (create, drop, alter, pack, zap), UDBFDBaseIndex.cpp (production index); the edit hold is
// TDBFEditHold.
//
// Invariants are numbered I1 to I10 and stand beside the fields (or functions) they govern; the
// code names them where it relies on one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbf/core/UDBFFieldCodec.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/core/UDBFMembers.h"
#include "dbf/core/UDBFTypes.h"
#include "platform/UExceptions.h"
#include "dbf/core/UDBFValue.h"
#include "dbf/index/UDBFIndexFile.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/io/UDBFTableRewriter.h"
#include "dbf/io/UDBFTableStream.h"
#include "dbf/table/UDBFAppendBatch.h"
#include "dbf/table/UDBFDBase7Props.h"
#include "dbf/table/UDBFEditHold.h"

namespace dalvera {

class TDBFEncoding;
class TDBFMemoFile;
class TDBFProductionIndex;

struct TDBFOptions {
    TDBFCodePage codePage = TDBFCodePage::dpDefault;
    TDBFConnectMode connectMode = TDBFConnectMode::cmShared;
    bool ignoreDataErrors = false;
    bool ignoreMetadataErrors = false;
    bool allFieldsAsNullable = false;
    TDBFIdentifierCase identifierCase = TDBFIdentifierCase::icOriginal;
    int ansiCodePage = 1252;  // text of tables that name no code page
    std::uint32_t appendBatchRecords = 8192;  // records per batch of appends (at most 4 MB)
    // No write makes the table, memo or index file reach this many bytes (EFileSizeLimit).
    std::uint64_t fileSizeLimit = kDBFFileSizeLimit;
};

// A field as DescribeField reports it.
struct TDBFFieldDesc {
    std::string name;
    char type = 'C';
    int dataType = 0;          // DBF data-type code: 2501 Char, 2515 Numeric, ...
    std::string dataTypeName;  // "Char", "Numeric", ...
    std::uint32_t length = 0;
    unsigned decimals = 0;
    bool required = false;
    bool isKey = false;
    std::optional<std::string> defaultValue;  // dBase VII default property, as text
};

struct TDBFTransactionBuffer {
    std::int64_t recNo = 0;
    TDBFTransactionAction action = TDBFTransactionAction::trActionInsert;
    std::vector<std::uint8_t> buffer;  // edit: the whole old record; delete: the old flag byte
};

class TDBFDBase {
public:
    // A dBase III table. The file name is the folder plus the table name, ".DBF" appended when it
    // has no extension. The other dialects are the subclasses (NewDBFHandler picks one).
    TDBFDBase(const std::string& database, const std::string& tableName);
    virtual ~TDBFDBase();
    TDBFDBase(const TDBFDBase&) = delete;
    TDBFDBase& operator=(const TDBFDBase&) = delete;

    TDBFOptions& Options() { return FOptions; }
    TDBFFormat Format() const { return FDBFFormat; }
    const std::string& FileName() const { return FFileName; }

    // ---- virtual operations, in slot order
    virtual void SetMemoReference(int fieldNo, std::int64_t blockNo, std::uint32_t size);
    virtual bool IsSystemField(int fieldNo) const;
    virtual bool IsFieldTypeAllowed(char type) const;
    virtual bool IsNullableField(char type, std::uint8_t flags) const;
    virtual void FillFieldDescriptor(TDBFFieldInfo& descriptor, const TDBFColumnDef& column,
                                     std::uint32_t& recordLength);
    virtual void SetIndexFieldFlag(TDBFFieldInfo& descriptor, const TDBFIndexDef& index);
    virtual void SetMemoFlag(bool hasMemo);
    virtual void OpenProductionIndex();
    virtual void Prepare();
    virtual bool Open(bool forceReadOnly, bool forceExclusive);
    // A memo file object of this dialect's layout for path (not yet opened).
    virtual std::unique_ptr<TDBFMemoFile> GetMemoClass(const std::string& path) const;
    virtual std::string GetMemoExt() const;
    virtual std::string GetIndexExt() const;
    // An index file object of this dialect's kind for path (not yet opened).
    virtual std::unique_ptr<TDBFIndexFile> GetIndexClass(const std::string& path) const;
    virtual char GetFieldType(int fieldNo) const;
    virtual std::uint32_t GetFieldLength(int fieldNo) const;
    virtual unsigned GetFieldNumDecimal(int fieldNo) const;
    virtual std::uint8_t GetFieldFlags(int fieldNo) const;
    virtual bool GetFieldNullable(int fieldNo) const;
    virtual bool GetFieldTypeIsMemo(char type) const;
    virtual std::string GetFieldName(int fieldNo) const;
    virtual bool GetFieldNull(int fieldNo);
    // Decodes the field of the current record into out (its string is reused).
    virtual void GetFieldValue(int fieldNo, TDBFValue& out);
    virtual double GetFieldAsFloat(int fieldNo, bool forceIgnoreErrors);
    virtual TDBFFieldDesc DescribeField(int fieldNo) const;
    // Encodes a value into the record buffer; returns the generated autoincrement value, if any.
    virtual std::optional<std::int64_t> SetFieldValue(int fieldNo, const TDBFValue& value, bool generateAutoInc);
    virtual int GetNullableFieldCount() const;
    virtual std::uint32_t GetNullFlagsLength(int nullableFieldCount) const;
    virtual void PackTable(bool packMemo, bool packDbf);
    virtual void ZapTable();

    // ---- lifecycle
    void Close();   // flushes pending appends; frees the file; clears the journal
    void Flush();   // writes pending appends (records, end byte, header) and adds every index key
    // Writes pending appends; their index keys may wait (cmExclusive and cmShared, see the
    // invariants) for a later Flush.
    void FlushRecords() { FlushAppends(true); }
    bool IsOpen() const { return FStream.IsOpen(); }
    // The open memo file, or null.
    TDBFMemoFile* MemoFile() const { return FMemo.get(); }
    // The open production index file, or null.
    TDBFIndexFile* IndexFile() const;
    bool IsReadOnly() const;  // why: ReadOnlyReason()
    std::string ReadOnlyReason() const;

    // ---- navigation
    void First();
    void Next();
    bool Eof() const { return FCurrentRecNo < 0 || FCurrentRecNo >= FRecordCount; }
    void SetRecno(std::int64_t recNo);
    std::int64_t GetRecno() const { return FCurrentRecNo; }
    std::int64_t GetRecordCount() const { return FRecordCount; }
    bool ReadRecord();
    bool GetRecordDeleted() const;
    void SetRecordDeleted(bool deleted);

    // ---- fields
    int GetFieldCount() const { return static_cast<int>(FFields.size()); }
    int GetFieldNo(const std::string& name) const;  // ignoring case; −1 when absent
    const TDBFFieldInfo& GetField(int fieldNo) const;
    bool GetFieldIsKey(int fieldNo) const;
    TDBFValue GetFieldValue(int fieldNo);
    // The value as text: "" for null, "yyyy-mm-dd" for dates, "T"/"F" for logicals, numbers in
    // plain notation, blobs as their bytes.
    std::string GetFieldAsString(int fieldNo);
    const std::uint8_t* RecordBuffer() const { return FRecord.data(); }
    std::uint32_t RecordLength() const { return FRecLen; }
    std::uint8_t HeaderByte(std::size_t offset) const { return FHeader[offset]; }
    int CodePage() const;  // the table's text code page
    const TDBFEncoding* Encoding() const { return FEncoding; }

    // ---- writing (values in field order, one per field)
    // Opens the table for writing and checks everything a write needs before anything is
    // written: the table opens read-write with its memo and index usable (a tag found stale by
    // the open's walk is rebuilt then), the header's record count agrees with the file's size,
    // the memo file's header with its size, and the index mark can be made beside the table.
    // Raises EDBFError naming what fails; the table, memo and index files are left as they were
    // (except the rebuild of a stale index).
    void PrepareWrite();
    void InsertRecord(const std::vector<TDBFValue>& values);
    void EditRecord(const std::vector<TDBFValue>& values);
    // Changes only the named fields of the current record (values[k] into fieldNos[k]); the
    // others keep their bytes.
    void EditFields(const std::vector<int>& fieldNos, const std::vector<TDBFValue>& values);

    // ---- structure
    void CreateTable(const TDBFMembers& members);
    void DropTable();
    void DropMemoFile();
    void DropIndexFile();
    void AlterTableAddField(const TDBFMembers& members);
    void AlterTableDropField(const TDBFMembers& members);
    void AlterTableAlterField(const TDBFMembers& members);
    // Adds a tag per index definition (one field each) to the production index, creating the
    // file when there is none, and rebuilds the index.
    void AlterTableCreateIndex(const TDBFMembers& members);
    // Deletes the named tags; the file goes when its last tag does.
    void AlterTableDropIndex(const TDBFMembers& members);
    // Rebuilds every tag of the production index from the records.
    void ReindexTable();

    // ---- journal
    bool InTransaction() const { return FInTransaction; }
    // Ending a transaction (false) lets go of the write lock its edits held (TDBFEditHold), unless
    // the next transaction follows at once (retaining): the run of edits goes on holding it.
    void SetInTransaction(bool value, bool retaining = false);
    // Lets go of the write lock a run of edits holds, without ending the transaction: its later
    // edits lock for each call again.
    void EndEditRun() { FEditHold.EndRun(); }
    void ClearTransactionData() { FDBFTransactionData.clear(); }
    void RollbackTransaction();

    // ---- indexed search
    // Candidate records for "field <op> value" from a production index tag whose key is exactly
    // that field (no FOR filter): 0-based record numbers, a superset of the matching live records
    // (the caller still checks each record). False when no tag can answer; recNos is then left
    // untouched.
    bool IndexedSearch(int fieldNo, TDBFSearchOp op, const TDBFValue& value, std::vector<std::int64_t>& recNos);

    [[noreturn]] void RaiseDataError(int fieldNo, const std::string& reason = {}) const;

protected:
    TDBFDBase(const std::string& database, const std::string& tableName, TDBFFormat format);
    // The version byte a new table starts from, before SetMemoFlag marks a memo file.
    virtual std::uint8_t BaseVersion() const { return 0x03; }
    // Null and length bits the Visual FoxPro layout gives the current fields.
    int CountNullBits() const;
    // Descriptor building shared by the dialects: the column's type character (from its type
    // word; '+' for an autoincrement column), the check that the dialect allows it for a new column
    // (allowed in a header and readable and writable), and the name,
    // length (default by type; fixedLength > 0 forces one), decimals and offset checks.
    char ColumnType(const TDBFColumnDef& column) const;
    void CheckTypeAllowed(char type, const std::string& fieldName) const;
    void FillCommonDescriptor(TDBFFieldInfo& descriptor, const TDBFColumnDef& column, char type, const std::string& name,
                              std::size_t maxName, int fixedLength, std::uint32_t& recordLength) const;
    // The current record's Visual FoxPro null bit of the field (false when it has none).
    bool FieldNullBit(int fieldNo) const;
    // The field holds a memo reference (M, G, W, dBase B).
    bool IsMemoField(int fieldNo) const;
    // Memo field contents in the record buffer: block (0 = none) and, for 10-byte HiPer-Six
    // references, the stored length.
    std::int64_t MemoBlock(int fieldNo, std::uint32_t* length) const;

    TDBFFormat FDBFFormat;
    std::string FFileName;
    TDBFOptions FOptions;
    std::size_t FHeaderSize = dbf::kHeaderSize;
    std::size_t FFieldSize = dbf::kFieldSize;
    bool FHasDeletedFlag = true;

    std::uint8_t FHeader[dbf::kMaxHeaderSize] = {};
    // I1: FFields[i].offset + FFields[i].length <= recLen for every field; recLen >= 1 + sum of
    //     lengths (checked on open: a damaged file is an EDBFError naming it, never an
    //     out-of-range access).
    std::vector<TDBFFieldInfo> FFields;
    int FNullMaskFieldIndex = -1;
    bool FHasMemo = false;

private:
    struct TFieldRuntime {
        TDBFCodecKind codec = TDBFCodecKind::ckUnsupported;
        TDBFMemoRefForm memoForm = TDBFMemoRefForm::mrAscii;
        unsigned nullBit = 0;    // Visual FoxPro null bit (0 = none)
        unsigned hasLenBit = 0;  // Visual FoxPro length bit (0 = none)
        TNumericAlignment alignment = TNumericAlignment::naRight;
        bool nullable = false;  // GetFieldNullable, settled when the descriptors are read
    };

    void CheckFieldNo(int fieldNo) const {
        if (fieldNo < 0 || fieldNo >= static_cast<int>(FFields.size())) FailFieldNo(fieldNo);
    }
    [[noreturn]] void FailFieldNo(int fieldNo) const;
    void ReadHeader(TDBFTableStream& stream);
    void ParseDescriptors(const std::vector<std::uint8_t>& area);
    void ChooseEncoding();
    void EnsureOpen(bool forWrite, bool checkWritable = true);
    // EditRecord (fieldNos null: values in field order) and EditFields.
    void EditCurrent(const std::vector<TDBFValue>& values, const std::vector<int>* fieldNos);
    void CheckWritable() const;
    // Copies record recNo into FRecord; false when the file turns out to end before it (the
    // record count is then lowered in memory).
    bool LoadRecord(std::int64_t recNo);
    void WriteRecord(std::int64_t recNo, const std::uint8_t* data);
    // The fields' next autoincrement values as the file's descriptors hold them now.
    void ReadDiskAutoInc(std::vector<std::uint32_t>& out) const;
    // The header's record count for an append. Records are written before the header that counts
    // them, so a file holding fewer whole records than its header counts was cut short: raises
    // EDBFError rather than putting new records where counted ones are missing.
    std::uint32_t DiskRecordCountForAppend() const;
    // The header's record count when the file holds that many whole records, else -1.
    std::int64_t DiskRecordCountIfWhole() const;
    void SetNullBit(int fieldNo, bool isNull);
    bool NullBit(int fieldNo) const;
    bool NullBit(int fieldNo, unsigned bit) const;
    void SetToday();
    // The first change this handler makes to the table after reading its header puts today's
    // date into the header's last-update date (at once with writeNow, else with the next header
    // write); later changes leave it.
    void StampUpdateDate(bool writeNow);
    // The code page of a new table's text, in the header: the language-driver byte, or the dBase
    // VII language-driver name.
    void WriteCodePageMark();
    std::vector<std::uint8_t> DescriptorArea(const std::vector<TDBFFieldInfo>& fields) const;
    // I4: Pack, zap and restructuring build the new table in a temporary file beside the table,
    //     fsync it and rename it over the table: a crash leaves the old or the new table, never a
    //     mix.
    // Replaces the table by one with these descriptors and the records `produce` fills
    // (TDBFTableRewriter), then prepares and reopens it. With newMemo (a complete, flushed memo
    // file beside the table) the table and the memo file are replaced together (TDBFRewriteCommit).
    // REQUIRES: the table is open for writing and this handle has it to itself
    // (RequireExclusiveUse); no append batch is pending.
    void RewriteTable(const std::vector<TDBFFieldInfo>& fields, std::uint32_t recLen,
                      const TDBFTableRewriter::TProduce& produce, const std::string& newMemo = {});
    void RequireExclusiveUse(const char* operation);
    const TDBFColumnDef& SingleColumn(const TDBFMembers& members) const;

    // Opens the memo file the header announces, in the table stream's mode.
    void OpenMemo();
    // Path for a new memo file of this table: its base name with GetMemoExt in the letter case of
    // the table's extension.
    std::string NewMemoPath() const;
    // The same for any companion extension (memo, index).
    std::string NewCompanionPath(const std::string& companionExt) const;
    // Creates an empty memo file for this table, replacing any old one.
    void CreateMemoFile();
    bool AnyMemoField(const std::vector<TDBFFieldInfo>& fields) const;
    void ReadMemo(int fieldNo, std::string& bytes, bool* isText);
    void WriteMemo(int fieldNo, const TDBFValue& value);
    // I10: Memo pack writes the new memo file beside the old one (its name with the extension
    //     ".TMP") and the new table beside the table (its full name plus ".TMP"), both flushed,
    //     then replaces both by one commit (TDBFRewriteCommit: a marker naming the two renames,
    //     the memo file's first, the table's last). Open and Prepare finish the renames of a
    //     marker they find before reading the table, so after a crash the table and its memo
    //     file are both the old ones or both the new ones. Without a marker, ".TMP" files of an
    //     unfinished pack are ignored (the next pack overwrites them). CreateTable and DropTable
    //     finish such a commit too, so that a stale marker never renames old files over a table
    //     made later under the same name.
    void PackMemoFile(bool packDbf);

    TDBFIndexFileParams IndexParams() const;
    // Path for a new index file: the table's base name with GetIndexExt in the letter case of
    // the table's extension.
    std::string NewIndexPath() const;
    // Creates the index file with a tag per production index definition over these fields.
    void CreateIndexFile(const std::vector<TDBFFieldInfo>& fields, const std::vector<TDBFIndexDef>& defs);
    TDBFIndexTagInfo TagFor(TDBFIndexFile& file, const std::vector<TDBFFieldInfo>& fields, const TDBFIndexDef& def) const;
    // Rebuilds every tag under the write lock, leaving the index mark (TDBFIndexMark) until done.
    void RebuildIndex();
    // Rebuilds every tag from the records the header counts. FRecord is kept.
    // REQUIRES: the caller holds the write lock, or has the table to itself (pack, ALTER: no
    // guard to pass there, as they hold the table by TryMakeExclusive).
    void RebuildIndexLocked();
    // RebuildIndexLocked with the mark left until it is complete and the index file synced; the
    // current record is kept (REINDEX and the cut-back of a grown file).
    // REQUIRES: the caller holds the write lock.
    void RebuildUnderMark(const TDBFTableStream::TGuard& lock);
    // Inside an index change: an edit found a record's old key missing from the index (another
    // live writer's key for the record waits, or the index lost it). Every tag is rebuilt from the
    // records as they are now; the writers whose keys waited find their lines gone from the mark
    // and drop those keys, as after a dead writer's rebuild.
    // REQUIRES: the caller holds the write lock.
    void RebuildForMissingKey(const TDBFTableStream::TGuard& lock);
    // After OpenProductionIndex in a read-write open: a mark left by a writer that died is dealt
    // with by rebuilding every tag under the write lock.
    void RecoverIndexUpdate();
    // In a read-write open: walks every tag of the production index, so that a damaged tree makes
    // the table read-only before anything is written (EDBFError naming the index file). A tag
    // whose keys are out of order, or that does not hold one entry per record (another program
    // wrote the table without its index, or an older index file was put back), is noted in
    // FIndexStale: the open rebuilds the index (RecoverIndexUpdate).
    void WalkIndexTrees();
    // Around a change that writes the index, or records whose keys the index lacks, under the
    // write lock: BeginIndexChange leaves the mark (rebuilding first when a dead writer's mark is
    // there), EndIndexChange removes it once every key is in. A change that fails in between
    // leaves the mark, so the next writer rebuilds. rebuildStale false: the change rebuilds the
    // whole index itself (pack, ALTER ... ALTER), a dead writer's mark needs no rebuild first.
    void BeginIndexChange(bool rebuildStale = true);
    void EndIndexChange();
    // Gives up this handle's part in an index change that an exception left unfinished (cmShared):
    // its holder slot goes back and its line stays in the mark, so the next writer takes the mark
    // for a dead writer's and rebuilds, which takes in the records whose keys waited here; they
    // are dropped.
    void AbandonIndexChange();
    // The mark was left by a writer that died or failed (see TDBFIndexMark).
    // REQUIRES: the caller holds the write lock, or has the table to itself.
    bool DeadWriterMark(const TDBFIndexMark::TState& mark) const;
    // cmShared: takes a holder slot and lists it in the mark, so that keys can wait; false (and
    // nothing changed) when no slot is free or the mark cannot be written.
    bool ListHolder();
    void ReleaseHolder();
    // The keys that wait are in the index already (a rebuild took them in).
    void DropWaitingKeys();
    // ---- the append path (UDBFDBaseAppend.cpp)
    // The table file as the append batch writes it.
    TDBFAppendBatch::TFile AppendFile();
    // A new batch starts from the file's record count (and autoincrement values).
    // REQUIRES: no append batch is pending.
    void BeginAppendBatch();
    // Fails with EFileSizeLimit when the record about to be appended would make the table file,
    // or the keys waiting for the index, reach the size limit.
    void CheckRoomForRecord() const;
    // Writes the append batch; keysMayWait lets its index keys wait (see the invariants).
    void FlushAppends(bool keysMayWait);
    // Adds the keys that wait, if any, under the write lock.
    // REQUIRES: no append batch is pending.
    void FlushWaitingKeys();
    // Takes the write lock for the batch, settles it (cmShared) and begins the index change; on
    // failure the batch is given up.
    // REQUIRES: an append batch is pending.
    TDBFTableStream::TGuard LockBatch();
    // cmShared: the batch moves behind other writers' records and takes the autoincrement values
    // the file holds now.
    // REQUIRES: the caller holds the write lock.
    void SettleBatch(const TDBFTableStream::TGuard& lock);
    // Writes the batch's records and end byte, the changed descriptors and the header; on failure
    // the batch is taken back (TakeBackBatch) and the error raised.
    // REQUIRES: the caller holds the write lock; the batch is settled and its index change begun.
    void WriteBatch(const TDBFTableStream::TGuard& lock, std::int64_t first, std::int64_t count);
    // After a failed batch write: its records are cut back out, the keys that waited go in (the
    // error of that, if any, is returned) and the index change is abandoned.
    // REQUIRES: the caller holds the write lock.
    std::string TakeBackBatch(const TDBFTableStream::TGuard& lock, std::int64_t first);
    // The written batch's keys go into the index, or wait (see the invariants).
    // REQUIRES: the caller holds the write lock; the batch's records and header are written.
    void AddBatchKeys(const TDBFTableStream::TGuard& lock, std::int64_t first, std::int64_t count, bool keysMayWait);
    // Adds the keys that wait to the index.
    // takeBackFrom >= 0: when adding fails, the records from that one on (the batch being flushed)
    // are taken back out of the table.
    // endChange false: the change goes on (keys of the batch being flushed follow).
    // REQUIRES: the caller holds the write lock.
    void AddWaitingKeys(const TDBFTableStream::TGuard& lock, std::int64_t takeBackFrom = -1, bool endChange = true);
    // Cuts the table back to first records (file, end byte, header count).
    // REQUIRES: the caller holds the write lock; the records from first on are the last in the file.
    void TakeBackRecords(const TDBFTableStream::TGuard& lock, std::int64_t first);
    // Tells the index file whether this handle has the table to itself now.
    void SyncIndexStability();
    // Deletes the tags whose key expression uses the field (the file goes with the last one).
    void DropTagsUsing(const std::string& fieldName);
    void WriteDescriptor(int fieldNo);

    // No lock is held between calls, except by a run of edits inside transactions (FEditHold).
    TDBFTableStream FStream;
    // The write lock a run of edits keeps across calls, and the index mark while it lasts.
    TDBFEditHold FEditHold{FStream, FFileName, [this] { SyncIndexStability(); }};
    // I9: FMemo is open exactly when the table is open and announces a memo file that exists (in
    //     the table's read/write mode); a table whose memo file is missing or cannot be opened
    //     reads its other fields, fails clearly on memo fields and is read-only. Memo text goes
    //     through the table's code page; binary memo fields (B, G, W, and memo runs marked
    //     binary) are moved byte for byte.
    std::unique_ptr<TDBFMemoFile> FMemo;
    std::string FMemoMissing;  // the reason memo fields cannot be used, when the file is missing
    // I5: FIndex is open exactly when the table is open and its header announces a production
    //     index whose file opens (in the table's read/write mode).
    // I6: Every write keeps every tag current: appended records' keys are computed when each
    //     record is encoded and added with the batch, under the same write lock. In cmExclusive,
    //     where no other program can open the table, the keys of batches written while
    //     appending wait (up to TDBFAppendBatch::kMaxWaitingKeyBytes) and are added in one index
    //     update by the next Flush that is not a full batch's: Flush, Close, and every read,
    //     search or change of the table's index or records other than an append call Flush
    //     first, so nothing reads the index while keys wait. The index mark (TDBFIndexMark), left
    //     before the batch's records were written, stays while keys wait, so a crash in between
    //     is repaired by the next writer's rebuild. In cmShared, keys wait the same way after
    //     FlushRecords and full batches, with the write lock released in between: this handle
    //     then holds a holder slot that the mark lists (FHolderSlot), other writers add their
    //     own keys meanwhile, and readers scan while the mark is there; the first batch written
    //     TDBFAppendBatch::kMaxSharedKeyWait after the first waiting one adds them all. An edit
    //     replaces the keys that changed; a deletion flag leaves the keys; pack, restructuring
    //     and REINDEX rebuild every tag (keys of all records, deleted ones included, as they keep
    //     their keys while flagged); zap empties them; a rollback restores keys together with
    //     record bytes.
    // I7: A table whose index file is missing or damaged, or has a tag the handler cannot
    //     maintain, is read-only (ReadOnlyReason says why): it is never written without its
    //     index being kept. The exception is the process-wide option IgnoreIndexErrors: a missing
    //     or damaged index file is then left out for that open (FIndexIgnored says why): reads
    //     scan, writes go to the table only, leave the file as it is and leave the index mark,
    //     and REINDEX, CREATE INDEX and DROP INDEX refuse (they would replace or edit a file that
    //     cannot be read).
    std::unique_ptr<TDBFProductionIndex> FIndex;
    std::string FIndexMissing;  // I7: why the announced production index cannot be used
    std::string FIndexIgnored;  // I7: why the production index was left out (IgnoreIndexErrors); then FIndex is null
    // I3: Appends are encoded completely into the record buffer before any byte is written; they
    //     are collected in a batch and written together with the end byte 0x1A and then the
    //     header, so the file on disk is a consistent table whenever no write is in progress. In
    //     cmShared the batch is written under the write lock (see TDBFTableStream) behind the
    //     record count read under that lock; record numbers and autoincrement values handed out
    //     for a pending batch are provisional until Flush (another writer's records may come
    //     first). See TDBFAppendBatch (A1 to A4).
    TDBFAppendBatch FAppend;  // appended records not yet written, and index keys that wait
    // I8: Crash rule for the index (TDBFIndexMark): the mark "<table>.REINDEX" exists from before
    //     the first index write of a change (and before records whose keys the index lacks are
    //     written) until every key is in; its writer holds the write lock (or the table
    //     exclusively) all that time. A mark found under the write lock has no live writer:
    //     every tag is rebuilt before the index is used for writing (at a read-write open, or at
    //     the next write), and the mark goes only once the rebuild is complete. Read-only opens
    //     never rebuild; their searches scan while the mark is there. Pack, zap and ALTER ...
    //     ALTER leave the mark before the new table is committed and clear it after the rebuild
    //     (or zap) of the index; adding or dropping a field keeps record numbers and keys, and
    //     needs none.
    int FHolderSlot = -1;             // cmShared: the holder slot this handle holds (-1: none)
    std::vector<int> FMarkSlots;      // the mark's list, as read by BeginIndexChange under the write lock
    std::vector<std::uint8_t> FOldKeys, FNewKeys;
    std::vector<std::uint32_t> FFound;  // IndexedSearch's entries
    std::vector<TFieldRuntime> FRuntime;
    std::uint32_t FRecLen = 0;
    std::uint32_t FDataOffset = 0;
    // I2: FRecordCount is the number of whole records on disk as far as this handler knows: the
    //     header's numRecs, lowered in memory (never on disk) when the file is shorter; plus
    //     appended records still held in the append batch.
    std::int64_t FRecordCount = 0;
    std::int64_t FCurrentRecNo = -1;
    std::vector<std::uint8_t> FRecord;
    std::vector<std::uint8_t> FScratchRecord;
    std::string FScratch;
    std::vector<TDBFFieldProps> FFieldProps;                  // dBase VII properties per field
    std::vector<TDBFDBase7StandardDescriptor> FConstraints;  // as read
    std::uint64_t FPropDataOffs = 0;                          // position of the properties header
    bool FHasProductionIndex = false;
    bool FPrepared = false;
    bool FForceReadOnly = false, FForceExclusive = false;
    const TDBFEncoding* FEncoding = nullptr;

    // Read buffer: records [FReadFirst, FReadFirst + FReadCount) of the file.
    std::vector<std::uint8_t> FReadBuf;
    std::int64_t FReadFirst = 0;
    std::int64_t FReadCount = 0;

    bool FDateStamped = false;       // the header's last-update date is today's (StampUpdateDate)
    bool FHasAutoInc = false;

    bool FInTransaction = false;
    std::vector<TDBFTransactionBuffer> FDBFTransactionData;

    // WalkIndexTrees found the index file more than twice what a rebuild would leave, plus
    // kIndexSlackBytes: the read-write open rebuilds it.
    bool FIndexOversized = false;
    // WalkIndexTrees found tags that do not match the records (what is wrong, for the log): the
    // read-write open rebuilds the index.
    std::string FIndexStale;
    static constexpr std::uint64_t kIndexSlackBytes = 256 * 1024;
    // What was read in a stable stretch of the table (FStream.StablePeriod, 0: none) is current
    // while the stretch lasts.
    std::uint64_t FCountPeriod = 0;  // the stretch that read FRecordCount from the header
    std::uint64_t FReadPeriod = 0;   // the stretch that filled FReadBuf
};

}  // namespace dalvera
