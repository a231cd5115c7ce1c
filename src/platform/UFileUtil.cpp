#include "platform/UFileUtil.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

void TUniqueFd::Reset(int fd) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::string FolderOf(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::vector<std::string> FilesNamedIgnoringCase(const std::string& path) {
    std::vector<std::string> files;
    const std::string name = ExtractFileName(path);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FolderOf(path).c_str()), ::closedir);
    if (!dir || name.empty()) return files;
    while (const dirent* e = ::readdir(dir.get()))
        if (SameText(e->d_name, name)) files.push_back(ExtractFilePath(path) + e->d_name);
    return files;
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash))) return false;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return DirectoryExists(p);
}

std::string ExtractFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const std::string current = ExtractFileExt(path);
    return path.substr(0, path.size() - current.size()) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

static bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void MoveFileNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error == EEXIST) throw EInOutError("Cannot move \"" + from + "\" to \"" + to + "\": the target already exists");
    if (error != EXDEV) throw EInOutError("Cannot move \"" + from + "\" to \"" + to + "\". " + SystemErrorText(error));
    // Another file system: copy into a file created exclusively, then remove the original.
    TUniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) throw EInOutError("Cannot open \"" + from + "\". " + SystemErrorText(errno));
    TUniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.Valid()) {
        const int e = errno;
        throw EInOutError("Cannot move \"" + from + "\" to \"" + to + "\"" +
                          (e == EEXIST ? std::string(": the target already exists") : ". " + SystemErrorText(e)));
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out.Get(), buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (!ok || ::fsync(out.Get()) != 0) {
        const int e = errno;
        out.Reset();
        ::unlink(to.c_str());
        throw EInOutError("Cannot move \"" + from + "\" to \"" + to + "\". " + SystemErrorText(e));
    }
    out.Reset();
    if (::unlink(from.c_str()) != 0)
        throw EInOutError("Copied \"" + from + "\" to \"" + to + "\" but cannot remove it. " + SystemErrorText(errno));
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string ReadFileText(const std::string& path) {
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) throw EInOutError("Cannot open file \"" + path + "\". " + SystemErrorText(errno));
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot read file \"" + path + "\". " + SystemErrorText(errno));
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}


void WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string tmp = path + ".tmpXXXXXX";
    TUniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd.Valid()) throw EInOutError("Cannot create file \"" + tmp + "\". " + SystemErrorText(errno));

    int error = 0;
    if (::fchmod(fd.Get(), mode) != 0 || !WriteAll(fd.Get(), data.data(), data.size()) || ::fsync(fd.Get()) != 0)
        error = errno;
    if (::close(fd.Release()) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(tmp.c_str());
        throw EInOutError("Cannot write file \"" + path + "\". " + SystemErrorText(error));
    }
    // Make the rename itself durable.
    const std::string dir = ExtractFilePath(path).empty() ? "." : ExtractFilePath(path);
    TUniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Valid()) ::fsync(dirFd.Get());
}

std::string CannotAppendReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        ::close(fd);
        return {};
    }
    if (errno != ENOENT) return std::strerror(errno);
    std::string folder = ExtractFilePath(path);
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace dalvera
