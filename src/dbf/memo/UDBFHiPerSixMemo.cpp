/*
 * Handles the HiPer-Six header, which holds a little-endian next block, the block size and a
 * signature. Its runs hold only raw data, and their length comes from the record's reference, not
 * from the file.
 */
#include "dbf/memo/UDBFHiPerSixMemo.h"

#include <cstring>

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

void TDBFHiPerSixMemo::EncodeHeader(std::vector<std::uint8_t>& header) const {
    SetLE32(header.data(), FNextBlock);
    SetLE32(header.data() + 4, FBlockSize);
    std::memset(header.data() + 8, 0, 8);
    std::memcpy(header.data() + 8, "SIxMemo", 7);
}

void TDBFHiPerSixMemo::DecodeHeader(const std::uint8_t* header) {
    FNextBlock = GetLE32(header);
    // Only the low 16 bits count: a stored 0x00010040 reads as 64. A result of 0 is rejected by
    // the base class after decoding.
    FBlockSize = GetLE32(header + 4) & 0xFFFF;
}

void TDBFHiPerSixMemo::EncodeRun(std::string_view data, bool, std::string& run) const { run.assign(data); }

void TDBFHiPerSixMemo::ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t length, std::string& out, bool*) {
    if (pos + length > fileSize)
        Damaged("memo at block " + std::to_string(pos / FBlockSize) + " of " + std::to_string(length) +
                " bytes runs past the end of the file");
    out.resize(length);
    ReadExact(pos, out.data(), out.size());
}

}  // namespace dalvera
