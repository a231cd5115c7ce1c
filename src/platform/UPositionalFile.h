// Positioned reads and writes on one open file, with interrupted calls retried and partial
// transfers continued in one place, and the system calls behind them replaceable (TFileIo) so
// that tests can make a chosen write or flush fail in-process.
//
// Truncate, Sync and Size are single calls: an interrupted one fails as the system reports it.
// The class reports failures as errno values rather than raising: each file of the engine words
// its own messages, and the callers keep doing so.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/UFileUtil.h"

namespace dalvera {

// The system calls a positional file makes. System() passes them straight to the kernel; a test
// installs another (TScopedFileIo) to inject faults. The calls keep the system's contract: -1 with
// errno set on failure.
class TFileIo {
public:
    virtual ~TFileIo() = default;
    virtual ssize_t PRead(int fd, void* buf, std::size_t n, off_t at) = 0;
    virtual ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t at) = 0;
    virtual int FSync(int fd) = 0;
    virtual int FDataSync(int fd) = 0;
    virtual int FTruncate(int fd, off_t size) = 0;
    virtual int FStat(int fd, struct stat* st) = 0;

    static TFileIo& System();
    // The calls every positional file of the process goes through now.
    static TFileIo& Current();
};

// Makes io the process's file calls for its lifetime, then restores the ones before. Meant for
// tests; io must outlive the scope.
class TScopedFileIo {
public:
    explicit TScopedFileIo(TFileIo& io);
    ~TScopedFileIo();
    TScopedFileIo(const TScopedFileIo&) = delete;
    TScopedFileIo& operator=(const TScopedFileIo&) = delete;

private:
    TFileIo* FPrevious;
};

// The outcome of a read or write: the bytes moved and, when a call failed, its errno.
struct TIoResult {
    std::size_t done = 0;
    int error = 0;  // 0 when the transfer ended without a failed call (a read at the end of the file)
};

// One open file; the descriptor closes with the object. Fd() serves the calls that are not I/O
// (locks, modes).
class TPositionalFile {
public:
    TPositionalFile() = default;
    explicit TPositionalFile(TUniqueFd fd) : FFd(std::move(fd)) {}

    bool Valid() const { return FFd.Valid(); }
    int Fd() const { return FFd.Get(); }
    void Reset() { FFd.Reset(); }

    // Reads up to n bytes at offset: fewer only at the end of the file or when a call fails.
    TIoResult ReadAt(std::uint64_t offset, void* buf, std::size_t n) const;
    // Writes n bytes at offset: fewer only when a call fails or writes nothing (error 0 then).
    TIoResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n);
    // These return 0 or the errno of the failed call.
    int Truncate(std::uint64_t size);
    int Sync();
    int DataSync();
    int Size(std::uint64_t& size) const;

private:
    TUniqueFd FFd;
};

}  // namespace dalvera
