/*
 * Wraps the system file calls and passes each one to System() unless a fault applies. On a
 * targeted descriptor, reads and writes may first be interrupted, writes and flushes are counted
 * so one can fail at a chosen position, and transfers are capped at FChunk bytes. FTruncate and
 * FStat always pass straight through.
 */
#include "support/UFaultyFileIo.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace dalvera::test {

void TFaultyFileIo::FailWrite(int nth, int error, bool sticky) {
    FWriteFailsAt = nth;
    FWriteError = error;
    FStickyWrites = sticky;
    FWriteCalls = 0;
}

void TFaultyFileIo::FailSync(int nth, int error) {
    FSyncFailsAt = nth;
    FSyncError = error;
    FSyncCalls = 0;
}

bool TFaultyFileIo::Targets(int fd) const {
    if (FOnly.empty()) return true;
    std::error_code ec;
    // The /proc/self/fd link names the file the descriptor has open; an error reading or comparing
    // it leaves the call untouched.
    const std::filesystem::path open = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return !ec && std::filesystem::equivalent(open, FOnly, ec);
}

bool TFaultyFileIo::Interrupted() {
    if (!FInterrupt) return false;
    // FPendingInterrupt starts true, so the first call flips it to false and is interrupted, the
    // retry passes, and the third call is interrupted again.
    FPendingInterrupt = !FPendingInterrupt;
    if (FPendingInterrupt) return false;
    errno = EINTR;
    return true;
}

ssize_t TFaultyFileIo::PRead(int fd, void* buf, std::size_t n, off_t at) {
    if (!Targets(fd)) return System().PRead(fd, buf, n, at);
    if (Interrupted()) return -1;
    return System().PRead(fd, buf, FChunk ? std::min(n, FChunk) : n, at);
}

ssize_t TFaultyFileIo::PWrite(int fd, const void* buf, std::size_t n, off_t at) {
    if (!Targets(fd)) return System().PWrite(fd, buf, n, at);
    if (Interrupted()) return -1;
    const int call = ++FWriteCalls;
    // Example: FailWrite(2, ENOSPC, true) lets write 1 through and fails writes 2, 3 and onward;
    // without sticky only write 2 fails. Interrupted calls are not counted.
    if (FWriteFailsAt > 0 && (call == FWriteFailsAt || (FStickyWrites && call > FWriteFailsAt))) {
        errno = FWriteError;
        return -1;
    }
    return System().PWrite(fd, buf, FChunk ? std::min(n, FChunk) : n, at);
}

bool TFaultyFileIo::SyncFails() {
    // FSync and FDataSync share this one counter.
    const int call = ++FSyncCalls;
    if (FSyncFailsAt <= 0 || call != FSyncFailsAt) return false;
    errno = FSyncError;
    return true;
}

int TFaultyFileIo::FSync(int fd) {
    if (!Targets(fd)) return System().FSync(fd);
    if (SyncFails()) return -1;
    return System().FSync(fd);
}

int TFaultyFileIo::FDataSync(int fd) {
    if (!Targets(fd)) return System().FDataSync(fd);
    if (SyncFails()) return -1;
    return System().FDataSync(fd);
}

int TFaultyFileIo::FTruncate(int fd, off_t size) { return System().FTruncate(fd, size); }

}  // namespace dalvera::test
