#include "platform/UFileLock.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dalvera {

static int SetOfdLock(int fd, short type, bool wait, off_t start, off_t length) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;  // required for open-file-description locks
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Whether this process has the file of fd open through another descriptor. Open-file-description
// locks do not tell their owner, so every other open of the same file counts as a possible holder.
static bool OpenElsewhereInProcess(int fd) {
    struct stat own;
    if (::fstat(fd, &own) != 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/fd"), ::closedir);
    if (!dir) return false;
    const int listing = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        char* end = nullptr;
        const long other = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || other == fd || other == listing) continue;
        struct stat st;
        if (::fstat(static_cast<int>(other), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino) return true;
    }
    return false;
}

TFileLock::TFileLock(int fd, TLockKind kind, bool wait, off_t start, off_t length)
    : FStart(start), FLength(length) {
    const short type = kind == TLockKind::Exclusive ? F_WRLCK : F_RDLCK;
    FError = SetOfdLock(fd, type, false, start, length);
    if (wait && (FError == EAGAIN || FError == EACCES))
        FError = OpenElsewhereInProcess(fd) ? EDEADLK : SetOfdLock(fd, type, true, start, length);
    if (FError == 0) FFd = fd;
}

TFileLock::~TFileLock() { Unlock(); }

TFileLock::TFileLock(TFileLock&& other) noexcept
    : FFd(other.FFd), FStart(other.FStart), FLength(other.FLength), FError(other.FError) {
    other.FFd = -1;
}

TFileLock& TFileLock::operator=(TFileLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        FFd = other.FFd;
        FStart = other.FStart;
        FLength = other.FLength;
        FError = other.FError;
        other.FFd = -1;
    }
    return *this;
}

void TFileLock::Unlock() {
    if (FFd >= 0) {
        SetOfdLock(FFd, F_UNLCK, false, FStart, FLength);
        FFd = -1;
    }
}

TLockFile::TLockFile(const std::string& path, TLockKind kind, bool wait) {
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd >= 0) FLock = TFileLock(FFd, kind, wait);
}

TLockFile::~TLockFile() {
    FLock.Unlock();
    if (FFd >= 0) ::close(FFd);
}

}  // namespace dalvera
