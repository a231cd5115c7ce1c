/*
 * Builds a table image from a header, a descriptor area and records pulled one at a time from a
 * producer, and puts it on disk in one of two ways. Rewrite writes it into a mkstemp file beside
 * the table, flushes it, renames it over the table and flushes the folder. WriteImage writes it
 * into a named file and leaves the rename to the caller. Both go through WriteImageTo, which
 * writes the record count only after every record and the end byte are written. A TTempFileGuard
 * removes the new file on any exception until it is released.
 */
#include "dbf/io/UDBFTableRewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLayout.h"
#include "platform/UFileUtil.h"
#include "platform/UPositionalFile.h"

namespace dalvera {

using namespace dbf;

namespace {

// Records gather in a buffer that is written once it reaches this size, so a large table takes few
// writes.
constexpr std::size_t kCopyBufferBytes = 1024 * 1024;

// Removes a temporary file unless released.
class TTempFileGuard {
public:
    explicit TTempFileGuard(std::string path) : FPath(std::move(path)) {}
    ~TTempFileGuard() {
        // Release empties the path, so an empty path here means the file was kept.
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TTempFileGuard(const TTempFileGuard&) = delete;
    TTempFileGuard& operator=(const TTempFileGuard&) = delete;
    void Release() { FPath.clear(); }

private:
    std::string FPath;
};

void WriteAll(TPositionalFile& file, const std::string& path, std::uint64_t at, const void* data, std::size_t n) {
    const TIoResult r = file.WriteAt(at, data, n);
    if (r.done < n) throw EDBFError("Cannot write " + path + ": " + SystemErrorText(r.error));
}

}  // namespace

namespace {

// Writes the whole image into the open file (named name in messages) and flushes it to disk.
std::uint32_t WriteImageTo(TPositionalFile& file, const std::string& name, const std::string& path,
                           std::vector<std::uint8_t> header,
                           const std::vector<std::uint8_t>& descriptorArea, std::uint32_t recLen,
                           const TDBFTableRewriter::TProduce& produce) {
    // The header goes out first with a zero count, so an image cut short never claims records it
    // lacks.
    SetLE32(header.data() + hNumRecs, 0);
    WriteAll(file, name, 0, header.data(), header.size());
    WriteAll(file, name, header.size(), descriptorArea.data(), descriptorArea.size());
    std::uint64_t at = header.size() + descriptorArea.size();
    std::vector<std::uint8_t> buf;
    // The buffer stays below kCopyBufferBytes before each insert, so it never needs more than one
    // record plus the end byte beyond it and never reallocates.
    buf.reserve(kCopyBufferBytes + recLen + 1);
    std::vector<std::uint8_t> rec(recLen);
    std::uint64_t count = 0;
    while (produce(rec.data())) {
        // count is 64-bit, so the 4294967296th record raises here instead of wrapping to zero in
        // the cast below.
        if (++count > 0xFFFFFFFFull) throw EDBFError("Too many records for " + path);
        buf.insert(buf.end(), rec.begin(), rec.end());
        if (buf.size() >= kCopyBufferBytes) {
            WriteAll(file, name, at, buf.data(), buf.size());
            at += buf.size();
            buf.clear();
        }
    }
    // With no records, buf holds only this byte, and the file ends right after the descriptor
    // area.
    buf.push_back(kEndOfFile);
    WriteAll(file, name, at, buf.data(), buf.size());
    SetLE32(header.data() + hNumRecs, static_cast<std::uint32_t>(count));
    WriteAll(file, name, 0, header.data(), header.size());
    // The flush comes before returning, so a caller renames only data already on disk.
    if (const int err = file.Sync(); err != 0) throw EDBFError("Cannot flush " + name + ": " + SystemErrorText(err));
    return static_cast<std::uint32_t>(count);
}

}  // namespace

std::uint32_t TDBFTableRewriter::Rewrite(const std::string& path, std::vector<std::uint8_t> header,
                                         const std::vector<std::uint8_t>& descriptorArea, std::uint32_t recLen,
                                         mode_t mode, const TProduce& produce) {
    // The header must reach at least kHeaderSize, since the record count is stored inside it.
    if (header.size() < kHeaderSize) throw EDBFError("Invalid header for " + path);
    // mkstemp replaces the six X's in place; the file sits in the table's folder, so the rename
    // below stays within one file system.
    std::string tmp = path + ".XXXXXX";
    TPositionalFile file{TUniqueFd(::mkstemp(tmp.data()))};
    if (!file.Valid()) throw EDBFError("Cannot create a temporary file beside " + path + ": " + SystemErrorText(errno));
    TTempFileGuard cleanup(tmp);
    ::fchmod(file.Fd(), mode & 07777);
    const std::uint32_t count = WriteImageTo(file, tmp, path, std::move(header), descriptorArea, recLen, produce);
    file.Reset();
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        throw EDBFError("Cannot rename file, error \"" + SystemErrorText(errno) + "\"");
    // After the rename the temporary name is gone, so the guard must not unlink it (the unlink
    // would find nothing, or a newer file of that name).
    cleanup.Release();
    std::string folder = ExtractFilePath(path);
    // An empty folder part means the current directory.
    if (folder.empty()) folder.assign(1, '.');
    TUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder makes the rename itself durable; a folder that cannot be opened is not
    // flushed.
    if (dir.Valid()) ::fsync(dir.Get());
    return count;
}

std::uint32_t TDBFTableRewriter::WriteImage(const std::string& path, const std::string& imagePath,
                                            std::vector<std::uint8_t> header,
                                            const std::vector<std::uint8_t>& descriptorArea, std::uint32_t recLen,
                                            mode_t mode, const TProduce& produce) {
    // O_TRUNC below would empty the live table if both paths were the same.
    assert(imagePath != path);
    if (header.size() < kHeaderSize) throw EDBFError("Invalid header for " + path);
    // The mode given to open is reduced by the umask, which is why fchmod follows.
    TPositionalFile file{TUniqueFd(::open(imagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777))};
    if (!file.Valid()) throw EDBFError("Cannot create " + imagePath + ": " + SystemErrorText(errno));
    TTempFileGuard cleanup(imagePath);
    ::fchmod(file.Fd(), mode & 07777);
    const std::uint32_t count = WriteImageTo(file, imagePath, path, std::move(header), descriptorArea, recLen, produce);
    // From here the caller owns imagePath, for example as a from of TDBFRewriteCommit::Commit.
    cleanup.Release();
    return count;
}

}  // namespace dalvera
