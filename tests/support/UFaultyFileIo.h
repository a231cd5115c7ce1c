// A TFileIo for tests: passes every call to the system, but can fail the Nth write or flush with a
// chosen errno, cut every transfer short, and interrupt calls, so that the code above the
// positional file meets the faults of a real disk in-process.
#pragma once

#include <cstddef>
#include <string>

#include "platform/UPositionalFile.h"

namespace dalvera::test {

class TFaultyFileIo final : public TFileIo {
public:
    // The nth write from now (1 = the next) fails with error, and so does every write after it
    // while stickyWrites is set (a full disk stays full).
    void FailWrite(int nth, int error, bool sticky = false);
    // The nth fsync or fdatasync from now fails with error.
    void FailSync(int nth, int error);
    // Faults, limits and counts apply only to calls on this file (by default to every file).
    void OnlyFile(const std::string& path) { FOnly = path; }
    // Each read and write moves at most this many bytes (0: no limit).
    void LimitTransfer(std::size_t bytes) { FChunk = bytes; }
    // Every other read and write call fails with EINTR before reaching the system.
    void Interrupt(bool on) { FInterrupt = on; }

    ssize_t PRead(int fd, void* buf, std::size_t n, off_t at) override;
    ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t at) override;
    int FSync(int fd) override;
    int FDataSync(int fd) override;
    int FTruncate(int fd, off_t size) override;
    int FStat(int fd, struct stat* st) override { return System().FStat(fd, st); }

private:
    // True (with errno set to EINTR) when this call is to be interrupted; the retry then passes.
    bool Interrupted();
    bool SyncFails();
    bool Targets(int fd) const;

    int FWriteFailsAt = 0, FWriteError = 0;
    bool FStickyWrites = false;
    int FSyncFailsAt = 0, FSyncError = 0;
    int FWriteCalls = 0, FSyncCalls = 0;  // counted from the last FailWrite / FailSync
    std::size_t FChunk = 0;
    bool FInterrupt = false;
    bool FPendingInterrupt = true;
    std::string FOnly;
};

}  // namespace dalvera::test
