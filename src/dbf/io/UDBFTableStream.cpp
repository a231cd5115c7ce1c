/*
 * Implements the table file's positioned reads and writes and its advisory locks, all taken as
 * open-file-description locks through SetLock. Open takes the open lock for the connect mode.
 * LockForWrite and LockForRead hand out TGuard objects that lock the write byte and unlock it when
 * destroyed. HoldWriteLock keeps that byte locked across calls and enters the stream in a
 * process-wide list; before any stream waits, YieldHolds walks that list so the other streams give
 * up their holds first. FWriteLocked and FHolding are shared by the guards and the hold, and
 * FPeriod advances at each open, close, hold and release.
 */
#include "dbf/io/UDBFTableStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <mutex>

#include "dbf/core/UDBFErrors.h"

namespace dalvera {

namespace {

// The streams of this process that hold a write lock across calls, and how to make each let go.
struct THeld {
    // Used only to find this stream's entry and to skip it; never dereferenced.
    const TDBFTableStream* holder;
    std::function<void()> onYield;
};
std::mutex gHeldMutex;
std::vector<THeld> gHeld;
// Mirrors gHeld.size(), so YieldHolds can return without taking the mutex when no hold exists.
std::atomic<int> gHeldCount{0};

}  // namespace

void TDBFTableStream::YieldHolds() const {
    // L4: before this stream waits, every other stream's hold in this process is given up.
    if (gHeldCount.load(std::memory_order_acquire) == 0) return;
    // The callbacks are copied out and run after the mutex is unlocked. Each one ends in
    // ReleaseHold, which takes the mutex again, and std::mutex does not allow that twice on one
    // thread.
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard<std::mutex> lock(gHeldMutex);
        for (const THeld& h : gHeld)
            if (h.holder != this) calls.push_back(h.onYield);
    }
    for (const std::function<void()>& call : calls) call();  // each ends in ReleaseHold
}

bool TDBFTableStream::HoldWriteLock(std::function<void()> onYield) {
    // Holds exist only for a cmShared open file; the other modes need none.
    if (FMode != TDBFConnectMode::cmShared || !FFile.Valid()) return false;
    // A repeated call succeeds without recording the new onYield.
    if (FHolding) return true;
    // A guard of this stream already has the lock, and one descriptor's locks do not nest (L3).
    if (FWriteLocked) return false;
    YieldHolds();
    {
        const std::lock_guard<std::mutex> lock(gHeldMutex);
        gHeld.push_back({this, std::move(onYield)});
        gHeldCount.fetch_add(1, std::memory_order_release);
    }
    const int err = SetLock(F_WRLCK, kWriteLockByte, 1, true);
    if (err != 0) {
        // ReleaseHold does nothing unless FHolding is set, so it is set here to make it remove the
        // list entry just added; FWriteLocked false keeps it from unlocking a byte never taken.
        FHolding = true;  // for ReleaseHold's bookkeeping
        FWriteLocked = false;
        ReleaseHold();
        throw EDBFError("Cannot lock " + FPath + ": " + SystemErrorText(err));
    }
    FWriteLocked = true;
    FHolding = true;
    // A new stable stretch begins, so anything read under the previous FPeriod no longer counts as
    // current.
    ++FPeriod;
    return true;
}

void TDBFTableStream::ReleaseHold() {
    // A stream without a hold returns here, which lets Close call this unconditionally.
    if (!FHolding) return;
    {
        const std::lock_guard<std::mutex> lock(gHeldMutex);
        const auto it = std::find_if(gHeld.begin(), gHeld.end(), [this](const THeld& h) { return h.holder == this; });
        if (it != gHeld.end()) {
            gHeld.erase(it);
            gHeldCount.fetch_sub(1, std::memory_order_release);
        }
    }
    // Once the descriptor is closed its locks are gone already, so only a live one is unlocked.
    if (FWriteLocked && FFile.Valid()) SetLock(F_UNLCK, kWriteLockByte, 1, false);
    FWriteLocked = false;
    FHolding = false;
    ++FPeriod;
}

