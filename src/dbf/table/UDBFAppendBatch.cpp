/*
 * Carries out the write-lock steps of an append batch: moving it behind other writers' records,
 * renumbering its autoincrement values, writing records, descriptors and header, cutting a failed
 * batch back out, and parking its index keys. Each step except ParkKeys asserts that the caller's
 * guard covers writing; the guard is not otherwise used. The handler calls these steps in the
 * order given in the header, because the header write is what makes the records count.
 */
#include "dbf/table/UDBFAppendBatch.h"

#include <algorithm>
#include <cassert>

#include "dbf/core/UDBFFieldCodec.h"

namespace dalvera {

using namespace dbf;

std::int64_t TDBFAppendBatch::MoveTo([[maybe_unused]] const TDBFTableStream::TGuard& lock, std::int64_t diskCount) {
    assert(lock.CoversWrite());
    // Example: the batch began at record 100 and another writer appended 3 records meanwhile, so
    // diskCount is 103, the delta is 3, and FFirst becomes 103.
    const std::int64_t delta = diskCount - FFirst;
    FFirst = diskCount;
    return delta;
}

void TDBFAppendBatch::RenumberAutoInc([[maybe_unused]] const TDBFTableStream::TGuard& lock, std::vector<TDBFFieldInfo>& fields,
                                      const std::vector<std::uint32_t>& disk, std::uint32_t recLen) {
    assert(lock.CoversWrite());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TDBFFieldInfo& f = fields[i];
        const bool db7 = f.type == '+';
        // Only dBase 7 '+' fields and 'I' fields flagged as autoincrement are renumbered. disk and
        // FAutoIncBase are indexed by field, so each must hold one entry per field.
        if (!db7 && !(f.type == 'I' && (f.flags & kFieldAutoInc))) continue;
        if (disk[i] == FAutoIncBase[i]) continue;
        // Another writer took the values this batch counted on: number the batch from the file's value.
        const std::uint32_t step = db7 ? 1 : f.autoincStep;
        for (std::int64_t k = 0; k < FCount; ++k) {
            std::uint8_t* p = FBuf.data() + static_cast<std::size_t>(k) * recLen + f.offset;
            // Example: disk value 50, step 2 and three records give 50, 52 and 54 in the records,
            // and 56 as the field's next value.
            const std::int64_t value = static_cast<std::int64_t>(disk[i]) + k * step;
            if (db7)
                dbfcodec::EncodeDB7AutoInc(value, p);
            else
                dbfcodec::EncodeVfpInteger(TDBFValue::Integer(value), p);
        }
        // The sum is taken in 64 bits and then stored as the descriptor's 32-bit value.
        f.autoincNext = static_cast<std::uint32_t>(disk[i] + static_cast<std::uint64_t>(FCount) * step);
        // The new next value must reach the file, so WriteDescriptors writes the descriptors with
        // this batch.
        FDescriptorsDirty = true;
    }
}

void TDBFAppendBatch::WriteRecords([[maybe_unused]] const TDBFTableStream::TGuard& lock, const TFile& file) {
    assert(lock.CoversWrite());
    // The end byte is appended to FBuf so that it goes out in the same write, right behind the
    // last record.
    FBuf.push_back(kEndOfFile);
    file.stream.WriteAt(file.dataOffset + static_cast<std::uint64_t>(FFirst) * file.recLen, FBuf.data(), FBuf.size());
}

void TDBFAppendBatch::WriteDescriptors([[maybe_unused]] const TDBFTableStream::TGuard& lock, const TFile& file,
                                       const std::vector<TDBFFieldInfo>& fields, std::size_t fieldSize, bool visualFoxPro) {
    assert(lock.CoversWrite());
    if (!FDescriptorsDirty) return;
    // When anything changed, every descriptor is rewritten, each as one fieldSize block directly
    // after the fixed header.
    std::vector<std::uint8_t> d(fieldSize);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EncodeFieldDescriptor(fields[i], fieldSize, visualFoxPro, d.data());
        file.stream.WriteAt(file.headerSize + i * fieldSize, d.data(), fieldSize);
    }
    FDescriptorsDirty = false;
}

void TDBFAppendBatch::WriteHeader([[maybe_unused]] const TDBFTableStream::TGuard& lock, const TFile& file, std::uint32_t numRecs) {
    assert(lock.CoversWrite());
    // The count is set in the handler's own header image, so the handler's copy matches what is
    // written.
    SetLE32(file.header + hNumRecs, numRecs);
    file.stream.WriteAt(0, file.header, file.headerSize);
}

void TDBFAppendBatch::TakeBack(const TDBFTableStream::TGuard& lock, const TFile& file, std::int64_t first) {
    assert(lock.CoversWrite());
    // Any failure is swallowed, and the steps after the one that failed do not run.
    try {
        // Truncation comes first, then the end byte at the cut, then the header with the count of
        // the records that remain.
        const std::uint64_t end = file.dataOffset + static_cast<std::uint64_t>(first) * file.recLen;
        file.stream.Truncate(end);
        const std::uint8_t endByte = kEndOfFile;
        file.stream.WriteAt(end, &endByte, 1);
        WriteHeader(lock, file, static_cast<std::uint32_t>(first));
    } catch (...) {
    }
}

void TDBFAppendBatch::ParkKeys(std::int64_t first, std::int64_t count) {
    assert(!WaitingBefore(first));
    // Only the first parked batch sets the start and the time; later batches only extend the
    // range.
    if (FWaitingCount == 0) {
        FWaitingFirst = first;
        FWaitingSince = std::chrono::steady_clock::now();
    }
    // The buffer grows by doubling, but never past what may wait (the limit and one more
    // batch): left to itself it would reach twice that.
    const std::size_t needed = FWaitingKeys.size() + FKeys.size();
    if (FWaitingKeys.capacity() < needed)
        FWaitingKeys.reserve(std::max(needed, std::min(2 * FWaitingKeys.capacity(), kMaxWaitingKeyBytes + FKeys.size())));
    FWaitingKeys.insert(FWaitingKeys.end(), FKeys.begin(), FKeys.end());
    FWaitingCount += count;
    // FKeys keeps its capacity for the next batch.
    FKeys.clear();
}

}  // namespace dalvera
