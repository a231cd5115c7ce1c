// File and path helpers over POSIX calls. Paths are UTF-8 byte strings with "/" separators.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dalvera {

// Owns a file descriptor; closes it when it goes out of scope.
class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) : FFd(fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& other) noexcept : FFd(other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int FFd = -1;
};

bool FileExists(const std::string& path);       // a regular file (after following links)
bool DirectoryExists(const std::string& path);  // a folder (after following links)
// Why lines cannot be appended to the file (the system's reason, e.g. "Permission denied"), or
// empty when they can. A missing file counts as appendable when its folder takes new files; the
// check creates nothing.
std::string CannotAppendReason(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

std::string ExtractFileName(const std::string& path);  // after the last "/"
std::string ExtractFilePath(const std::string& path);  // up to and including the last "/"
std::string ExtractFileExt(const std::string& path);   // from the last "." of the name, with it
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);

// The existing entries of path's folder whose names equal path's name ignoring case.
std::vector<std::string> FilesNamedIgnoringCase(const std::string& path);

// Reads the whole file; raises EInOutError with the file name and the system's reason.
std::string ReadFileText(const std::string& path);

// Writes the data to a temporary file beside path, flushes it to disk and renames it over path,
// so that readers see either the old or the new content, never a mix. mode applies to a new file;
// an existing file keeps its mode. Raises EInOutError on failure (the temporary file is removed).
void WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0644);

// Moves a file without ever replacing an existing target: a rename when both are on one file
// system, else a copy (created exclusively, flushed) and an unlink of the original. Raises
// EInOutError with the reason ("... already exists" when the target exists).
void MoveFileNoReplace(const std::string& from, const std::string& to);

// The text of errno as the system gives it.
std::string SystemErrorText(int error);

}  // namespace dalvera