int TDBFTableStream::SetLock(short type, off_t start, off_t len, bool wait) const {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    // A signal during a blocking wait retries the call; any other errno is returned to the caller.
    for (;;) {
        if (::fcntl(FFile.Fd(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void TDBFTableStream::Open(const std::string& path, bool readWrite, TDBFConnectMode mode) {
    // Any previous file is closed first, with its hold and locks.
    Close();
    const int fd = ::open(path.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw EDBFError("Cannot open " + path + ": " + SystemErrorText(errno));
    FFile = TPositionalFile(TUniqueFd(fd));
    int err = 0;
    // cmShared takes a read lock on the open byte alone; cmExclusive takes a write lock on both
    // bytes, so it conflicts with any other open and any writer; cmUnsafe takes nothing and err
    // stays 0.
    if (mode == TDBFConnectMode::cmShared)
        err = SetLock(F_RDLCK, kOpenLockByte, 1, false);
    else if (mode == TDBFConnectMode::cmExclusive)
        err = SetLock(F_WRLCK, kOpenLockByte, 2, false);
    if (err != 0) {
        FFile.Reset();
        // EAGAIN and EACCES mean a conflicting lock. A shared open can only meet an exclusive one,
        // hence the longer message; an exclusive open conflicts with an open of any mode.
        if (err == EAGAIN || err == EACCES)
            throw EFileLocked("Table " + path + " is in use by another program" +
                              (mode == TDBFConnectMode::cmExclusive ? "" : " that opened it exclusively"));
        throw EDBFError("Cannot lock " + path + ": " + SystemErrorText(err));
    }
    FPath = path;
    FReadWrite = readWrite;
    FMode = mode;
    ++FPeriod;
}

int TDBFTableStream::AcquireHolderSlot(const std::vector<int>& avoid) {
    // Slots are tried in order and the first free one not avoided wins: with avoid {0} and slot 1
    // free, the result is 1.
    for (int slot = 0; slot < kHolderSlots; ++slot) {
        if (std::find(avoid.begin(), avoid.end(), slot) != avoid.end()) continue;
        const int err = SetLock(F_WRLCK, kHolderLockByte + slot, 1, false);
        if (err == 0) return slot;
        // A conflict only means another open owns the slot, so the scan goes on.
        if (err != EAGAIN && err != EACCES) throw EDBFError("Cannot lock " + FPath + ": " + SystemErrorText(err));
    }
    return -1;
}

void TDBFTableStream::ReleaseHolderSlot(int slot) {
    if (slot >= 0 && FFile.Valid()) SetLock(F_UNLCK, kHolderLockByte + slot, 1, false);
}

bool TDBFTableStream::HolderSlotHeldElsewhere(int slot) const {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kHolderLockByte + slot;
    fl.l_len = 1;
    // F_OFD_GETLK leaves l_type F_UNLCK when no other open holds a conflicting lock.
    if (::fcntl(FFile.Fd(), F_OFD_GETLK, &fl) != 0) throw EDBFError("Cannot test lock of " + FPath + ": " + SystemErrorText(errno));
    return fl.l_type != F_UNLCK;  // this open's own lock never conflicts with itself
}

void TDBFTableStream::Close() {
    ReleaseHold();
    FFile.Reset();
    // Closing the descriptor dropped every lock, so the flag is cleared without an unlock.
    FWriteLocked = false;
    FReadWrite = false;
    ++FPeriod;
}

std::size_t TDBFTableStream::ReadAt(std::uint64_t offset, void* buf, std::size_t n) const {
    // A short read at the end of the file is not an error: the smaller count is returned.
    const TIoResult r = FFile.ReadAt(offset, buf, n);
    if (r.error != 0) throw EDBFError("Cannot read " + FPath + ": " + SystemErrorText(r.error));
    return r.done;
}

void TDBFTableStream::WriteAt(std::uint64_t offset, const void* buf, std::size_t n) {
    const TIoResult r = FFile.WriteAt(offset, buf, n);
    // A short write raises even when no errno was given; the system text is added only when there
    // is one.
    if (r.done < n)
        throw EDBFError("Written " + std::to_string(r.done) + " bytes instead of " + std::to_string(n) + ": " + FPath +
                        (r.error != 0 ? ": " + SystemErrorText(r.error) : std::string()));
}

std::uint64_t TDBFTableStream::Size() const {
    std::uint64_t size = 0;
    if (const int err = FFile.Size(size); err != 0) throw EDBFError("Cannot read " + FPath + ": " + SystemErrorText(err));
    return size;
}

void TDBFTableStream::Truncate(std::uint64_t size) {
    if (const int err = FFile.Truncate(size); err != 0)
        throw EDBFError("Cannot truncate " + FPath + ": " + SystemErrorText(err));
}

void TDBFTableStream::Sync() {
    if (const int err = FFile.Sync(); err != 0) throw EDBFError("Cannot flush " + FPath + ": " + SystemErrorText(err));
}

TDBFTableStream::TGuard& TDBFTableStream::TGuard::operator=(TGuard&& o) noexcept {
    if (this != &o) {
        Release();
        // The old lock is released before this guard takes over the other's; the moved-from guard
        // keeps FOwner, so its CoversWrite still answers.
        FStream = o.FStream;
        FOwner = o.FOwner;
        FWrite = o.FWrite;
        o.FStream = nullptr;
    }
    return *this;
}

void TDBFTableStream::TGuard::Release() {
    // Read and write guards unlock the same byte; only a write guard clears FWriteLocked.
    if (FStream && FStream->FFile.Valid()) FStream->SetLock(F_UNLCK, kWriteLockByte, 1, false);
    if (FStream && FWrite) FStream->FWriteLocked = false;
    FStream = nullptr;
}

TDBFTableStream::TGuard TDBFTableStream::LockForWrite() {
    // L3: under the write lock already, the guard does nothing.
    if (FMode != TDBFConnectMode::cmShared || FWriteLocked) return TGuard(nullptr, false, this);
    YieldHolds();
    const int err = SetLock(F_WRLCK, kWriteLockByte, 1, true);
    if (err != 0) throw EDBFError("Cannot lock " + FPath + ": " + SystemErrorText(err));
    FWriteLocked = true;
    return TGuard(this, true, this);
}

TDBFTableStream::TGuard TDBFTableStream::LockForRead() const {
    // Under the write lock a read lock would turn it into a read lock (L3), so an empty guard is
    // handed out.
    if (FMode != TDBFConnectMode::cmShared || FWriteLocked) return TGuard(nullptr, false, this);
    YieldHolds();
    // Shared, so any number of readers lock at once while writers wait.
    const int err = SetLock(F_RDLCK, kWriteLockByte, 1, true);
    if (err != 0) throw EDBFError("Cannot lock " + FPath + ": " + SystemErrorText(err));
    return TGuard(this, false, this);
}

bool TDBFTableStream::TryMakeExclusive() {
    if (FMode != TDBFConnectMode::cmShared) return true;
    // fcntl converts this open's read lock on the open byte to a write lock in one step, failing
    // while any other open holds that byte.
    return SetLock(F_WRLCK, kOpenLockByte, 1, false) == 0;
}

}  // namespace dalvera
