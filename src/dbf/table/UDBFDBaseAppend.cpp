// The table handler's append path: records collected in the append batch (TDBFAppendBatch),
// settled and written under the write lock, their index keys added or left waiting.
#include <cassert>
#include <cstring>

#include "dbf/core/UDBFErrors.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/table/UDBFProductionIndex.h"

namespace dalvera {

using namespace dbf;

std::uint32_t TDBFDBase::DiskRecordCountForAppend() const {
    std::uint8_t n[4];
    if (FStream.ReadAt(hNumRecs, n, 4) != 4) throw EDBFError("Error reading file header: " + FFileName);
    const std::uint64_t size = FStream.Size();
    const std::uint64_t whole = size > FDataOffset ? (size - FDataOffset) / FRecLen : 0;
    if (GetLE32(n) > whole)
        throw EDBFError("Table file " + FFileName + " holds " + std::to_string(whole) + " whole records, its header counts " +
                        std::to_string(GetLE32(n)));
    return GetLE32(n);
}

void TDBFDBase::ReadDiskAutoInc(std::vector<std::uint32_t>& out) const {
    out.clear();
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        std::uint32_t v = FFields[i].autoincNext;
        const char t = FFields[i].type;
        if (t == '+' || (t == 'I' && (FFields[i].flags & kFieldAutoInc))) {
            std::uint8_t d[kDBase7FieldSize];
            if (FStream.ReadAt(FHeaderSize + i * FFieldSize, d, FFieldSize) == FFieldSize)
                v = DecodeFieldDescriptor(d, FFieldSize).autoincNext;
        }
        out.push_back(v);
    }
}

TDBFAppendBatch::TFile TDBFDBase::AppendFile() { return {FStream, FHeader, FHeaderSize, FDataOffset, FRecLen}; }

// ======================================================================== appending a record

void TDBFDBase::InsertRecord(const std::vector<TDBFValue>& values) {
    CheckWritable();
    EnsureOpen(true);
    const std::size_t userFields = FFields.size() - (FNullMaskFieldIndex >= 0 ? 1 : 0);
    if (values.size() != userFields && values.size() != FFields.size())
        throw EDBFError("InsertRecord needs " + std::to_string(FFields.size()) + " values, got " +
                        std::to_string(values.size()) + " (" + FFileName + ")");
    if (FAppend.Empty()) BeginAppendBatch();
    CheckRoomForRecord();
    // Encode the whole record first; on a field error nothing is written and the counters are
    // put back.
    if (FHasAutoInc) FAppend.SaveAutoInc(FFields);
    const bool savedDirty = FAppend.DescriptorsDirty();
    std::memset(FRecord.data(), ' ', FRecLen);
    FRecord[0] = static_cast<std::uint8_t>(kLiveFlag);
    if (FNullMaskFieldIndex >= 0) {
        const TDBFFieldInfo& nf = FFields[static_cast<std::size_t>(FNullMaskFieldIndex)];
        std::memset(FRecord.data() + nf.offset, 0, nf.length);
    }
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (FRuntime[i].codec == TDBFCodecKind::ckMemo) SetMemoReference(static_cast<int>(i), 0, 0);  // no old memo
    try {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (static_cast<int>(i) != FNullMaskFieldIndex) SetFieldValue(static_cast<int>(i), values[i], true);
        if (FIndex) {
            std::size_t at = 0;
            std::uint8_t* keys = FAppend.AddKeys(FIndex->KeysLength(), at);
            try {
                FIndex->ComputeKeys(keys);
            } catch (...) {
                FAppend.DropKeys(at);
                throw;
            }
        }
    } catch (...) {
        if (FHasAutoInc) FAppend.RestoreAutoInc(FFields);
        FAppend.SetDescriptorsDirty(savedDirty);
        throw;
    }
    const std::int64_t recNo = FAppend.First() + FAppend.Count();
    FAppend.Add(FRecord);
    FRecordCount = recNo + 1;
    FCurrentRecNo = recNo;
    if (FInTransaction) FDBFTransactionData.push_back({recNo, TDBFTransactionAction::trActionInsert, {}});
    if (FAppend.Full(FOptions.appendBatchRecords)) FlushAppends(true);
}

void TDBFDBase::CheckRoomForRecord() const {
    // The table file with this record and the end byte behind it stays below the limit.
    const std::uint64_t limit = FOptions.fileSizeLimit;
    const std::uint64_t records = static_cast<std::uint64_t>(FAppend.First() + FAppend.Count()) + 1;
    if (FDataOffset + records * FRecLen + 1 >= limit) throw EFileSizeLimit(FFileName, limit);
    // The index grows by the keys of every record not yet in it: refused while the most they can
    // take does not fit, so that a batch's keys never run into the limit after its records are
    // written.
    if (FIndex && FIndex->File().End() > 0) {
        const std::uint64_t pending = static_cast<std::uint64_t>(FAppend.Count() + FAppend.WaitingCount()) + 1;
        if (FIndex->File().End() + FIndex->GrowthBound(pending) >= FIndex->File().SizeLimit())
            throw EFileSizeLimit(FIndex->File().FileName(), FIndex->File().SizeLimit());
    }
}

