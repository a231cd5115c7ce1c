// Reads a text file of any size as a sequence of lines, block by block.
//
// The file is read in blocks of BlockSize bytes (4 MiB by default) through one reusable buffer.
// Every block ends at a line end (or at the end of the file), so a line is never split between
// two blocks and a CR LF pair is never torn apart; the buffer grows beyond BlockSize only to hold
// a single line that is longer than a block. Each block is decoded on its own:
//   "Unicode" UTF-16 LE, "Unicode Big Endian" UTF-16 BE, "UTF-8" strict UTF-8 (a line that is not
//   valid UTF-8 is decoded with the Ansi code page instead), every other name the Ansi code page;
//   "Auto Detect" (or an empty name) takes the encoding from the file's byte-order mark.
// Lines end at CR LF, CR alone or LF alone; a final line without a line end is a line; a line end
// at the end of the file adds no empty line. NUL characters are dropped from the text. A U+FEFF that
// starts the text read after Open or Reset (the byte-order mark of a UTF-8 or UTF-16 file) is
// dropped; one inside the text is kept.
//
// Invariants: the text of the current block is always whole lines; CurrentLine stays valid until
// the next ReadLine, HasMore, Reset, SetStartPosition, SetEncodingName or Open; memory is bounded
// by one block (plus the longest line) whatever the size of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UFileUtil.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

class TBlockTextReader {
public:
    static constexpr std::size_t kDefaultBlockSize = 4u << 20;

    // blockSize is rounded up to an even number of at least 16 bytes.
    explicit TBlockTextReader(std::size_t blockSize = kDefaultBlockSize);
    TBlockTextReader(const TBlockTextReader&) = delete;
    TBlockTextReader& operator=(const TBlockTextReader&) = delete;

    // Opens the file read-only and sets the encoding from its byte-order mark (as
    // SetEncodingName("Auto Detect")). Raises EInOutError when the file cannot be opened or is not
    // a regular file. A previous file is closed first.
    void Open(const std::string& fileName);
    // A non-empty name other than "Auto Detect" is used as given; otherwise the byte-order mark's
    // encoding. Restarts reading at the start position.
    void SetEncodingName(const std::string& name);
    // Reading starts at this byte offset (clamped to 0..FileSize) from now on and after Reset.
    void SetStartPosition(std::int64_t offset);
    // Whether another line can be read. May read the next block.
    bool HasMore();
    // Hands out the next line as CurrentLine, or an empty line past the end. LineNumber counts
    // every call. Raises EInOutError when the file cannot be read.
    void ReadLine();
    // Back to the start position with nothing buffered; encoding and start position stay.
    void Reset();

    std::string_view CurrentLine() const { return FCurrentLine; }
    int LineNumber() const { return FLineNumber; }
    const std::string& FileName() const { return FFileName; }
    const std::string& EncodingName() const { return FEncodingName; }
    const std::string& Bom() const { return FBom; }
    std::int64_t FileSize() const { return FFileSize; }
    std::int64_t StartPosition() const { return FStartPosition; }
    TTextDecoding Decoding() const { return FDecoding; }

private:
    // Loads the next block of whole lines; false when the file has nothing more.
    bool LoadBlock();
    // Bytes of FRaw[0, FRawLen) that form whole lines (0 when no line end fits, before the end).
    std::size_t CompleteLinesLength() const;
    void ClearBuffer();

    std::size_t FBlockSize;
    std::string FFileName;
    TUniqueFd FFd;
    std::int64_t FFileSize = 0;
    std::int64_t FStartPosition = 0;
    std::int64_t FReadPos = 0;  // file offset of the next read
    bool FEof = true;           // nothing left to read from the file
    std::string FBom;
    std::string FEncodingName;
    TTextDecoding FDecoding = TTextDecoding::Ansi;

    std::vector<char> FRaw;    // raw bytes: the block [0, FBlockLen) and the bytes after it
    std::size_t FRawLen = 0;   // bytes held in FRaw
    std::size_t FBlockLen = 0; // bytes of FRaw that form the current block
    std::string FDecoded;      // decoded text when the block could not be used as it is
    std::string_view FText;    // the current block's text (whole lines)
    std::size_t FPos = 0;      // start of the next line in FText
    bool FFirstBlock = true;

    std::string_view FCurrentLine;
    int FLineNumber = 0;
};

}  // namespace dalvera
