// TDBFAppendBatch: the records a table handler (TDBFDBase) appends, collected and written
// together, and the index keys of written records that wait to be added to the index.
//
// Appends are encoded completely into the handler's record buffer before they are added here;
// the batch is written with the end byte 0x1A and then the header, so the file on disk is a
// consistent table whenever no write is in progress. The handler decides when to write and
// whether keys may wait (it owns the lock, the index and the index mark); the batch does the
// writes, each step on its own, in this order: records and end byte (WriteRecords), changed
// descriptors (WriteDescriptors), header (WriteHeader); TakeBack cuts a failed batch back out.
//
// Invariants:
// A1: The batch holds records [FFirst, FFirst + FCount) of the table, each whole, recLen bytes,
//     in FBuf (FBuf.size() == FCount * recLen between calls), and FKeys their index keys, one
//     block per record (empty when the table has no index). Empty batch: FCount == 0.
// A2: In cmShared FFirst and the autoincrement values of the batch are provisional until the
//     batch is settled under the write lock (MoveTo, RenumberAutoInc): another writer's records
//     may come first. FAutoIncBase holds the values the batch started from, so that a change by
//     another writer shows.
// A3: FDescriptorsDirty: an autoincrement value was handed out, and the descriptors holding the
//     next values are written with the batch.
// A4: Waiting keys: records [FWaitingFirst, FWaitingFirst + FWaitingCount) are in the table and
//     counted by its header, but their keys, FWaitingKeys (one block per record), are not yet in
//     the index; the index mark stays meanwhile (see TDBFIndexMark). FWaitingSince: when the
//     first of them was written.
#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/core/UDBFLayout.h"
#include "dbf/io/UDBFTableStream.h"

namespace dalvera {

class TDBFAppendBatch {
public:
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;  // a batch never holds more, whatever the record size
    static constexpr std::size_t kMaxWaitingKeyBytes = 8 * 1024 * 1024;  // index keys of written records held back
    // In cmShared other programs read the table while keys wait (searches scan meanwhile): the
    // first batch written this long after the first waiting one adds them all, so the index lags
    // about this long behind a steady stream of appends.
    static constexpr std::chrono::milliseconds kMaxSharedKeyWait{1000};

    // The table file as the batch writes it: the handler's stream, header image and layout.
    struct TFile {
        TDBFTableStream& stream;
        std::uint8_t* header;  // the handler's header image, headerSize bytes
        std::size_t headerSize;
        std::uint64_t dataOffset;
        std::uint32_t recLen;
    };

    // ---- the batch (A1)
    bool Empty() const { return FCount == 0; }
    std::int64_t First() const { return FFirst; }
    std::int64_t Count() const { return FCount; }
    // REQUIRES: the batch is empty.
    void Begin(std::int64_t first) {
        assert(FCount == 0);
        FFirst = first;
        FBuf.clear();
    }
    // Adds the encoded record (and the keys put in by AddKeys). The hot path: no allocation once
    // the buffer has grown to a batch.
    void Add(const std::vector<std::uint8_t>& record) {
        FBuf.insert(FBuf.end(), record.begin(), record.end());
        ++FCount;
    }
    // A full batch is written at once.
    bool Full(std::uint32_t maxRecords) const {
        return FCount >= static_cast<std::int64_t>(std::max<std::uint32_t>(1, maxRecords)) || FBuf.size() >= kMaxBytes;
    }
    bool Holds(std::int64_t recNo) const { return FCount > 0 && recNo >= FFirst; }
    // REQUIRES: Holds(recNo).
    const std::uint8_t* Record(std::int64_t recNo, std::uint32_t recLen) const {
        assert(Holds(recNo));
        return FBuf.data() + static_cast<std::size_t>(recNo - FFirst) * recLen;
    }
    // Room for the next record's keys (length bytes) at the end of the batch's keys; keysAt is
    // where they start, for DropKeys when computing them fails.
    std::uint8_t* AddKeys(std::size_t length, std::size_t& keysAt) {
        keysAt = FKeys.size();
        FKeys.resize(keysAt + length);
        return FKeys.data() + keysAt;
    }
    void DropKeys(std::size_t keysAt) { FKeys.resize(keysAt); }
    // The flush has the batch: from here it counts as written (Empty), its records and keys stay
    // for the writes until ClearRecords and ParkKeys (or ClearKeys, or Discard).
    void BeginWrite() { FCount = 0; }
    void ClearRecords() { FBuf.clear(); }
    void ClearKeys() { FKeys.clear(); }
    // Forgets the records and keys of the batch (written, or given up).
    void Discard() {
        FBuf.clear();
        FKeys.clear();
        FCount = 0;
    }