void TDBFDBase::BeginAppendBatch() {
    assert(FAppend.Empty());
    // Record numbers and autoincrement values of a batch are provisional in cmShared: Flush
    // settles them under the write lock (A2). Start from what the file says now.
    if (FStream.Mode() == TDBFConnectMode::cmShared) {
        auto guard = FStream.LockForRead();
        FRecordCount = DiskRecordCountForAppend();
        if (FHasAutoInc) {
            ReadDiskAutoInc(FAppend.AutoIncBase());
            for (std::size_t i = 0; i < FFields.size(); ++i) FFields[i].autoincNext = FAppend.AutoIncBase()[i];
        }
    } else {
        DiskRecordCountForAppend();  // refuses a file cut short
    }
    if (FStream.Mode() != TDBFConnectMode::cmShared && FHasAutoInc) {
        std::vector<std::uint32_t>& base = FAppend.AutoIncBase();
        base.clear();
        for (const TDBFFieldInfo& f : FFields) base.push_back(f.autoincNext);
    }
    FAppend.Begin(FRecordCount);
}

// ======================================================================== flushing the batch

void TDBFDBase::Flush() { FlushAppends(false); }

void TDBFDBase::FlushAppends(bool keysMayWait) {
    // I3: records and end byte, then descriptors and header, then the keys (I6).
    if (FAppend.Empty()) {
        FlushWaitingKeys();
        return;
    }
    // Held until the batch, the descriptors and the header are written, and the keys are in or wait.
    const TDBFTableStream::TGuard lock = LockBatch();
    const std::int64_t first = FAppend.First(), count = FAppend.Count();
    WriteBatch(lock, first, count);
    AddBatchKeys(lock, first, count, keysMayWait);
}

void TDBFDBase::FlushWaitingKeys() {
    assert(FAppend.Empty());
    if (FAppend.WaitingCount() == 0) return;
    auto guard = FStream.LockForWrite();
    if (FStream.Mode() == TDBFConnectMode::cmShared) {
        // Another writer's rebuild may have taken the keys in meanwhile.
        try {
            BeginIndexChange();
        } catch (...) {
            AbandonIndexChange();
            throw;
        }
        if (FAppend.WaitingCount() == 0) {
            EndIndexChange();
            return;
        }
    }
    AddWaitingKeys(guard);
}

TDBFTableStream::TGuard TDBFDBase::LockBatch() {
    assert(!FAppend.Empty());
    const std::int64_t provisionalFirst = FAppend.First();
    TDBFTableStream::TGuard guard;
    try {
        guard = FStream.LockForWrite();
        if (FStream.Mode() == TDBFConnectMode::cmShared) SettleBatch(guard);
        // The batch's records reach the table before their keys reach the index.
        BeginIndexChange();
    } catch (...) {
        FAppend.Discard();
        FRecordCount = provisionalFirst;
        AbandonIndexChange();
        throw;
    }
    return guard;
}

void TDBFDBase::SettleBatch(const TDBFTableStream::TGuard& lock) {
    assert(lock.CoversWrite());
    const std::int64_t diskCount = DiskRecordCountForAppend();
    const std::int64_t provisionalFirst = FAppend.First();
    if (diskCount != provisionalFirst) {
        // Another writer appended since the batch began: the batch moves behind its records.
        const std::int64_t delta = FAppend.MoveTo(lock, diskCount);
        for (TDBFTransactionBuffer& e : FDBFTransactionData)
            if (e.action == TDBFTransactionAction::trActionInsert && e.recNo >= provisionalFirst) e.recNo += delta;
        if (FCurrentRecNo >= provisionalFirst) FCurrentRecNo += delta;
        FRecordCount = FAppend.First() + FAppend.Count();
    }
    if (!FHasAutoInc) return;
    std::vector<std::uint32_t> disk;
    ReadDiskAutoInc(disk);
    FAppend.RenumberAutoInc(lock, FFields, disk, FRecLen);
}

