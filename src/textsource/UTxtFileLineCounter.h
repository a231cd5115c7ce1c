// Counts the lines of a text file without decoding it, and keeps the counts of the process.
//
// Lines are counted the way the block reader splits them: a line ends at LF, at CR LF or at a CR
// alone, and a last line without a line end counts when it holds any character (NUL characters
// and the byte-order mark do not count). UTF-16 files (by their byte-order mark or by the zero-byte
// probe) are scanned in code units, every other file in bytes. The scan reads the file in chunks
// of a fixed size through one buffer, so memory does not depend on the size of the file.
#pragma once

#include <cstdint>
#include <string>

namespace dalvera {

class TTxtFileLineCounter {
public:
    explicit TTxtFileLineCounter(std::string fileName) : FFileName(std::move(fileName)) {}
    // The number of lines; 0 for a file that cannot be opened or read.
    std::int64_t Count() const;

private:
    std::string FFileName;
};

// The number of lines of the file, counted now.
std::int64_t CountLines(const std::string& fileName);

// The number of lines through the process-wide cache: a file is counted again only when its
// modification time or its size changed since it was counted. File names are compared exactly.
// Safe to call from several threads.
std::int64_t GetLineCount(const std::string& fileName);

// Forgets every cached count.
void ClearLineCountCache();

}  // namespace dalvera
