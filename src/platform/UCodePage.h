// Conversion between Windows code pages and UTF-8, the program's inner text form.
//
// Single-byte code pages convert through a 256-entry table built once per code page (Windows-1252
// from a built-in table, so that it never fails; the others from glibc iconv). Multi-byte code
// pages (932, 936, 949, 950, ...) convert through iconv on each call. Objects are immutable once
// built and may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dalvera {

class TCodePage {
public:
    virtual ~TCodePage() = default;

    // The shared converter of a Windows code page number (1252, 1251, 437, 65001 for UTF-8, ...).
    // Raises EConvertError "Unsupported code page: N" when neither the built-in tables nor iconv
    // know it.
    static const TCodePage& Get(int codePage);
    static bool IsSupported(int codePage);
    // The iconv name used for a Windows code page ("CP1251", "UTF-8", ...).
    static std::string IconvName(int codePage);

    int Number() const { return FNumber; }
    virtual bool IsSingleByte() const = 0;

    // Decodes bytes of this code page to UTF-8. Bytes that have no character become U+FFFD.
    virtual void ToUtf8(std::string_view bytes, std::string& out) const = 0;
    std::string ToUtf8(std::string_view bytes) const {
        std::string out;
        ToUtf8(bytes, out);
        return out;
    }

    // Encodes UTF-8 text in this code page. Characters the code page cannot represent (and
    // invalid UTF-8) become substitute; the result tells whether every character was exact.
    virtual bool FromUtf8(std::string_view utf8, std::string& out, char substitute = '?') const = 0;
    std::string FromUtf8(std::string_view utf8) const {
        std::string out;
        FromUtf8(utf8, out);
        return out;
    }

protected:
    explicit TCodePage(int number) : FNumber(number) {}

private:
    int FNumber;
};

// Appends the UTF-8 form of code point cp (U+FFFD for values that are not characters).
void AppendUtf8(std::string& out, std::uint32_t cp);

// Decodes one UTF-8 sequence at s[i], advancing i; returns U+FFFD (and advances one byte) for an
// invalid sequence.
std::uint32_t NextUtf8(std::string_view s, std::size_t& i);

bool IsValidUtf8(std::string_view s);

}  // namespace dalvera