void TDBFDBase::WriteBatch(const TDBFTableStream::TGuard& lock, std::int64_t first, std::int64_t count) {
    assert(lock.CoversWrite());
    FAppend.BeginWrite();
    const TDBFAppendBatch::TFile file = AppendFile();
    try {
        FAppend.WriteRecords(lock, file);
        FAppend.WriteDescriptors(lock, file, FFields, FFieldSize, FDBFFormat == TDBFFormat::dfVisualFoxPro);
        StampUpdateDate(false);
        TDBFAppendBatch::WriteHeader(lock, file, static_cast<std::uint32_t>(first + count));
    } catch (...) {
        const std::string keysFailed = TakeBackBatch(lock, first);
        if (!keysFailed.empty()) {
            try {
                throw;
            } catch (const std::exception& e) {
                throw EDBFError(std::string(e.what()) + "\r\n" + keysFailed);
            }
        }
        throw;
    }
    FAppend.ClearRecords();
}

std::string TDBFDBase::TakeBackBatch(const TDBFTableStream::TGuard& lock, std::int64_t first) {
    assert(lock.CoversWrite());
    FAppend.Discard();
    // Take back the part of the batch that reached the file (still under the write lock), so
    // that readers going by the file's length rather than the header's count see no half
    // records; on a full disk this also frees the room for the end byte.
    TakeBackRecords(lock, first);
    // The records whose keys wait stay in the table: their keys go in now.
    std::string keysFailed;
    try {
        AddWaitingKeys(lock);
    } catch (const EDBFError& e) {
        keysFailed = e.what();
    }
    AbandonIndexChange();  // the mark stays a failed writer's (a no-op once the keys are in)
    return keysFailed;
}

void TDBFDBase::AddBatchKeys(const TDBFTableStream::TGuard& lock, std::int64_t first, std::int64_t count, bool keysMayWait) {
    assert(lock.CoversWrite());
    if (!FIndex) {
        FAppend.ClearKeys();
        return;
    }
    // The records are in the table: their keys follow under the same lock, or wait: in
    // cmExclusive, where no other program can see the table, and in cmShared with this handle
    // listed in the mark.
    if (FAppend.WaitingBefore(first)) {
        // Another writer's records lie in between: the waiting keys go in first, and when they
        // cannot, this batch is taken back as well, as its rows are reported not stored.
        try {
            AddWaitingKeys(lock, -1, false);
        } catch (const EDBFError& e) {
            FAppend.ClearKeys();
            TakeBackRecords(lock, first);
            throw EDBFError(std::string(e.what()) + "\r\nRecords " + std::to_string(first + 1) + " to " +
                            std::to_string(first + count) + " of " + FFileName + " are taken back");
        }
    }
    FIndex->File().SetAppending();  // the waiting keys take the memory of kept nodes
    FAppend.ParkKeys(first, count);
    if (keysMayWait && FAppend.RoomToWait()) {
        if (FStream.Mode() == TDBFConnectMode::cmExclusive) return;
        if (FStream.Mode() == TDBFConnectMode::cmShared && FAppend.WaitingYoung() && ListHolder()) return;
    }
    AddWaitingKeys(lock, first);
}

void TDBFDBase::TakeBackRecords(const TDBFTableStream::TGuard& lock, std::int64_t first) {
    assert(lock.CoversWrite());
    FRecordCount = first;
    TDBFAppendBatch::TakeBack(lock, AppendFile(), first);
}

void TDBFDBase::AddWaitingKeys(const TDBFTableStream::TGuard& lock, std::int64_t takeBackFrom, bool endChange) {
    assert(lock.CoversWrite());
    if (FAppend.WaitingCount() == 0) return;
    const std::int64_t first = FAppend.WaitingFirst(), count = FAppend.WaitingCount();
    std::vector<std::uint8_t> keys;
    FAppend.TakeWaiting(keys);
    if (!FIndex) return;  // the index file was dropped
    try {
        FIndex->AddRecords(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), keys.data());
    } catch (const EDBFError& e) {
        std::string what = e.what();
        std::int64_t written = first + count;
        if (takeBackFrom >= first) {
            // The batch being flushed was never reported as stored: its records are taken back, so
            // that its rows are not stored, as the error says, instead of in the table without keys.
            TakeBackRecords(lock, takeBackFrom);
            what += "\r\nRecords " + std::to_string(takeBackFrom + 1) + " to " + std::to_string(first + count) + " of " +
                    FFileName + " are taken back";
            written = takeBackFrom;
        }
        if (written > first)
            what += "\r\nRecords " + std::to_string(first + 1) + " to " + std::to_string(written) + " of " + FFileName +
                    " are written but not all their index keys";
        // Keys added before the failure may name records taken back: the mark stays.
        AbandonIndexChange();
        throw EDBFError(what + "; the next write rebuilds the index");
    }
    FAppend.GiveBackBuffer(keys);  // keeps the buffer for the next keys
    if (endChange) EndIndexChange();  // every key is in
}

}  // namespace dalvera
