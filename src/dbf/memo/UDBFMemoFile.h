// TDBFMemoFile: a table's memo file, the dBase III layout (.DBT), and the base of the other
// layouts (TDBFIVMemo, TDBFClipperMemo, TDBFFoxProMemo, TDBFHiPerSixMemo).
//
// A memo file is a sequence of fixed-size blocks. Block 0 (and, for FoxPro and HiPer-Six, the
// blocks up to byte 512) holds the header; every memo occupies a run of whole blocks starting at
// the block number the table record stores. Memos are only appended: a changed memo goes to new
// blocks at the end, and the old ones stay unused until the memo file is packed.
//
// dBase III file: header block of 512 bytes: offset 0, u32 LE `nextBlock` (next free block); the
//   rest zero. A memo run: the data, then two 0x1A bytes, then zeros to the block boundary. Data
//   holding 0x1A cannot be written (EConvertError): it would read back cut.
//
// The memo file moves bytes only: text conversion through the table's code page is the table
// handler's business, which knows whether the field holds text or binary data.
//
// Invariants:
// - FBlockSize >= 1. A memo is appended at the block that follows the end of the file (never
//   before the first free block of a new file); FNextBlock, written to the header after it, is
//   the block after the memo. The header's value is not trusted for writing: a stale or damaged
//   one would make a memo overwrite others.
// - Every block number and length read from the file or a record is checked against the file
//   size before it is used: a damaged file raises EDBFError naming it, never reads out of range.
// - A memo is written completely (data and padding) before the header that counts it; a failed
//   write leaves unreferenced blocks, never a header pointing past the data.
// - Writers of one file exclude each other with an open-file-description lock on the header, and
//   the next free block is re-read from disk under that lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UExceptions.h"
#include "platform/UPositionalFile.h"

namespace dalvera {

class TDBFMemoFile {
public:
    explicit TDBFMemoFile(std::string fileName);
    virtual ~TDBFMemoFile() = default;
    TDBFMemoFile(const TDBFMemoFile&) = delete;
    TDBFMemoFile& operator=(const TDBFMemoFile&) = delete;

    // Creates the file (replacing any of that name) with an empty header, and keeps it open for
    // writing. tableName: the table's base name (the dBase IV header records it).
    void Create(const std::string& tableName);
    // Opens an existing file and reads its header ("Error opening memo file\r\n%s" when short).
    void Open(bool readWrite);
    void Close();
    bool IsOpen() const { return FFile.Valid(); }
    const std::string& FileName() const { return FFileName; }

    // Appends one memo; returns the block where it starts. text: false marks the memo binary
    // where the layout can (FoxPro block type 0), as when a binary memo is copied.
    std::uint32_t Write(std::string_view data, bool text = true);
    // Replaces out by the memo that starts at block. length: the length the record stores (only
    // the layouts without a length in the file use it). isText: false when the file marks the
    // memo as binary (FoxPro block types other than 1).
    void Read(std::uint32_t block, std::uint32_t length, std::string& out, bool* isText = nullptr);
    // Checks, under the write lock, what Write checks before it writes anything: the file is open
    // for writing and its header names no block past the end of the file. Raises EDBFError
    // naming the file; writes nothing.
    void CheckWritable();
    // Empties the file: header only, next free block back to its start value.
    void ZapMemo();
    // Flushes the file to disk.
    void Sync();

    // No memo is written where the file would reach limit bytes (EFileSizeLimit, nothing written).
    void SetSizeLimit(std::uint64_t limit) { FSizeLimit = limit; }

    std::uint32_t BlockSize() const { return FBlockSize; }
    std::uint32_t NextBlock() const { return FNextBlock; }

protected:
    // ---- layout, overridden per file kind
    virtual std::uint32_t NewBlockSize() const { return 512; }
    virtual std::uint32_t FirstFreeBlock() const { return 1; }
    // Bytes of the header area a new file starts with.
    virtual std::size_t HeaderAreaSize() const { return 512; }
    // Bytes read by Open; a shorter file fails.
    virtual std::size_t HeaderReadSize() const { return 4; }
    // Fills the header bytes [0, HeaderAreaSize) from FBlockSize, FNextBlock and the table name.
    virtual void EncodeHeader(std::vector<std::uint8_t>& header) const;
    // How many leading header bytes change when a memo is appended.
    virtual std::size_t HeaderUpdateSize() const { return 4; }
    // Sets FBlockSize and FNextBlock from the bytes Open read.
    virtual void DecodeHeader(const std::uint8_t* header);
    // The bytes of one memo run before padding: block header, data, terminator.
    virtual void EncodeRun(std::string_view data, bool text, std::string& run) const;
    // Reads the memo starting at byte offset pos; fileSize is the file's size.
    virtual void ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t length, std::string& out,
                         bool* isText);

    // ---- helpers for the layouts
    // Reads exactly n bytes at pos, or fails naming the file.
    void ReadExact(std::uint64_t pos, void* buf, std::size_t n) const;
    // Reads up to n bytes; returns the count.
    std::size_t ReadSome(std::uint64_t pos, void* buf, std::size_t n) const;
    void WriteExact(std::uint64_t pos, const void* buf, std::size_t n);
    std::uint64_t FileSize() const;
    [[noreturn]] void Damaged(const std::string& what) const;
    // dBase III run: bytes up to the first 0x1A, at most up to the end of the file.
    void ReadTerminated(std::uint64_t pos, std::uint64_t fileSize, std::string& out) const;

    std::string FFileName;
    std::string FTableName;
    TPositionalFile FFile;
    bool FReadWrite = false;
    std::uint32_t FBlockSize = 512;
    std::uint32_t FNextBlock = 1;
    std::uint64_t FSizeLimit = kDBFFileSizeLimit;

private:
    void WriteHeader();
    void RefreshHeader();
    void CheckOpenForWriting() const;
    // Reads the header again (another writer may have appended) and checks it against the size
    // of the file; the caller holds the write lock.
    void CheckHeaderFitsFile();
};

}  // namespace dalvera
