#include "platform/UPositionalFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace dalvera {

namespace {

class TSystemFileIo final : public TFileIo {
public:
    ssize_t PRead(int fd, void* buf, std::size_t n, off_t at) override { return ::pread(fd, buf, n, at); }
    ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t at) override { return ::pwrite(fd, buf, n, at); }
    int FSync(int fd) override { return ::fsync(fd); }
    int FDataSync(int fd) override { return ::fdatasync(fd); }
    int FTruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
    int FStat(int fd, struct stat* st) override { return ::fstat(fd, st); }
};

TSystemFileIo gSystemIo;
std::atomic<TFileIo*> gCurrentIo{&gSystemIo};

int ErrorOf(int rc) { return rc == 0 ? 0 : errno; }

}  // namespace

TFileIo& TFileIo::System() { return gSystemIo; }

TFileIo& TFileIo::Current() { return *gCurrentIo.load(std::memory_order_acquire); }

TScopedFileIo::TScopedFileIo(TFileIo& io) : FPrevious(gCurrentIo.exchange(&io, std::memory_order_acq_rel)) {}

TScopedFileIo::~TScopedFileIo() { gCurrentIo.store(FPrevious, std::memory_order_release); }

namespace {

// Repeats call(done), which moves bytes from position done on and returns what the system call
// returned, until n bytes have moved, the file ends (0) or a call fails other than by EINTR.
template <typename Call>
TIoResult Transfer(std::size_t n, Call call) {
    TIoResult result;
    while (result.done < n) {
        const ssize_t r = call(result.done);
        if (r < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            break;
        }
        if (r == 0) break;
        result.done += static_cast<std::size_t>(r);
    }
    return result;
}

}  // namespace

TIoResult TPositionalFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) const {
    TFileIo& io = TFileIo::Current();
    auto* p = static_cast<char*>(buf);
    return Transfer(n, [&](std::size_t done) {
        return io.PRead(FFd.Get(), p + done, n - done, static_cast<off_t>(offset + done));
    });
}

TIoResult TPositionalFile::WriteAt(std::uint64_t offset, const void* buf, std::size_t n) {
    TFileIo& io = TFileIo::Current();
    const auto* p = static_cast<const char*>(buf);
    return Transfer(n, [&](std::size_t done) {
        return io.PWrite(FFd.Get(), p + done, n - done, static_cast<off_t>(offset + done));
    });
}

int TPositionalFile::Truncate(std::uint64_t size) {
    return ErrorOf(TFileIo::Current().FTruncate(FFd.Get(), static_cast<off_t>(size)));
}

int TPositionalFile::Sync() { return ErrorOf(TFileIo::Current().FSync(FFd.Get())); }

int TPositionalFile::DataSync() { return ErrorOf(TFileIo::Current().FDataSync(FFd.Get())); }

int TPositionalFile::Size(std::uint64_t& size) const {
    struct stat st {};
    const int err = ErrorOf(TFileIo::Current().FStat(FFd.Get(), &st));
    if (err == 0) size = static_cast<std::uint64_t>(st.st_size);
    return err;
}

}  // namespace dalvera