    // ---- autoincrement values (A2, A3)
    std::vector<std::uint32_t>& AutoIncBase() { return FAutoIncBase; }
    // The fields' next values before a record is encoded, put back when encoding it fails.
    void SaveAutoInc(const std::vector<TDBFFieldInfo>& fields) {
        FSavedAutoInc.clear();
        for (const TDBFFieldInfo& f : fields) FSavedAutoInc.push_back(f.autoincNext);
    }
    void RestoreAutoInc(std::vector<TDBFFieldInfo>& fields) const {
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i].autoincNext = FSavedAutoInc[i];
    }
    bool DescriptorsDirty() const { return FDescriptorsDirty; }
    void SetDescriptorsDirty(bool dirty) { FDescriptorsDirty = dirty; }

    // ---- settling under the write lock (A2)
    // The batch moves behind the records the file holds (diskCount, another writer's appends
    // since the batch began); returns how far it moved.
    // REQUIRES: the caller holds the write lock.
    std::int64_t MoveTo(const TDBFTableStream::TGuard& lock, std::int64_t diskCount);
    // Where another writer took the autoincrement values the batch counted on (disk, the
    // descriptors' values now, differs from AutoIncBase), the batch's records are numbered from
    // the file's value and the field's next value follows them.
    // REQUIRES: the caller holds the write lock.
    void RenumberAutoInc(const TDBFTableStream::TGuard& lock, std::vector<TDBFFieldInfo>& fields,
                         const std::vector<std::uint32_t>& disk, std::uint32_t recLen);

    // ---- the writes of a flush, in this order
    // The batch's records and the end byte behind them.
    // REQUIRES: the caller holds the write lock; the batch is settled (A2).
    void WriteRecords(const TDBFTableStream::TGuard& lock, const TFile& file);
    // The field descriptors, when autoincrement values were handed out (A3).
    // REQUIRES: the caller holds the write lock.
    void WriteDescriptors(const TDBFTableStream::TGuard& lock, const TFile& file, const std::vector<TDBFFieldInfo>& fields,
                          std::size_t fieldSize, bool visualFoxPro);
    // The header counting numRecs records.
    // REQUIRES: the caller holds the write lock.
    static void WriteHeader(const TDBFTableStream::TGuard& lock, const TFile& file, std::uint32_t numRecs);
    // Best effort: cuts the table back to its first records (file, end byte, header count); the
    // records from first on are the last in the file. The header is written again with the count
    // before them (a failed batch may have failed on the header write itself).
    // REQUIRES: the caller holds the write lock.
    static void TakeBack(const TDBFTableStream::TGuard& lock, const TFile& file, std::int64_t first);

    // ---- waiting keys (A4)
    std::int64_t WaitingFirst() const { return FWaitingFirst; }
    std::int64_t WaitingCount() const { return FWaitingCount; }
    // Keys wait for records that do not end where the batch at first begins (another writer's
    // records lie in between).
    bool WaitingBefore(std::int64_t first) const { return FWaitingCount > 0 && FWaitingFirst + FWaitingCount != first; }
    // The keys of the batch just written (records [first, first + count)) join the waiting ones.
    // REQUIRES: !WaitingBefore(first).
    void ParkKeys(std::int64_t first, std::int64_t count);
    // More keys may wait: below kMaxWaitingKeyBytes and, with young true, the first of them
    // written less than kMaxSharedKeyWait ago.
    bool RoomToWait() const { return FWaitingKeys.size() < kMaxWaitingKeyBytes; }
    bool WaitingYoung() const { return std::chrono::steady_clock::now() - FWaitingSince < kMaxSharedKeyWait; }
    // Hands the waiting keys over (into keys, swapped) for adding to the index; none wait then.
    void TakeWaiting(std::vector<std::uint8_t>& keys) {
        keys.swap(FWaitingKeys);
        FWaitingCount = 0;
    }
    // The buffer of keys handed over and added comes back for the next keys.
    void GiveBackBuffer(std::vector<std::uint8_t>& keys) {
        keys.clear();
        FWaitingKeys.swap(keys);
    }
    // The keys that wait are in the index already (a rebuild took them in), or are given up.
    void DropWaiting() {
        FWaitingKeys.clear();
        FWaitingCount = 0;
    }

private:
    // A1
    std::vector<std::uint8_t> FBuf;
    std::int64_t FFirst = 0;
    std::int64_t FCount = 0;
    std::vector<std::uint8_t> FKeys;
    // A2, A3
    std::vector<std::uint32_t> FAutoIncBase;
    std::vector<std::uint32_t> FSavedAutoInc;
    bool FDescriptorsDirty = false;
    // A4
    std::vector<std::uint8_t> FWaitingKeys;
    std::int64_t FWaitingFirst = 0;
    std::int64_t FWaitingCount = 0;
    std::chrono::steady_clock::time_point FWaitingSince;
};

}  // namespace dalvera
