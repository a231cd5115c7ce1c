// TDBFClipperMemo: the Clipper memo file (.DBT). Written in the dBase III layout (header u32 LE
// `nextBlock` in a 512-byte first block; runs of data + 0x1A 0x1A, zero padded to 512 bytes),
// which every Clipper-dialect reader accepts. Read: dBase III runs, and also runs that start with
// a block header FF FF xx xx + u32 LE `totalLength` (data + 8), which some writers use.
#pragma once

#include "dbf/memo/UDBFMemoFile.h"

namespace dalvera {

class TDBFClipperMemo : public TDBFMemoFile {
public:
    using TDBFMemoFile::TDBFMemoFile;

protected:
    void ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t length, std::string& out,
                 bool* isText) override;
};

}  // namespace dalvera
