#include "platform/UTextEncoding.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/UCodePage.h"
#include "platform/UFileUtil.h"

namespace dalvera {

namespace {

std::atomic<int> gAnsiCodePage{1252};

// Reads up to n bytes from the start of the file; fewer when the file is shorter or unreadable.
std::string ReadFilePrefix(const std::string& fileName, std::size_t n) {
    TUniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    std::string out;
    if (!fd.Valid()) return out;
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd.Get(), out.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

void RemoveNuls(std::string& s) {
    if (std::memchr(s.data(), 0, s.size()) == nullptr) return;
    std::size_t w = 0;
    for (const char c : s) {
        if (c != '\0') s[w++] = c;
    }
    s.resize(w);
}

void DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
    out.clear();
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t a = p[2 * i];
        const std::uint32_t b = p[2 * i + 1];
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = unitAt(i);
        if (u < 0x80) {
            if (u != 0) out += static_cast<char>(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
    }
}

}  // namespace

void SetAnsiCodePage(int codePage) {
    TCodePage::Get(codePage);  // raises for an unsupported code page
    gAnsiCodePage = codePage;
}

int AnsiCodePage() { return gAnsiCodePage; }

std::string ReadFileBom(const std::string& fileName) {
    const std::string head = ReadFilePrefix(fileName, 3);
    if (head.size() < 2) return {};
    if (head.size() == 3 && head == "\xEF\xBB\xBF") return head;
    const std::string two = head.substr(0, 2);
    if (two == "\xFE\xFF" || two == "\xFF\xFE") return two;
    return {};
}

std::string EncodingNameOfBom(std::string_view bom) {
    if (bom == "\xEF\xBB\xBF") return kEncodingUtf8;
    if (bom == "\xFF\xFE") return kEncodingUnicode;
    if (bom == "\xFE\xFF") return kEncodingUnicodeBigEndian;
    return kEncodingAnsi;
}

std::string GuessEncodingWithoutBom(const std::string& fileName) {
    const std::string head = ReadFilePrefix(fileName, 4);
    if (head.size() == 4) {
        if (head[0] == '\0' && head[2] == '\0') return kEncodingUnicodeBigEndian;
        if (head[1] == '\0' && head[3] == '\0') return kEncodingUnicode;
    }
    return kEncodingUtf8;
}

std::string DetectFileEncoding(const std::string& fileName) {
    const std::string bom = ReadFileBom(fileName);
    if (!bom.empty()) return EncodingNameOfBom(bom);
    return GuessEncodingWithoutBom(fileName);
}

TTextDecoding DecodingOfEncodingName(std::string_view name) {
    if (name == kEncodingUnicodeBigEndian) return TTextDecoding::Utf16BE;
    if (name == kEncodingUnicode) return TTextDecoding::Utf16LE;
    if (name == kEncodingUtf8) return TTextDecoding::Utf8;
    return TTextDecoding::Ansi;
}

namespace {

// Whether any of the eight bytes of w is NUL or has its high bit set.
inline bool WordHasNulOrHigh(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    return ((w | ((w - kOnes) & ~w)) & kHighs) != 0;
}

inline std::uint64_t LoadWord(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

bool IsPlainAscii(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i zero = _mm_setzero_si128();
        // The high bit of a byte >= 0x80, or of the all-ones mark of a NUL.
        const auto bad = [&](const unsigned char* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_or_si128(x, _mm_cmpeq_epi8(x, zero));
        };
        std::size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            const __m128i m = _mm_or_si128(_mm_or_si128(bad(p + i), bad(p + i + 16)),
                                           _mm_or_si128(bad(p + i + 32), bad(p + i + 48)));
            if (_mm_movemask_epi8(m) != 0) return false;
        }
        for (; i + 16 <= n; i += 16)
            if (_mm_movemask_epi8(bad(p + i)) != 0) return false;
        // The last 16 bytes, overlapping what was checked: no byte-by-byte tail.
        return i == n || _mm_movemask_epi8(bad(p + n - 16)) == 0;
    }
#endif
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (WordHasNulOrHigh(LoadWord(p + i))) return false;
    if (i < n && n >= 8) return !WordHasNulOrHigh(LoadWord(p + n - 8));  // overlapping the words checked
    for (; i < n; ++i)
        if (p[i] == 0 || p[i] >= 0x80) return false;
    return true;
}

bool IsStrictUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip ASCII runs: straight to the next byte with the high bit set.
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
            if (mask != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
            i += 16;
        }
#endif
        while (i < n && p[i] < 0x80) ++i;
        if (i >= n) break;
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        std::uint32_t min;
        if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1Fu; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0Fu; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07u; min = 0x10000; }
        else return false;
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char b = p[i + k];
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool DecodeText(TTextDecoding decoding, std::string_view bytes, std::string& out) {
    switch (decoding) {
        case TTextDecoding::Utf8:
            if (!IsStrictUtf8(bytes)) return false;
            out.assign(bytes.data(), bytes.size());
            RemoveNuls(out);
            return true;
        case TTextDecoding::Utf16LE:
        case TTextDecoding::Utf16BE:
            DecodeUtf16(bytes, decoding == TTextDecoding::Utf16BE, out);
            return true;
        case TTextDecoding::Ansi:
            break;
    }
    // ASCII runs are copied as they are; the code page converts the rest.
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 8);
    const TCodePage& cp = TCodePage::Get(AnsiCodePage());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && p[j] < 0x80) ++j;
        out.append(bytes.data() + i, j - i);
        std::size_t k = j;
        while (k < n && p[k] >= 0x80) ++k;
        if (k > j) cp.ToUtf8(bytes.substr(j, k - j), out);
        i = k;
    }
    RemoveNuls(out);
    return true;
}

void EncodeText(TTextDecoding decoding, std::string_view utf8, std::string& out) {
    switch (decoding) {
        case TTextDecoding::Utf8:
            out.assign(utf8.data(), utf8.size());
            return;
        case TTextDecoding::Ansi:
            out.clear();
            TCodePage::Get(AnsiCodePage()).FromUtf8(utf8, out);
            return;
        case TTextDecoding::Utf16LE:
        case TTextDecoding::Utf16BE:
            break;
    }
    const bool bigEndian = decoding == TTextDecoding::Utf16BE;
    out.clear();
    out.reserve(utf8.size() * 2);
    const auto unit = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = NextUtf8(utf8, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
}

const char* EncodingNameOfDecoding(TTextDecoding decoding) {
    switch (decoding) {
        case TTextDecoding::Utf8:
            return kEncodingUtf8;
        case TTextDecoding::Utf16LE:
            return kEncodingUnicode;
        case TTextDecoding::Utf16BE:
            return kEncodingUnicodeBigEndian;
        case TTextDecoding::Ansi:
            break;
    }
    return kEncodingAnsi;
}

}  // namespace dalvera
