// Replaces a table file as a whole, crash-safely: the new image (header, descriptor area,
// records, end byte 0x1A) is written into a temporary file beside the table, flushed to disk and
// renamed over the table, and the folder is flushed. A crash leaves the old or the new table,
// never a mix; on failure the temporary file is removed and the table is untouched. WriteImage
// only writes and flushes the new image under a given name, for a caller that commits it together
// with other files (TDBFRewriteCommit).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dalvera {

class TDBFTableRewriter {
public:
    // Fills one record of the new table; returns false when there are no more.
    using TProduce = std::function<bool(std::uint8_t* record)>;

    // header: headerSize bytes whose dataOffset and recLen already describe the new image; its
    // numRecs is set to the number of records produced. mode: permissions of the new file.
    // Returns that number. Raises EDBFError naming the file on failure.
    // REQUIRES: the caller holds the table exclusively (nobody else writes it meanwhile).
    static std::uint32_t Rewrite(const std::string& path, std::vector<std::uint8_t> header,
                                 const std::vector<std::uint8_t>& descriptorArea, std::uint32_t recLen, mode_t mode,
                                 const TProduce& produce);

    // Writes the same image as Rewrite into imagePath (created or truncated), flushed to disk, and
    // renames nothing; path names the table in messages. On failure imagePath is removed.
    // REQUIRES: the caller holds the table exclusively; imagePath is not the table's own path.
    static std::uint32_t WriteImage(const std::string& path, const std::string& imagePath,
                                    std::vector<std::uint8_t> header, const std::vector<std::uint8_t>& descriptorArea,
                                    std::uint32_t recLen, mode_t mode, const TProduce& produce);
};

}  // namespace dalvera
