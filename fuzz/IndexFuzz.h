// The walk the index file targets run over a file made from fuzz input: open it read-only and
// scan every tag whole and in a few ranges, then open it read-write and add and delete keys in an
// update before scanning again. Errors the engine raises for a damaged file (EDBFError) are the
// expected outcome; any other exception, a sanitizer report or a hang is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/index/UDBFIndexFile.h"

namespace dalvera::fuzz {

// Keys kept from a scan to serve as range bounds and as keys to add and delete.
constexpr std::size_t kKeptKeys = 8;

struct TIndexKeys {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> recNos;
    std::size_t count = 0;  // entries the scan visited
};

// Scans the tag whole, keeping the first keys met and, after kKeptKeys, every 64th one.
inline TIndexKeys ScanTag(TDBFIndexFile& file, int tag) {
    TIndexKeys kept;
    const std::size_t length = file.Tag(tag).keyLength;
    std::size_t seen = 0;
    file.Scan(tag, {}, [&](const std::uint8_t* key, std::uint32_t recNo) {
        if (kept.keys.size() < kKeptKeys || seen % 64 == 0) {
            kept.keys.emplace_back(reinterpret_cast<const char*>(key), length);
            kept.recNos.push_back(recNo);
        }
        ++seen;
        return true;
    });
    kept.count = seen;
    return kept;
}

inline const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Scans between pairs of kept keys (and from / to the ends), with each kind of bound, and one
// scan that stops after its first entry.
inline void ScanRanges(TDBFIndexFile& file, int tag, const TIndexKeys& kept) {
    const auto count = [](const std::uint8_t*, std::uint32_t) { return true; };
    for (std::size_t i = 0; i < kept.keys.size() && i < 4; ++i) {
        const std::string& low = kept.keys[i];
        const std::string& high = kept.keys[kept.keys.size() - 1 - i];
        file.Scan(tag, {Bytes(low), true, Bytes(high), true}, count);
        file.Scan(tag, {Bytes(low), false, Bytes(high), false}, count);
        file.Scan(tag, {Bytes(high), true, Bytes(low), true}, count);
        file.Scan(tag, {nullptr, true, Bytes(low), false}, count);
        file.Scan(tag, {Bytes(high), false, nullptr, true}, count);
    }
    file.Scan(tag, {}, [](const std::uint8_t*, std::uint32_t) { return false; });
}

// Adds keys (kept ones under new record numbers, and made-up ones) and deletes kept entries in
// one update, then scans the tag again: it must hold as many entries as before, plus the keys
// added and minus the entries deleted. An update that fails is aborted, as the table handler does.
inline void ChangeTag(TDBFIndexFile& file, int tag, const TIndexKeys& kept, std::uint8_t seed) {
    const std::size_t length = file.Tag(tag).keyLength;
    std::vector<std::string> added;
    for (int i = 0; i < 6; ++i) added.emplace_back(length, static_cast<char>(seed + 37 * i));
    for (const std::string& k : kept.keys) added.push_back(k);
    std::size_t expected = kept.count;
    file.BeginUpdate();
    try {
        std::uint32_t recNo = 0x10000u + seed;
        for (const std::string& k : added) expected += file.AddKey(tag, recNo++, Bytes(k)) ? 1 : 0;
        for (std::size_t i = 0; i < kept.keys.size(); i += 2)
            expected -= file.DeleteKey(tag, kept.recNos[i], Bytes(kept.keys[i])) ? 1 : 0;
        expected -= file.DeleteKey(tag, 0x10000u + seed, Bytes(added[0])) ? 1 : 0;
        file.EndUpdate();
    } catch (const EDBFError&) {
        file.AbortUpdate();
        throw;
    }
    const std::size_t count = ScanTag(file, tag).count;
    if (count != expected)
        Fail("tag " + std::to_string(tag) + " holds " + std::to_string(count) + " entries after the update, not " +
             std::to_string(expected));
}

// The whole walk. prepare is called after each Open (CDX files need their tags' key types set).
inline void ExerciseIndexFile(TDBFIndexFile& file, const TDBFIndexFileParams& params, std::uint8_t seed,
                              const std::function<void(TDBFIndexFile&)>& prepare) {
    for (const bool readWrite : {false, true}) {
        try {
            file.Open(readWrite, params);
        } catch (const EDBFError&) {
            return;
        }
        prepare(file);
        for (int tag = 0; tag < file.TagCount(); ++tag) {
            try {
                const TIndexKeys kept = ScanTag(file, tag);
                ScanRanges(file, tag, kept);
                if (readWrite) ChangeTag(file, tag, kept, seed);
            } catch (const EDBFError&) {
            }
        }
        file.Close();
    }
}

}  // namespace dalvera::fuzz
