/*
 * Implements the memo file machinery shared by every layout: creating or opening the file, reading
 * and checking the header, appending memos under a write lock and reading them back. The virtual
 * hooks supply each format's header and run encoding. Create and Open both close first and then
 * set FBlockSize and FNextBlock, which every later Write and Read depend on. Write re-reads the
 * header under the lock, places the padded run after the file's current end, writes it, and only
 * then rewrites the header. Read bounds the starting block against the file size before handing
 * off to the layout's ReadRun.
 */
#include "dbf/memo/UDBFMemoFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

namespace {

// Write sends runs in pieces of at most this many bytes. For example, a 150000-byte run goes as
// 65536, 65536 and 18928.
constexpr std::size_t kChunk = 65536;

// Holds an exclusive lock on the first byte of the memo file while a memo is appended.
class TMemoWriteLock {
public:
    // The constructor waits until the lock is granted and the destructor releases it, so the lock
    // lasts exactly as long as the object's scope.
    explicit TMemoWriteLock(int fd) : FFd(fd) { Set(F_WRLCK); }
    ~TMemoWriteLock() { Set(F_UNLCK); }
    TMemoWriteLock(const TMemoWriteLock&) = delete;
    TMemoWriteLock& operator=(const TMemoWriteLock&) = delete;

private:
    // The blocking request is retried when a signal interrupts it (EINTR).
    void Set(short type) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        // Every writer locks the same single byte 0. Open file description locks belong to the
        // open file, so two handles in one process also exclude each other.
        fl.l_len = 1;
        while (::fcntl(FFd, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
        }
    }
    int FFd;
};

}  // namespace

TDBFMemoFile::TDBFMemoFile(std::string fileName) : FFileName(std::move(fileName)) {}

