/*
 * Encodes and decodes the FoxPro memo layout on top of the base memo file. The header is
 * big-endian and holds the next free block and a 16-bit block size. Each run is tagged with a type
 * word and a data length, so reads take exactly that many bytes.
 */
#include "dbf/memo/UDBFFoxProMemo.h"

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

void TDBFFoxProMemo::EncodeHeader(std::vector<std::uint8_t>& header) const {
    SetBE32(header.data(), FNextBlock);
    header[4] = header[5] = 0;
    header[6] = static_cast<std::uint8_t>(FBlockSize >> 8);
    header[7] = static_cast<std::uint8_t>(FBlockSize);
}

void TDBFFoxProMemo::DecodeHeader(const std::uint8_t* header) {
    FNextBlock = GetBE32(header);
    FBlockSize = static_cast<std::uint32_t>((header[6] << 8) | header[7]);
    // A stored block size of 0 reads as 1-byte blocks, so the base class's divisions by FBlockSize
    // still work.
    if (FBlockSize == 0) FBlockSize = 1;
}

void TDBFFoxProMemo::EncodeRun(std::string_view data, bool text, std::string& run) const {
    std::uint8_t head[8];
    SetBE32(head, text ? 1 : 0);
    SetBE32(head + 4, static_cast<std::uint32_t>(data.size()));
    run.assign(reinterpret_cast<const char*>(head), 8);
    run.append(data);
}

void TDBFFoxProMemo::ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t, std::string& out, bool* isText) {
    std::uint8_t head[8];
    ReadExact(pos, head, 8);
    const std::uint32_t type = GetBE32(head);
    const std::uint32_t length = GetBE32(head + 4);
    if (pos + 8 + length > fileSize)
        Damaged("memo at block " + std::to_string(pos / FBlockSize) + " of " + std::to_string(length) +
                " bytes runs past the end of the file");
    // Type 1 marks text. Any other value, such as the 0 written for a copied binary memo, reports
    // binary.
    if (isText) *isText = type == 1;
    out.resize(length);
    ReadExact(pos + 8, out.data(), out.size());
}

}  // namespace dalvera
