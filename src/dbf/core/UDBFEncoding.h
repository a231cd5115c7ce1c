// Text encoding of a DBF table: converts C and V field contents (and memo text) between the
// table's code page and UTF-8.
//
// Code pages come from TCodePage (built-in Windows-1252, glibc iconv for the others); the DOS
// code pages that iconv lacks and DBF files still name are built in here: Mazovia (620).
// Instances are immutable and shared (Get caches one per code page).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dalvera {

class TCodePage;

class TDBFEncoding {
public:
    // The shared encoding of a Windows code page; raises EConvertError when it is not supported.
    static const TDBFEncoding& Get(int codePage);
    static bool IsSupported(int codePage);

    int CodePage() const { return FCodePage; }
    // Bytes of the code page → UTF-8 (appended to nothing: out is replaced).
    void Decode(std::string_view bytes, std::string& out) const;
    // UTF-8 → bytes of the code page; false when a character has no byte (it becomes '?').
    bool Encode(std::string_view utf8, std::string& out) const;

    explicit TDBFEncoding(int codePage);  // use Get

private:
    int FCodePage;
    const TCodePage* FPage = nullptr;  // shared, not owned; null for a built-in table
    std::array<std::uint32_t, 256> FTable{};                   // built-in: byte → code point
    std::vector<std::pair<std::uint32_t, std::uint8_t>> FReverse;  // built-in: sorted code point → byte
};

}  // namespace dalvera
