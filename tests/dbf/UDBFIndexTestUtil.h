// Helpers shared by the index file tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbf/index/UDBFIndexFile.h"

namespace dalvera::test {

// (key bytes, record number) pairs in the order a scan visits them.
using TIndexEntries = std::vector<std::pair<std::string, std::uint32_t>>;

inline TIndexEntries ScanEntries(TDBFIndexFile& f, int tagNo, const TDBFKeyRange& range = {}) {
    TIndexEntries out;
    const std::size_t length = f.Tag(tagNo).keyLength;
    f.Scan(tagNo, range, [&](const std::uint8_t* key, std::uint32_t recNo) {
        out.emplace_back(std::string(reinterpret_cast<const char*>(key), length), recNo);
        return true;
    });
    return out;
}

}  // namespace dalvera::test
