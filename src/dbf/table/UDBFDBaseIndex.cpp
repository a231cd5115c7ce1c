// The table handler's production-index operations: opening and creating the index file, tags
// added and dropped, rebuilding, and the indexed search.
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "dbf/core/UDBFCompanion.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/table/UDBFIndexFactory.h"
#include "dbf/table/UDBFProductionIndex.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;

namespace {

TIndexFileType IndexTypeForExt(const std::string& ext) {
    if (SameText(ext, ".MDX")) return TIndexFileType::itMDX;
    if (SameText(ext, ".CDX")) return TIndexFileType::itCDX;
    return TIndexFileType::itNDX;
}

constexpr std::size_t kRebuildReadBytes = 256 * 1024;  // records read at once by a rebuild

// Code pages where a byte below 0x80 can be part of a multi-byte character.
bool IsMultiByteCodePage(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string TrimRight(const std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

// One tag's part of the warning about an index that does not match its table.
std::string StaleTagText(const TDBFIndexTagInfo& tag, const TDBFTagWalk& walk, std::int64_t records) {
    std::string text = "tag " + tag.name + " holds " + std::to_string(walk.entries) + " entries";
    if (records >= 0) text += " for " + std::to_string(records) + " records";
    if (walk.outOfOrder > 0) text += ", " + std::to_string(walk.outOfOrder) + " keys out of order";
    if (walk.strayRecNos > 0)
        text += ", " + std::to_string(walk.strayRecNos) + " record numbers outside the table or repeated";
    if (walk.equalKeys > 0) text += ", " + std::to_string(walk.equalKeys) + " keys repeated in a unique tag";
    return text;
}

bool IsIsoDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

}  // namespace

std::unique_ptr<TDBFIndexFile> TDBFDBase::GetIndexClass(const std::string& path) const {
    return NewIndexFile(IndexTypeForExt(GetIndexExt()), path);
}

TDBFIndexFile* TDBFDBase::IndexFile() const { return FIndex ? &FIndex->File() : nullptr; }

TDBFIndexFileParams TDBFDBase::IndexParams() const {
    TDBFIndexFileParams p;
    p.tableName = ChangeFileExt(ExtractFileName(FFileName), "");
    p.langDrv = FHeader[hLangDrv];
    p.format = FDBFFormat;
    return p;
}

std::string TDBFDBase::NewIndexPath() const { return NewCompanionPath(GetIndexExt()); }

void TDBFDBase::OpenProductionIndex() {
    // I5, I7: open when announced and usable; else why not, and the table is read-only.
    FIndex.reset();
    FIndexMissing.clear();
    FIndexIgnored.clear();
    if (!FHasProductionIndex || GetIndexExt().empty()) return;
    const std::string path = FindCompanionFile(FFileName, GetIndexExt());
    std::string why;
    if (path.empty()) {
        why = "Production index " + ChangeFileExt(FFileName, GetIndexExt()) + " of table " + FFileName + " is missing";
    } else {
        try {
            std::unique_ptr<TDBFIndexFile> file = GetIndexClass(path);
            file->Open(FStream.ReadWrite(), IndexParams());
            file->SetSizeLimit(FOptions.fileSizeLimit);
            FIndex = std::make_unique<TDBFProductionIndex>(*this, std::move(file));
            SyncIndexStability();
            if (FStream.ReadWrite()) WalkIndexTrees();
            return;
        } catch (const EDBFError& e) {
            FIndex.reset();
            why = "Production index " + path + " cannot be used (" + e.what() + ")";
        }
    }
    // Reading the table still works; writing it would leave the index behind, unless the process
    // asked to ignore index errors.
    (IgnoreIndexErrors() ? FIndexIgnored : FIndexMissing) = why;
}

void TDBFDBase::SyncIndexStability() {
    if (FIndex) FIndex->File().SetStable(FStream.StablePeriod() != 0);
}

void TDBFDBase::WalkIndexTrees() {
    // Damage a write would not pass through (a link back up the tree, a node past the end of a
    // file cut short) is found before anything is written: every tag is walked once. Under the
    // read lock no writer is in the middle of an update; a mark then left by a dead one means the
    // trees are rebuilt from their tag headers anyway (RecoverIndexUpdate), so they are not walked.
    FIndexOversized = false;
    FIndexStale.clear();
    auto guard = FStream.LockForRead();
    if (TDBFIndexMark::Present(FFileName)) return;
    TDBFIndexFile& file = FIndex->File();
    // The walk also checks each tag against the records, as far as that is cheap: keys in order,
    // every record number once. A tag with a FOR filter holds only some records, and a table
    // whose index cannot be maintained is not written, so neither is checked. A table file cut
    // short is refused by its first write, whatever its index holds.
    const bool check = FIndex->WriteRefusal().empty();
    const std::int64_t records = check ? DiskRecordCountIfWhole() : -1;
    std::vector<std::uint64_t> entries(static_cast<std::size_t>(file.TagCount()), 0);
    for (int tag = 0; tag < file.TagCount(); ++tag) {
        const TDBFIndexTagInfo& info = file.Tag(tag);
        const TDBFTagWalk walk = FIndex->WalkTag(tag, info.filter.empty() ? records : -1);
        entries[static_cast<std::size_t>(tag)] = walk.entries;
        if (check && !walk.Matches(info.filter.empty() ? records : -1, info.unique))
            FIndexStale += (FIndexStale.empty() ? "" : "; ") + StaleTagText(info, walk, records);
    }
    if (!FIndexStale.empty())
        FIndexStale = "Production index " + file.FileName() + " does not match table " + FFileName + ": " + FIndexStale;
    // A file grown well past what a rebuild would leave (nodes emptied by moved keys) is
    // rebuilt by this run before it writes (RecoverIndexUpdate).
    const std::uint64_t rebuilt = file.RebuiltSize(entries);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file.FileName(), ec);
    FIndexOversized = rebuilt > 0 && !ec && size > 2 * rebuilt + kIndexSlackBytes;
}

void TDBFDBase::RecoverIndexUpdate() {
    const bool oversized = FIndexOversized;
    std::string stale;
    stale.swap(FIndexStale);
    FIndexOversized = false;
    if (!FIndex || !FStream.ReadWrite() || !FIndex->WriteRefusal().empty()) return;
    if (!oversized && stale.empty() && !TDBFIndexMark::Present(FFileName)) return;
    auto guard = FStream.LockForWrite();
    if (TDBFIndexMark::Present(FFileName)) {
        // Waits for a writer that is in the middle of its update; a mark still there once the
        // write lock is ours has no live writer, unless it lists live writers whose keys wait.
        if (!DeadWriterMark(TDBFIndexMark::Read(FFileName))) return;
        RebuildIndexLocked();
        TDBFIndexMark::Clear(FFileName);
        return;
    }
    // A tag that does not match the records, or a file grown far past what its entries need, is
    // rebuilt (which cuts the file back), keeping the current record (this open may be the first
    // write of a handle that has one).
    RebuildUnderMark(guard);
    if (!stale.empty()) TLog::GetLogger("cmdline").Warn(stale + "; every tag was rebuilt from the records");
}

bool TDBFDBase::DeadWriterMark(const TDBFIndexMark::TState& mark) const {
    if (!mark.present) return false;
    if (FStream.Mode() != TDBFConnectMode::cmShared) return true;
    if (!mark.readable || mark.slots.empty()) return true;  // a plain mark's writer held the write lock
    for (const int slot : mark.slots)
        if (slot != FHolderSlot && !FStream.HolderSlotHeldElsewhere(slot)) return true;
    return false;
}

void TDBFDBase::BeginIndexChange(bool rebuildStale) {
    // I8: the mark is there before the first index write of the change.
    if (!FIndex) {
        // The index was left out (IgnoreIndexErrors): it misses this change for good. The mark
        // stays, so that an open that can use the index again rebuilds it before trusting it,
        // whatever live writers it lists.
        if (!FIndexIgnored.empty() && !TDBFIndexMark::Set(FFileName) && FStream.Mode() == TDBFConnectMode::cmShared)
            TDBFIndexMark::Condemn(FFileName);
        return;
    }
    if (FStream.Mode() != TDBFConnectMode::cmShared) {
        // Keys that wait (cmExclusive) are covered by the mark this handle left when their
        // records were written; it is cleared once they are in.
        if (FAppend.WaitingCount() > 0) return;
        if (TDBFIndexMark::Set(FFileName) || !rebuildStale) return;
        // A writer died or failed in the middle of an update: the index is rebuilt from the
        // records on disk before this change goes on top of it.
        RebuildIndexLocked();
        return;
    }
    if (FEditHold.MarkKept()) {
        // The plain mark of this handle's last change is still there, and nobody else has
        // written since (the hold): it covers this change as it is.
        FEditHold.ForgetKeptMark();
        FMarkSlots.clear();
        return;
    }
    const TDBFIndexMark::TState mark = TDBFIndexMark::Read(FFileName);
    FMarkSlots = mark.slots;
    // This handle's waiting keys are listed under its slot, unless another writer's rebuild has
    // taken them in since.
    if (FHolderSlot >= 0 && !mark.Lists(FHolderSlot)) DropWaitingKeys();
    if (!mark.present) {
        TDBFIndexMark::Set(FFileName);  // plain: this change's, for as long as it holds the write lock
        FMarkSlots.clear();
        return;
    }
    if (DeadWriterMark(mark)) {
        if (rebuildStale) RebuildIndexLocked();  // takes in every waiting key, this handle's too
        TDBFIndexMark::WriteSlots(FFileName, {});  // plain again: the writers it listed see their keys taken in
        FMarkSlots.clear();
        return;
    }
    // Live writers' keys wait: this change is listed as well, so that its death shows.
    if (!ListHolder()) throw EDBFError("Table " + FFileName + ": no free holder slot for the index mark");
}

void TDBFDBase::EndIndexChange() {
    if (!FIndex) return;
    if (FStream.Mode() != TDBFConnectMode::cmShared) {
        TDBFIndexMark::Clear(FFileName);
        return;
    }
    // Every key of this handle is in: its line goes, and the mark with the last line.
    std::vector<int> rest = FMarkSlots;
    rest.erase(std::remove(rest.begin(), rest.end(), FHolderSlot), rest.end());
    ReleaseHolder();
    if (rest.empty() && FStream.Holding()) {
        // Nobody else reads or writes the table until the hold ends: the plain mark stays until
        // then (TDBFEditHold::Release), instead of being made and removed for every change.
        if (!FMarkSlots.empty()) TDBFIndexMark::WriteSlots(FFileName, {});  // it listed this handle
        FEditHold.KeepMark();
    } else if (rest.empty()) {
        TDBFIndexMark::Clear(FFileName);
    } else if (rest.size() != FMarkSlots.size()) {
        TDBFIndexMark::WriteSlots(FFileName, rest);
    }
    FMarkSlots.swap(rest);
}

void TDBFDBase::AbandonIndexChange() {
    if (FStream.Mode() != TDBFConnectMode::cmShared) return;
    FAppend.DropWaiting();
    ReleaseHolder();
}

bool TDBFDBase::ListHolder() {
    if (FStream.Mode() != TDBFConnectMode::cmShared) return false;
    const bool hadSlot = FHolderSlot >= 0;
    try {
        if (!hadSlot) {
            // Slots the mark lists stay out of reach: one whose writer died keeps showing it.
            FHolderSlot = FStream.AcquireHolderSlot(FMarkSlots);
            if (FHolderSlot < 0) return false;
        }
        if (std::find(FMarkSlots.begin(), FMarkSlots.end(), FHolderSlot) == FMarkSlots.end()) {
            std::vector<int> slots = FMarkSlots;
            slots.push_back(FHolderSlot);
            TDBFIndexMark::WriteSlots(FFileName, slots);
            FMarkSlots.swap(slots);
        }
        return true;
    } catch (const EDBFError&) {
        if (!hadSlot) ReleaseHolder();
        return false;
    }
}

void TDBFDBase::ReleaseHolder() {
    if (FHolderSlot < 0) return;
    FStream.ReleaseHolderSlot(FHolderSlot);
    FHolderSlot = -1;
}

void TDBFDBase::DropWaitingKeys() {
    FAppend.DropWaiting();
    ReleaseHolder();
}

void TDBFDBase::RebuildIndexLocked() {
    const std::int64_t count = DiskRecordCountForAppend();
    std::vector<std::uint8_t> saved = FRecord;  // the record being written, if any
    std::vector<std::uint8_t> keys(FIndex->KeysLength());
    std::vector<std::uint8_t> block;
    const std::int64_t per = std::max<std::int64_t>(1, static_cast<std::int64_t>(kRebuildReadBytes / FRecLen));
    FIndex->BeginRebuild();
    try {
        for (std::int64_t at = 0; at < count; at += per) {
            const std::int64_t n = std::min(per, count - at);
            block.resize(static_cast<std::size_t>(n) * FRecLen);
            const std::size_t got = FStream.ReadAt(FDataOffset + static_cast<std::uint64_t>(at) * FRecLen, block.data(), block.size());
            if (got < block.size())
                throw EDBFError("Read " + std::to_string(got) + " bytes instead of " + std::to_string(block.size()) + " (" +
                                FFileName + ")");
            for (std::int64_t k = 0; k < n; ++k) {
                std::memcpy(FRecord.data(), block.data() + static_cast<std::size_t>(k) * FRecLen, FRecLen);
                FIndex->ComputeKeys(keys.data());
                FIndex->RebuildAdd(static_cast<std::uint32_t>(at + k + 1), keys.data());
            }
        }
        FIndex->FinishRebuild();
    } catch (...) {
        FRecord.swap(saved);
        throw;
    }
    FRecord.swap(saved);
    DropWaitingKeys();  // their records were counted: their keys are in
}

void TDBFDBase::RebuildUnderMark([[maybe_unused]] const TDBFTableStream::TGuard& lock) {
    assert(lock.CoversWrite());
    // Deleted records keep their keys (a deletion flag never touches the index), so they are
    // indexed too: the rebuilt tree is the one the changes would have left. The mark stays until
    // the rebuild is complete, so that one cut short is done again.
    FEditHold.ForgetKeptMark();
    TDBFIndexMark::Set(FFileName);
    RebuildIndexLocked();
    FIndex->File().Sync();
    TDBFIndexMark::Clear(FFileName);
}

void TDBFDBase::RebuildForMissingKey([[maybe_unused]] const TDBFTableStream::TGuard& lock) {
    assert(lock.CoversWrite());
    RebuildIndexLocked();
    if (FStream.Mode() != TDBFConnectMode::cmShared) return;  // the change's own mark stays until its end
    TDBFIndexMark::WriteSlots(FFileName, {});  // plain: the writers it listed see their keys taken in
    FMarkSlots.clear();
}

TDBFIndexTagInfo TDBFDBase::TagFor(TDBFIndexFile& file, const std::vector<TDBFFieldInfo>& fields,
                                   const TDBFIndexDef& def) const {
    if (def.fieldNos.size() != 1 || def.fieldNos[0] < 0 || static_cast<std::size_t>(def.fieldNos[0]) >= fields.size())
        throw EDBFError("Index " + def.name + " of " + FFileName + ": only a key of exactly one field can be indexed");
    const TDBFFieldInfo& f = fields[static_cast<std::size_t>(def.fieldNos[0])];
    if (f.type == '0') throw EDBFError("Field " + f.name + " not found");
    TDBFIndexTagInfo tag;
    tag.name = UpperCase(def.name);
    tag.expression = UpperCase(f.name);
    tag.keyType = file.KeyTypeForField(f.type);
    tag.nullable = FDBFFormat == TDBFFormat::dfVisualFoxPro && (f.flags & kFieldNullable) != 0;
    // A nullable key's marker byte is the file's to add.
    tag.keyLength = file.KeyLengthFor(tag.keyType, f.length);
    tag.descending = !def.descending.empty() && def.descending[0];
    tag.unique = def.kind == TDBFConstraintKind::ckUnique;
    return tag;
}

void TDBFDBase::CreateIndexFile(const std::vector<TDBFFieldInfo>& fields, const std::vector<TDBFIndexDef>& defs) {
    const std::string path = NewIndexPath();
    std::unique_ptr<TDBFIndexFile> file = GetIndexClass(path);
    // The file's kind (MDX version) decides which fields it can index: made first, and taken
    // away again when a tag cannot be made.
    file->Create(IndexParams());
    try {
        for (const TDBFIndexDef& def : defs) file->AddTag(TagFor(*file, fields, def));
        file->Sync();
        file->Close();
    } catch (...) {
        file->Close();
        ::unlink(path.c_str());  // best effort: the error that got here is the one to report
        throw;
    }
}

void TDBFDBase::RebuildIndex() {
    if (!FIndex) return;
    Flush();
    auto guard = FStream.LockForWrite();
    RebuildUnderMark(guard);
    FReadCount = 0;
    FCurrentRecNo = -1;
}

void TDBFDBase::ReindexTable() {
    EnsureOpen(true, false);
    if (!FIndexMissing.empty()) throw EDBFError(FIndexMissing);
    if (!FIndexIgnored.empty()) throw EDBFError(FIndexIgnored);
    if (!FIndex) return;
    if (!FIndex->WriteRefusal().empty()) throw EDBFError(FIndex->WriteRefusal());
    RequireExclusiveUse("REINDEX");
    RebuildIndex();
}

void TDBFDBase::AlterTableCreateIndex(const TDBFMembers& members) {
    if (GetIndexExt().empty()) throw EDBFError("CREAETE INDEX is not supported");
    EnsureOpen(true);
    RequireExclusiveUse("CREATE INDEX");
    std::vector<TDBFIndexDef> defs;
    for (const TDBFIndexDef& def : members.indexes) {
        if (def.notProduction) continue;
        for (const int f : def.fieldNos)
            if (f < 0 || f >= GetFieldCount() || IsSystemField(f))
                throw EDBFError("Field " + std::to_string(f) + " not found");
        defs.push_back(def);
    }
    if (defs.empty()) return;
    // A file left out by IgnoreIndexErrors holds tags of its own: it is never replaced here.
    if (!FIndexIgnored.empty()) throw EDBFError(FIndexIgnored);
    // New tags are empty until the rebuild below fills them: the mark covers them from the moment
    // the table announces them.
    FEditHold.ForgetKeptMark();
    if (!FIndex) {
        CreateIndexFile(FFields, defs);
        TDBFIndexMark::Set(FFileName);
        FHeader[hFlags] |= kFlagProductionIndex;
        FHasProductionIndex = true;
        StampUpdateDate(false);
        FStream.WriteAt(0, FHeader, FHeaderSize);
    } else {
        std::vector<TDBFIndexTagInfo> tags;
        for (const TDBFIndexDef& def : defs) tags.push_back(TagFor(FIndex->File(), FFields, def));
        TDBFIndexMark::Set(FFileName);
        for (const TDBFIndexTagInfo& tag : tags) FIndex->File().AddTag(tag);
    }
    // The fields get their index mark (dBase IV and later), written in place.
    for (const TDBFIndexDef& def : defs)
        for (const int f : def.fieldNos) {
            TDBFFieldInfo& field = FFields[static_cast<std::size_t>(f)];
            const bool was = field.mdxFlag;
            SetIndexFieldFlag(field, def);
            if (field.mdxFlag != was) WriteDescriptor(f);
        }
    OpenProductionIndex();
    if (!FIndexMissing.empty()) throw EDBFError(FIndexMissing);
    RebuildIndex();
}

void TDBFDBase::AlterTableDropIndex(const TDBFMembers& members) {
    EnsureOpen(true, false);
    if (!FIndexMissing.empty()) throw EDBFError(FIndexMissing);
    if (!FIndexIgnored.empty()) throw EDBFError(FIndexIgnored);
    for (const TDBFIndexDef& def : members.indexes)
        if (!FIndex || FIndex->File().FindTag(def.name) < 0) throw EDBFError("Index " + def.name + " not found");
    RequireExclusiveUse("DROP INDEX");
    for (const TDBFIndexDef& def : members.indexes) FIndex->File().DeleteTag(def.name);
    if (FIndex->File().TagCount() == 0) {
        DropIndexFile();
    } else {
        FIndex->File().Sync();
        FIndex->LoadTags();
    }
    // A field keeps its index mark only while a tag's key is that field.
    for (int f = 0; f < GetFieldCount(); ++f) {
        TDBFFieldInfo& field = FFields[static_cast<std::size_t>(f)];
        if (!field.mdxFlag) continue;
        bool used = false;
        for (int t = 0; FIndex && t < FIndex->File().TagCount(); ++t)
            used = used || SameText(FIndex->File().Tag(t).expression, field.name);
        if (!used) {
            field.mdxFlag = false;
            WriteDescriptor(f);
        }
    }
}

void TDBFDBase::DropTagsUsing(const std::string& fieldName) {
    if (!FIndex) return;
    TDBFIndexFile& file = FIndex->File();
    std::vector<std::string> names;
    for (int t = 0; t < file.TagCount(); ++t) {
        TDBFExpressionCalculator calc;
        try {
            calc.Parse(file.Tag(t).expression);
        } catch (const EDBFError&) {
            continue;
        }
        for (const std::string& used : calc.Fields())
            if (SameText(used, fieldName)) {
                names.push_back(file.Tag(t).name);
                break;
            }
    }
    if (names.empty()) return;
    for (const std::string& name : names) file.DeleteTag(name);
    if (file.TagCount() == 0) {
        DropIndexFile();
    } else {
        file.Sync();
        FIndex->LoadTags();
    }
}

bool TDBFDBase::IndexedSearch(int fieldNo, TDBFSearchOp op, const TDBFValue& value, std::vector<std::int64_t>& recNos) {
    if (!FIndex || fieldNo < 0 || fieldNo >= GetFieldCount() || !value.Present()) return false;
    const int tagNo = FIndex->SearchTag(fieldNo);
    if (tagNo < 0) return false;
    Flush();
    const TDBFCodecKind codec = FRuntime[static_cast<std::size_t>(fieldNo)].codec;
    const bool isText = codec == TDBFCodecKind::ckChar;
    const bool isInteger = codec == TDBFCodecKind::ckDB7Integer || codec == TDBFCodecKind::ckDB7AutoInc ||
                           codec == TDBFCodecKind::ckVfpInteger;
    const bool isFloat = codec == TDBFCodecKind::ckNumeric || codec == TDBFCodecKind::ckDB7Double ||
                         codec == TDBFCodecKind::ckVfpDouble || codec == TDBFCodecKind::ckVfpCurrency;
    const bool isDate = codec == TDBFCodecKind::ckDate || codec == TDBFCodecKind::ckDB7Timestamp;
    if (!isText && !isInteger && !isFloat && !isDate) return false;
    const bool range = op != TDBFSearchOp::soEqual;
    double number = 0;
    if (isText) {
        if (value.kind != TDBFValueKind::vkText) return false;
        // Keys order by the code page's bytes, the query by the characters: the two agree on
        // which side of an ASCII value any text falls, in a single-byte code page.
        if (range && (!IsAscii(value.s) || IsMultiByteCodePage(CodePage()))) return false;
    } else if (isInteger || isFloat) {
        if (value.kind == TDBFValueKind::vkInteger) number = static_cast<double>(value.i);
        else if (value.kind == TDBFValueKind::vkFloat) number = value.f;
        else return false;
        if (!std::isfinite(number) || (isInteger && number != std::floor(number))) return false;
    } else if (value.kind != TDBFValueKind::vkText || !IsIsoDate(value.s.substr(0, 10)) ||
               (codec == TDBFCodecKind::ckDate && value.s.size() != 10)) {
        return false;
    }

    // The value is encoded into the field of a scratch record, as a record would hold it, and
    // the key made from that; a value the field cannot hold exactly is left to a scan.
    const std::size_t keyLen = FIndex->File().Tag(tagNo).keyLength;
    FScratchRecord = FRecord;
    struct TRestore {
        std::vector<std::uint8_t>& record;
        std::vector<std::uint8_t>& saved;
        ~TRestore() { record.swap(saved); }
    } restore{FRecord, FScratchRecord};
    FRecord = FScratchRecord;
    if (FNullMaskFieldIndex >= 0) {
        const TDBFFieldInfo& nf = FFields[static_cast<std::size_t>(FNullMaskFieldIndex)];
        std::memset(FRecord.data() + nf.offset, 0, nf.length);
    }
    TDBFValue back;
    const auto keyOf = [&](const TDBFValue& v, std::string& key) -> bool {
        try {
            SetFieldValue(fieldNo, v, false);
            GetFieldValue(fieldNo, back);
            key.resize(keyLen);
            FIndex->ComputeKey(tagNo, reinterpret_cast<std::uint8_t*>(key.data()));
        } catch (const EDBFError&) {
            return false;
        }
        return true;
    };
    std::string key, low, high;
    if (!keyOf(value, key)) return false;
    bool exact = true;
    if (isText) {
        if (back.s != TrimRight(value.s)) return false;
    } else if (isDate) {
        if (GetFieldAsString(fieldNo) != value.s) return false;
    } else {
        const double got = back.kind == TDBFValueKind::vkInteger ? static_cast<double>(back.i) : back.f;
        if (back.kind != TDBFValueKind::vkInteger && back.kind != TDBFValueKind::vkFloat) return false;
        if (isInteger) {
            if (got != number) return false;
        } else {
            // Numbers match within a relative tolerance: the bounds are widened by twice that,
            // and taken inclusively.
            const double tol = 2 * std::max(1e-12, 1e-12 * std::fabs(number));
            if (std::fabs(got - number) > tol) return false;
            exact = false;
            // A whole number in a numeric field without decimals: both widened bounds round to
            // the number itself, so their keys are its key.
            if (codec == TDBFCodecKind::ckNumeric && GetFieldNumDecimal(fieldNo) == 0 && got == number &&
                std::fabs(number) < 1e15 && number == std::floor(number)) {
                low = high = key;
            } else {
                if (!keyOf(TDBFValue::Float(number - tol), low)) return false;
                const double lowGot = back.kind == TDBFValueKind::vkInteger ? static_cast<double>(back.i) : back.f;
                if (!keyOf(TDBFValue::Float(number + tol), high)) return false;
                const double highGot = back.kind == TDBFValueKind::vkInteger ? static_cast<double>(back.i) : back.f;
                // A field too short to show the widened bound rounds it back to the value itself.
                if (lowGot > got || highGot < got) return false;
            }
        }
    }
    if (exact) low = high = key;
    const auto* lowKey = reinterpret_cast<const std::uint8_t*>(low.data());
    const auto* highKey = reinterpret_cast<const std::uint8_t*>(high.data());

    std::vector<std::uint32_t>& found = FFound;  // reused from call to call
    found.clear();
    auto guard = FStream.LockForRead();  // another writer's index update is seen whole
    // An update that a writer left unfinished (the mark is still there, no writer holds the
    // lock): the index is not trusted until a writer rebuilds it, the table is scanned instead.
    if (FEditHold.MarkPresent()) return false;
    TDBFKeyRange below, above;
    below.high = highKey;
    below.highInclusive = !exact || op == TDBFSearchOp::soLessEqual;
    above.low = lowKey;
    above.lowInclusive = !exact || op == TDBFSearchOp::soGreaterEqual;
    switch (op) {
        case TDBFSearchOp::soEqual: {
            TDBFKeyRange r;
            r.low = lowKey;
            r.high = highKey;
            FIndex->ScanRange(tagNo, r, found);
            break;
        }
        case TDBFSearchOp::soGreater:
        case TDBFSearchOp::soGreaterEqual: FIndex->ScanRange(tagNo, above, found); break;
        case TDBFSearchOp::soLess:
        case TDBFSearchOp::soLessEqual: FIndex->ScanRange(tagNo, below, found); break;
        case TDBFSearchOp::soNotEqual:
            FIndex->ScanRange(tagNo, below, found);
            FIndex->ScanRange(tagNo, above, found);
            break;
        default: throw EDBFError("Unknown operation " + std::to_string(static_cast<int>(op)));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    recNos.clear();
    recNos.reserve(found.size());
    for (const std::uint32_t r : found)
        if (r >= 1 && static_cast<std::int64_t>(r) <= FRecordCount) recNos.push_back(static_cast<std::int64_t>(r) - 1);
    return true;
}

}  // namespace dalvera
