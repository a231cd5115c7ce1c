// Advisory file locks on open file descriptions (fcntl F_OFD_SETLK/F_OFD_SETLKW).
//
// Open-file-description locks belong to the open file, not to the process: two opens of the same
// file inside one process exclude each other just as two processes do, and closing an unrelated
// descriptor of the same file does not drop the lock. A lock is released when its TFileLock goes
// out of scope (or when the descriptor is closed).
#pragma once

#include <sys/types.h>

#include <string>

namespace dalvera {

enum class TLockKind { Shared, Exclusive };

class TFileLock {
public:
    TFileLock() = default;
    // Locks [start, start + length) of fd (length 0 = to the end of the file and beyond).
    // With wait, blocks until the lock is granted; without, Locked() tells whether it was.
    // A wait never starts when the lock is taken and this process has the file open through
    // another descriptor: that open may hold the lock, and the wait would then never end. Such
    // a lock fails at once with Error() EDEADLK.
    TFileLock(int fd, TLockKind kind, bool wait, off_t start = 0, off_t length = 0);
    ~TFileLock();
    TFileLock(TFileLock&& other) noexcept;
    TFileLock& operator=(TFileLock&& other) noexcept;
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool Locked() const { return FFd >= 0; }
    // errno of the failed attempt (EAGAIN when another holder conflicts), 0 when locked.
    int Error() const { return FError; }
    void Unlock();

private:
    int FFd = -1;
    off_t FStart = 0;
    off_t FLength = 0;
    int FError = 0;
};

// A file opened for the sole purpose of locking it (created when missing, mode 0600), for
// guarding files that are replaced by rename and so cannot carry the lock themselves.
class TLockFile {
public:
    TLockFile(const std::string& path, TLockKind kind, bool wait);
    ~TLockFile();
    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;
    bool Locked() const { return FLock.Locked(); }

private:
    int FFd = -1;
    TFileLock FLock;
};

}  // namespace dalvera
