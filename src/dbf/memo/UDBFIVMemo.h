// TDBFIVMemo: the dBase IV, V and VII memo file (.DBT).
//
// Header (first block, block-size bytes): 0 u32 LE `nextBlock`; 4..7 zero; 8 `tableName` (8 bytes,
//   the table's base name, zero padded); 16 the bytes 00 00 02 01; 20 u16 LE `blockSize` (512 in
//   files this handler creates); the rest zero. A block size of 0 (dBase III style header) reads
//   as 512.
// Memo run: 8-byte block header FF FF 08 00 + u32 LE `totalLength` (data + 8); the data; the end
//   mark 0x1F (not counted in the length); zeros to the block boundary. A run without that signature is read the dBase III way (data up to 0x1A),
//   as tables converted from dBase III carry such runs.
#pragma once

#include <algorithm>

#include "dbf/memo/UDBFMemoFile.h"

namespace dalvera {

class TDBFIVMemo : public TDBFMemoFile {
public:
    using TDBFMemoFile::TDBFMemoFile;

protected:
    std::uint32_t NewBlockSize() const override { return 512; }
    // Block 0, but never less than the header: a damaged file may announce a smaller block.
    std::size_t HeaderAreaSize() const override { return std::max<std::size_t>(FBlockSize, HeaderReadSize()); }
    std::size_t HeaderReadSize() const override { return 22; }
    void EncodeHeader(std::vector<std::uint8_t>& header) const override;
    void DecodeHeader(const std::uint8_t* header) override;
    void EncodeRun(std::string_view data, bool text, std::string& run) const override;
    void ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t length, std::string& out,
                 bool* isText) override;
};

}  // namespace dalvera
