// TDBFFoxProMemo: the FoxPro 2, Visual FoxPro and Codebase memo file (.FPT).
//
// Header (512 bytes): 0 u32 BE `nextBlock`; 4..5 zero; 6 u16 BE `blockSize` (64 in files this
//   handler creates; 0 means 1-byte blocks); the rest zero. The first memo of a new file starts
//   at block 512 / blockSize.
// Memo run: u32 BE `recordType` (1 text, anything else binary: picture, object) + u32 BE
//   `dataLength`; the data; zeros to the block boundary. Memos are written with type 1; a copied
//   binary memo keeps type 0.
#pragma once

#include "dbf/memo/UDBFMemoFile.h"

namespace dalvera {

class TDBFFoxProMemo : public TDBFMemoFile {
public:
    using TDBFMemoFile::TDBFMemoFile;

protected:
    std::uint32_t NewBlockSize() const override { return 64; }
    std::uint32_t FirstFreeBlock() const override { return (512 + FBlockSize - 1) / FBlockSize; }
    std::size_t HeaderReadSize() const override { return 8; }
    void EncodeHeader(std::vector<std::uint8_t>& header) const override;
    void DecodeHeader(const std::uint8_t* header) override;
    void EncodeRun(std::string_view data, bool text, std::string& run) const override;
    void ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t length, std::string& out,
                 bool* isText) override;
};

}  // namespace dalvera
