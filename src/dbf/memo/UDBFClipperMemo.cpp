/*
 * Reads a Clipper memo run. A run that opens with FF FF and has a full 8-byte head is read by its
 * stored total length; anything else falls back to the dBase III terminator scan.
 */
#include "dbf/memo/UDBFClipperMemo.h"

#include "dbf/core/UDBFLayout.h"

namespace dalvera {

using namespace dbf;

void TDBFClipperMemo::ReadRun(std::uint64_t pos, std::uint64_t fileSize, std::uint32_t, std::string& out, bool*) {
    std::uint8_t head[8] = {};
    const std::size_t got = ReadSome(pos, head, 8);
    if (got < 8 || head[0] != 0xFF || head[1] != 0xFF) {
        ReadTerminated(pos, fileSize, out);
        return;
    }
    // The stored total counts the 8 head bytes as well, so a total of 20 gives 12 bytes of data.
    const std::uint32_t total = GetLE32(head + 4);
    if (total < 8 || pos + total > fileSize)
        Damaged("memo at block " + std::to_string(pos / FBlockSize) + " has length " + std::to_string(total) +
                ", beyond the end of the file");
    out.resize(total - 8);
    ReadExact(pos + 8, out.data(), out.size());
}

}  // namespace dalvera
