#include "dbf/memo/UDBFIVMemo.h"

#include <algorithm>
#include <cstring>

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

namespace {
constexpr std::uint8_t kRunSign[4] = {0xFF, 0xFF, 0x08, 0x00};
}

void TDBFIVMemo::EncodeHeader(std::vector<std::uint8_t>& header) const {
    SetLE32(header.data(), FNextBlock);
    std::memset(header.data() + 4, 0, 16);
    std::memcpy(header.data() + 8, FTableName.data(), std::min<std::size_t>(FTableName.size(), 8));
    header[18] = 0x02;
    header[19] = 0x01;
    SetLE16(header.data() + 20, static_cast<std::uint16_t>(FBlockSize));
}

void TDBFIVMemo::DecodeHeader(const std::uint8_t* header) {
    FNextBlock = GetLE32(header);
    FBlockSize = GetLE16(header + 20);
    if (FBlockSize == 0) FBlockSize = 512;
}

void TDBFIVMemo::EncodeRun(std::string_view data, bool, std::string& run) const {
    std::uint8_t head[8];
    std::memcpy(head, kRunSign, 4);
    SetLE32(head + 4, static_cast<std::uint32_t>(data.size() + 8));
    run.assign(reinterpret_cast<const char*>(head), 8);
    run.append(data);
    run.push_back('\x1F');  // readers that take whole blocks stop at this end mark
}

void TDBFIVMemo::ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t, std::string& out, bool*) {
    std::uint8_t head[8] = {};
    const std::size_t got = ReadSome(pos, head, 8);
    if (got < 8 || std::memcmp(head, kRunSign, 4) != 0) {
        ReadTerminated(pos, fileSize, out);
        return;
    }
    const std::uint32_t total = GetLE32(head + 4);
    if (total < 8) Damaged("memo at block " + std::to_string(pos / FBlockSize) + " has length " + std::to_string(total));
    if (pos + total > fileSize)
        Damaged("memo at block " + std::to_string(pos / FBlockSize) + " of " + std::to_string(total) +
                " bytes runs past the end of the file");
    // The length in the block header counts the 8 header bytes and the data, and nothing else is
    // part of the memo: bytes after it (an end mark 0x1F, padding, or the tail of an older, longer
    // memo a writer left in the block) are not read.
    out.resize(total - 8);
    ReadExact(pos + 8, out.data(), out.size());
}

}  // namespace dalvera