void TDBFMemoFile::Create(const std::string& tableName) {
    Close();
    FTableName = tableName;
    // O_TRUNC empties any existing file of that name.
    FFile = TPositionalFile(TUniqueFd(::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
    if (!FFile.Valid()) throw EDBFError("Cannot create memo file " + FFileName + ": " + SystemErrorText(errno));
    FReadWrite = true;
    FBlockSize = NewBlockSize();
    // This is block 1 for the dBase III layout, right after the 512-byte header block; FoxPro's
    // 64-byte blocks give (512 + 63) / 64 = 8.
    FNextBlock = FirstFreeBlock();
    // The whole header area starts as zeros, so bytes that EncodeHeader does not set are written
    // as zeros.
    std::vector<std::uint8_t> header(HeaderAreaSize(), 0);
    EncodeHeader(header);
    WriteExact(0, header.data(), header.size());
}

void TDBFMemoFile::Open(bool readWrite) {
    Close();
    FFile = TPositionalFile(TUniqueFd(::open(FFileName.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC)));
    if (!FFile.Valid()) throw EDBFError("Cannot open memo file " + FFileName + ": " + SystemErrorText(errno));
    FReadWrite = readWrite;
    RefreshHeader();
}

void TDBFMemoFile::RefreshHeader() {
    std::vector<std::uint8_t> header(HeaderReadSize());
    // A file shorter than the layout's header read size cannot be decoded and fails with the open
    // error.
    if (ReadSome(0, header.data(), header.size()) < header.size())
        throw EDBFError("Error opening memo file\r\n" + FFileName);
    DecodeHeader(header.data());
    // This keeps FBlockSize at 1 or more for the divisions in Write, Read and the header check.
    if (FBlockSize == 0) Damaged("block size 0");
}

void TDBFMemoFile::Close() {
    FFile.Reset();
    FReadWrite = false;
}

void TDBFMemoFile::Sync() {
    // Syncing a closed file does nothing.
    if (!FFile.Valid()) return;
    if (const int err = FFile.Sync(); err != 0)
        throw EDBFError("Cannot flush memo file " + FFileName + ": " + SystemErrorText(err));
}

void TDBFMemoFile::CheckOpenForWriting() const {
    if (!FFile.Valid() || !FReadWrite) throw EDBFError("Memo file " + FFileName + " is not open for writing");
}

void TDBFMemoFile::CheckHeaderFitsFile() {
    RefreshHeader();  // another writer may have appended since
    // Memos are written before the header that counts them, so a header counting blocks past the
    // end of the file means the file was cut short: a new memo would land where records expect
    // their old ones.
    const std::uint64_t size = FileSize();
    // With 512-byte blocks, a 1536-byte file has blocks 0 to 2, so the check allows a next free
    // block of up to 3 and reports 4 as damage.
    if (size < HeaderAreaSize() || FNextBlock > (size + FBlockSize - 1) / FBlockSize)
        Damaged("the file ends (" + std::to_string(size) + " bytes) before the next free block " +
                std::to_string(FNextBlock) + " its header names");
}

void TDBFMemoFile::CheckWritable() {
    CheckOpenForWriting();
    // The lock is released when this returns, so a later Write checks again under its own lock.
    TMemoWriteLock lock(FFile.Fd());
    CheckHeaderFitsFile();
}

std::uint32_t TDBFMemoFile::Write(std::string_view data, bool text) {
    CheckOpenForWriting();
    TMemoWriteLock lock(FFile.Fd());
    CheckHeaderFitsFile();
    std::string run;
    EncodeRun(data, text, run);
    // The memo goes at the end of the file: a stale or damaged next-free-block in the header
    // must not make it overwrite other memos.
    const std::uint64_t endBlock = (FileSize() + FBlockSize - 1) / FBlockSize;
    // A new file's first memo still starts no earlier than FirstFreeBlock, even when the file
    // holds only the header.
    const std::uint64_t first = std::max<std::uint64_t>(endBlock, FirstFreeBlock());
    // The run is rounded up to whole blocks. An empty run gives 0 blocks, so the steps below take
    // at least one block.
    const std::uint64_t blocks = (run.size() + FBlockSize - 1) / FBlockSize;
    // The next free block after the memo must still fit the 32-bit header field.
    if (first + std::max<std::uint64_t>(blocks, 1) > 0xFFFFFFFFull) throw EDBFError("Memo file " + FFileName + " is full");
    // The limit is checked against the padded end of the memo and refuses a memo that would end
    // exactly at the limit.
    if ((first + std::max<std::uint64_t>(blocks, 1)) * FBlockSize >= FSizeLimit) throw EFileSizeLimit(FFileName, FSizeLimit);
    FNextBlock = static_cast<std::uint32_t>(first);
    const std::uint64_t start = first * FBlockSize;
    // The run is padded with zeros to the block boundary; a 514-byte dBase III run in 512-byte
    // blocks becomes 1024 bytes.
    run.resize(static_cast<std::size_t>(std::max<std::uint64_t>(blocks, 1) * FBlockSize), '\0');
    for (std::size_t done = 0; done < run.size(); done += kChunk)
        WriteExact(start + done, run.data() + done, std::min(kChunk, run.size() - done));
    const std::uint32_t block = FNextBlock;
    FNextBlock += static_cast<std::uint32_t>(std::max<std::uint64_t>(blocks, 1));
    // The header is written only after the whole run. A failed run write throws before this, so
    // the header never names blocks that hold no data.
    WriteHeader();
    return block;
}

void TDBFMemoFile::WriteHeader() {
    std::vector<std::uint8_t> header(HeaderAreaSize(), 0);
    // EncodeHeader works on the bytes read from disk, and only the leading HeaderUpdateSize bytes
    // are written back, so the rest of the header on disk stays as it is.
    ReadSome(0, header.data(), header.size());  // keep bytes this handler does not own
    EncodeHeader(header);
    WriteExact(0, header.data(), HeaderUpdateSize());
}

void TDBFMemoFile::Read(std::uint32_t block, std::uint32_t length, std::string& out, bool* isText) {
    out.clear();
    // isText starts as true; of the layouts here, only FoxPro changes it.
    if (isText) *isText = true;
    if (!FFile.Valid()) throw EDBFError("Memo file " + FFileName + " is not open");
    const std::uint64_t size = FileSize();
    const std::uint64_t pos = static_cast<std::uint64_t>(block) * FBlockSize;
    // Block 0 holds the header and is never a memo. For example, block 3 with 512-byte blocks
    // starts at byte 1536 and needs a file larger than that.
    if (block == 0 || pos >= size)
        Damaged("memo block " + std::to_string(block) + " lies beyond the end of the file (" + std::to_string(size) +
                " bytes)");
    ReadRun(pos, size, length, out, isText);
}

void TDBFMemoFile::ZapMemo() {
    if (!FFile.Valid() || !FReadWrite) throw EDBFError("Memo file " + FFileName + " is not open for writing");
    TMemoWriteLock lock(FFile.Fd());
    FNextBlock = FirstFreeBlock();
    std::vector<std::uint8_t> header(HeaderAreaSize(), 0);
    EncodeHeader(header);
    WriteExact(0, header.data(), header.size());
    // The file is cut back to the header area, so a record still naming an old block fails Read's
    // end-of-file check.
    if (const int err = FFile.Truncate(header.size()); err != 0)
        throw EDBFError("Cannot truncate memo file " + FFileName + ": " + SystemErrorText(err));
}

// ---- dBase III layout

void TDBFMemoFile::EncodeHeader(std::vector<std::uint8_t>& header) const { SetLE32(header.data(), FNextBlock); }

void TDBFMemoFile::DecodeHeader(const std::uint8_t* header) {
    // The dBase III header stores no block size, so the block size is fixed at 512.
    FBlockSize = 512;
    FNextBlock = GetLE32(header);
}

void TDBFMemoFile::EncodeRun(std::string_view data, bool, std::string& run) const {
    // 0x1A ends a memo in this layout: a memo holding one would come back cut.
    if (data.find('\x1A') != std::string_view::npos)
        throw EConvertError("the memo holds the byte 0x1A, which ends a memo in a dBase III memo file");
    run.assign(data);
    // The run ends with two 0x1A bytes; the reader stops at the first one.
    run.append(2, '\x1A');
}

void TDBFMemoFile::ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t, std::string& out, bool*) {
    ReadTerminated(pos, fileSize, out);
}

void TDBFMemoFile::ReadTerminated(std::uint64_t pos, std::uint64_t fileSize, std::string& out) const {
    // Each step reads at least 512 bytes, even when blocks are smaller.
    std::vector<char> buf(std::max<std::uint32_t>(FBlockSize, 512));
    while (pos < fileSize) {
        const std::size_t n = ReadSome(pos, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), fileSize - pos)));
        // A read of zero bytes ends the loop instead of spinning when the file shrank after its
        // size was taken.
        if (n == 0) break;
        // Only the bytes before the first 0x1A in the chunk are kept: a chunk of "abc" followed by
        // 0x1A appends "abc" and returns.
        const char* end = static_cast<const char*>(std::memchr(buf.data(), 0x1A, n));
        out.append(buf.data(), end ? static_cast<std::size_t>(end - buf.data()) : n);
        if (end) return;
        pos += n;
    }
    // A run without terminator ends with the file: what is there is the memo.
}

