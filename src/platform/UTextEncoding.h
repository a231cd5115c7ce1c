// Encoding names of source text files, byte-order marks and the block decoders.
//
// An encoding is named by one of the strings below (compared exactly). Reading maps a name to one
// of four decodings: UTF-16 LE ("Unicode"), UTF-16 BE ("Unicode Big Endian"), strict UTF-8
// ("UTF-8") and the Ansi code page (every other name, "UTF-8 + BOM" included). The Ansi code page
// is Windows-1252 unless the process sets another one with SetAnsiCodePage.
//
// Every decoder turns bytes into UTF-8 and drops NUL characters: a NUL never reaches a line or a
// value, and never hides the text that follows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dalvera {

inline constexpr const char* kEncodingAutoDetect = "Auto Detect";
inline constexpr const char* kEncodingAnsi = "Ansi";
inline constexpr const char* kEncodingAnsiUpper = "ANSI";
inline constexpr const char* kEncodingUtf8 = "UTF-8";
inline constexpr const char* kEncodingUtf8Bom = "UTF-8 + BOM";
inline constexpr const char* kEncodingUnicode = "Unicode";
inline constexpr const char* kEncodingUnicodeBigEndian = "Unicode Big Endian";

// The code page that "Ansi" stands for (1252 by default). Setting an unsupported code page raises
// EConvertError and keeps the previous one.
void SetAnsiCodePage(int codePage);
int AnsiCodePage();

// The file's byte-order mark (EF BB BF, FF FE or FE FF) or empty. A file that cannot be opened has
// none.
std::string ReadFileBom(const std::string& fileName);
// "UTF-8", "Unicode" or "Unicode Big Endian" for a mark; "Ansi" for anything else.
std::string EncodingNameOfBom(std::string_view bom);
// Without a mark: "Unicode Big Endian" when bytes 0 and 2 are zero, "Unicode" when bytes 1 and 3
// are zero (files of at least 4 bytes), else "UTF-8".
std::string GuessEncodingWithoutBom(const std::string& fileName);
// The mark's encoding when the file has a mark, else GuessEncodingWithoutBom.
std::string DetectFileEncoding(const std::string& fileName);

enum class TTextDecoding : std::uint8_t { Ansi, Utf8, Utf16LE, Utf16BE };

// The decoding used for reading a file with the named encoding ("Auto Detect" must be resolved
// first; here it reads as Ansi like every unknown name).
TTextDecoding DecodingOfEncodingName(std::string_view name);

// Bytes per code unit: 2 for UTF-16, else 1.
inline std::size_t CodeUnitSize(TTextDecoding d) {
    return d == TTextDecoding::Utf16LE || d == TTextDecoding::Utf16BE ? 2 : 1;
}

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool IsStrictUtf8(std::string_view bytes);
// True when every byte is 1..127: such text decodes to itself from UTF-8 and every Ansi code page.
bool IsPlainAscii(std::string_view bytes);

// Decodes bytes to UTF-8 into out (replacing its content) and drops NUL characters.
// Ansi: through the Ansi code page; never fails. UTF-16: an odd trailing byte is dropped, an
// unpaired surrogate becomes U+FFFD; never fails. Utf8: returns false (out unspecified) when the
// bytes are not strict UTF-8.
bool DecodeText(TTextDecoding decoding, std::string_view bytes, std::string& out);

// The reverse of DecodeText: UTF-8 text as bytes of the decoding into out (replacing its content).
// Ansi: a character the code page lacks becomes "?"; UTF-16: surrogate pairs above U+FFFF.
void EncodeText(TTextDecoding decoding, std::string_view utf8, std::string& out);
// The encoding name that reads with the decoding: "Ansi", "UTF-8", "Unicode", "Unicode Big Endian".
const char* EncodingNameOfDecoding(TTextDecoding decoding);

}  // namespace dalvera
