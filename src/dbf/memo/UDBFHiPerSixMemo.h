// TDBFHiPerSixMemo: the HiPer-Six memo file (.SMT).
//
// Header (first 16 bytes of a 512-byte area): 0 u32 LE `nextBlock`; 4 u32 LE `blockSize` (64 in
//   files this handler creates; only the low 16 bits are used); 8 the signature "SIxMemo" zero
//   padded to 8 bytes; the rest of the 512 bytes zero.
// Memo run: the data only, from a block boundary, zero padded; the length lives in the record's
//   10-byte reference (u16 LE 1, u32 LE length, u32 LE block).
#pragma once

#include "dbf/memo/UDBFMemoFile.h"

namespace dalvera {

class TDBFHiPerSixMemo : public TDBFMemoFile {
public:
    using TDBFMemoFile::TDBFMemoFile;

protected:
    std::uint32_t NewBlockSize() const override { return 64; }
    std::uint32_t FirstFreeBlock() const override { return (512 + FBlockSize - 1) / FBlockSize; }
    std::size_t HeaderReadSize() const override { return 16; }
    std::size_t HeaderUpdateSize() const override { return 16; }
    void EncodeHeader(std::vector<std::uint8_t>& header) const override;
    void DecodeHeader(const std::uint8_t* header) override;
    void EncodeRun(std::string_view data, bool text, std::string& run) const override;
    void ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t length, std::string& out,
                 bool* isText) override;
};

}  // namespace dalvera