// ---- helpers

std::size_t TDBFMemoFile::ReadSome(std::uint64_t pos, void* buf, std::size_t n) const {
    const TIoResult r = FFile.ReadAt(pos, buf, n);
    // An I/O error throws; a short read at the end of the file just returns the smaller count.
    if (r.error != 0) throw EDBFError("Cannot read memo file " + FFileName + ": " + SystemErrorText(r.error));
    return r.done;
}

void TDBFMemoFile::ReadExact(std::uint64_t pos, void* buf, std::size_t n) const {
    const std::size_t got = ReadSome(pos, buf, n);
    if (got < n)
        throw EDBFError("DBT read error, " + std::to_string(got) + " bytes instead of " + std::to_string(n) + "\r\n" +
                        FFileName);
}

void TDBFMemoFile::WriteExact(std::uint64_t pos, const void* buf, std::size_t n) {
    const TIoResult r = FFile.WriteAt(pos, buf, n);
    // A short write throws even when the system reported no error.
    if (r.done < n)
        throw EDBFError("Write error, written " + std::to_string(r.done) + " instead of " + std::to_string(n) + " (" +
                        FFileName + ": " + SystemErrorText(r.error) + ")");
}

std::uint64_t TDBFMemoFile::FileSize() const {
    std::uint64_t size = 0;
    if (const int err = FFile.Size(size); err != 0)
        throw EDBFError("Cannot read memo file " + FFileName + ": " + SystemErrorText(err));
    return size;
}

// This always throws, so callers never continue past a damaged file.
void TDBFMemoFile::Damaged(const std::string& what) const {
    throw EDBFError("Memo file " + FFileName + " is damaged: " + what);
}

}  // namespace dalvera
