// The open table file: positioned reads and writes on one descriptor, and the advisory locks
// that map the connect modes onto Linux.
//
// Locks (open-file-description locks, so two opens in one process exclude each other too) sit on
// bytes far beyond any table's end, where they never cover data. The rules are numbered L1 to L6
// and stand beside the lock bytes and fields they govern.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/core/UDBFTypes.h"
#include "platform/UPositionalFile.h"

namespace dalvera {

class TDBFTableStream {
public:
    // L1: kOpenLockByte — cmShared holds a shared lock on it for as long as the file is open, so
    //     any number of programs share the table (reading and writing); cmExclusive holds an
    //     exclusive lock on both bytes, so an exclusive open admits nobody else and fails,
    //     without waiting, when the table is in use. Pack, zap and restructuring convert a shared
    //     open to exclusive for their duration (TryMakeExclusive).
    static constexpr off_t kOpenLockByte = 0x7FFFFFFF00000000LL;
    // L2: kWriteLockByte — every write in cmShared (a batch of appends, an edit, a flag change)
    //     holds an exclusive lock on this byte while it writes, and the record count is re-read
    //     under it, so two writers never take the same record number; reading a block of records
    //     holds a shared lock on it, so a reader never sees half a write. No lock is held between
    //     calls (but see L4).
    static constexpr off_t kWriteLockByte = kOpenLockByte + 1;
    // L5: kHolderLockByte + s (s < kHolderSlots) — holder slots: a cmShared writer whose index
    //     keys wait across calls (or that changes the index while such a writer's keys wait)
    //     holds an exclusive lock on one slot and names it in the index mark (TDBFIndexMark), so
    //     that other writers tell a live writer's mark from a dead one's: a dead writer's slot is
    //     free.
    static constexpr off_t kHolderLockByte = kOpenLockByte + 16;
    static constexpr int kHolderSlots = 256;
    // L6: cmUnsafe takes no locks at all.

    TDBFTableStream() = default;
    TDBFTableStream(const TDBFTableStream&) = delete;
    TDBFTableStream& operator=(const TDBFTableStream&) = delete;

    // Opens the file; raises EDBFError "Cannot open ..." or "Table ... is in use ..." on failure.
    void Open(const std::string& path, bool readWrite, TDBFConnectMode mode);
    void Close();
    bool IsOpen() const { return FFile.Valid(); }
    bool ReadWrite() const { return FReadWrite; }
    TDBFConnectMode Mode() const { return FMode; }
    const std::string& Path() const { return FPath; }
    int Fd() const { return FFile.Fd(); }

    // Reads up to n bytes at offset; returns the count read (less at the end of the file).
    std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) const;
    // Writes all n bytes; raises "Written %d bytes instead of %d" on a short write.
    void WriteAt(std::uint64_t offset, const void* buf, std::size_t n);
    std::uint64_t Size() const;
    void Truncate(std::uint64_t size);
    void Sync();

    // Holds the write lock (or the read lock) of a cmShared table for its lifetime; does nothing
    // in the other modes. The stream must outlive the guard. Functions that need the write lock
    // take a `const TGuard&`, so that a caller without one does not compile; they assert
    // CoversWrite.
    class TGuard {
    public:
        TGuard() = default;
        TGuard(TGuard&& o) noexcept : FStream(o.FStream), FOwner(o.FOwner), FWrite(o.FWrite) { o.FStream = nullptr; }
        TGuard& operator=(TGuard&& o) noexcept;
        TGuard(const TGuard&) = delete;
        TGuard& operator=(const TGuard&) = delete;
        ~TGuard() { Release(); }
        bool Held() const { return FStream != nullptr; }
        void Release();
        // The stream it came from may be written now: it holds the write lock (through this
        // guard, an outer one or the hold), or needs none (cmExclusive, cmUnsafe). For asserts.
        bool CoversWrite() const { return FOwner != nullptr && FOwner->WriteCovered(); }

    private:
        friend class TDBFTableStream;
        TGuard(const TDBFTableStream* s, bool write, const TDBFTableStream* owner) : FStream(s), FOwner(owner), FWrite(write) {}
        const TDBFTableStream* FStream = nullptr;  // the stream whose lock this guard releases
        const TDBFTableStream* FOwner = nullptr;   // the stream it came from, also when it holds nothing
        bool FWrite = false;  // this guard holds the write lock
    };

    TGuard LockForWrite();
    TGuard LockForRead() const;
    // Whether this stream holds the write lock now (always false outside cmShared).
    bool WriteLocked() const { return FWriteLocked; }
    // Whether writes need no more lock now: the write lock is held, or the mode takes none for
    // writes (cmExclusive has the table to itself, cmUnsafe takes no locks).
    bool WriteCovered() const { return FMode != TDBFConnectMode::cmShared || FWriteLocked; }
    // cmShared: takes the write lock and keeps it across calls until ReleaseHold (or Close); the
    // guards handed out meanwhile do nothing. False (nothing taken) in the other modes, or while a
    // guard of this stream holds the lock. onYield is called when another stream of this process
    // is about to wait for a lock: it must end in ReleaseHold.
    bool HoldWriteLock(std::function<void()> onYield);
    void ReleaseHold();
    bool Holding() const { return FHolding; }
    // A stretch of time in which nobody else changes the file: a hold, or the whole of a
    // cmExclusive open. Zero outside one; each stretch has its own number, so that what was read
    // under one is known to be current while the number stays the same.
    std::uint64_t StablePeriod() const {
        return FHolding || (FFile.Valid() && FMode == TDBFConnectMode::cmExclusive) ? FPeriod : 0;
    }
    // Makes the open exclusive without waiting (no-op in cmExclusive and cmUnsafe); false when
    // another open holds the table. The conversion is atomic: on failure the shared lock stays.
    bool TryMakeExclusive();
    // Holder slots (cmShared): takes a free slot that is not in `avoid` without waiting (-1 when
    // none is free), gives one back, and asks whether another open holds one.
    int AcquireHolderSlot(const std::vector<int>& avoid);
    // REQUIRES: slot came from AcquireHolderSlot of this stream (or is negative: nothing to do).
    void ReleaseHolderSlot(int slot);
    bool HolderSlotHeldElsewhere(int slot) const;

private:
    // F_OFD_SETLK(W) on [start, start + len); returns 0 or errno.
    int SetLock(short type, off_t start, off_t len, bool wait) const;
    // Before this stream waits for a lock: the holds of the process's other streams are given up.
    void YieldHolds() const;

    std::string FPath;
    TPositionalFile FFile;  // closing it drops every lock taken through it
    bool FReadWrite = false;
    TDBFConnectMode FMode = TDBFConnectMode::cmShared;
    // L3: The locks of one descriptor do not nest by themselves (a read lock taken over the write
    //     lock would turn it into a read lock, and its release would drop it), so while this
    //     stream holds the write lock, LockForWrite and LockForRead hand out guards that do
    //     nothing: the outer guard keeps the lock until it is released.
    mutable bool FWriteLocked = false;  // a TGuard of this stream, or the hold, holds the write lock
    // L4: A writer inside a transaction may hold the write lock across calls (HoldWriteLock ..
    //     ReleaseHold): other programs then wait until it lets go, and while it holds, nobody
    //     else changes the file. This process never waits for a lock while it holds one across
    //     calls: before any stream of it waits, every other stream's hold is given up (its owner
    //     is told and releases it), so neither another open of the same file here nor two
    //     programs each holding one table and wanting the other's can wait forever.
    bool FHolding = false;
    std::uint64_t FPeriod = 1;  // advanced whenever a stable stretch begins or ends
};

}  // namespace dalvera
