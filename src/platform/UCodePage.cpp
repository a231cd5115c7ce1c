#include "platform/UCodePage.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/UExceptions.h"

namespace dalvera {

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t NextUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++i; return 0xFFFD; }
    if (i + static_cast<std::size_t>(len) > s.size()) { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
    i += static_cast<std::size_t>(len);
    return cp;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // Runs of ASCII, eight bytes at a time: the common case of delimited text.
        while (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= s.size()) break;
        const std::size_t at = i;
        if (NextUtf8(s, i) == 0xFFFD && !(s.substr(at, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

namespace {

// Windows-1252 0x80..0x9F; the five bytes without a character map to the C1 controls, as
// Windows itself does, so that every byte round-trips.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class TIconv {
public:
    TIconv(const std::string& to, const std::string& from) : FHandle(iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv() {
        if (Valid()) iconv_close(FHandle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return FHandle; }

private:
    iconv_t FHandle;
};

class TSingleByteCodePage : public TCodePage {
public:
    TSingleByteCodePage(int number, const std::array<std::uint32_t, 256>& table) : TCodePage(number) {
        for (int b = 0; b < 256; ++b) {
            std::string& s = FToUtf8[static_cast<std::size_t>(b)];
            AppendUtf8(s, table[static_cast<std::size_t>(b)]);
            if (table[static_cast<std::size_t>(b)] != 0xFFFD)
                FFromUnicode.emplace(table[static_cast<std::size_t>(b)], static_cast<char>(b));
        }
    }
    bool IsSingleByte() const override { return true; }

    void ToUtf8(std::string_view bytes, std::string& out) const override {
        out.reserve(out.size() + bytes.size());
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80)
                out += c;
            else
                out += FToUtf8[b];
        }
    }

    bool FromUtf8(std::string_view utf8, std::string& out, char substitute) const override {
        bool exact = true;
        out.reserve(out.size() + utf8.size());
        for (std::size_t i = 0; i < utf8.size();) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            if (b < 0x80 && FToUtf8[b].size() == 1 && FToUtf8[b][0] == static_cast<char>(b)) {
                out += static_cast<char>(b);
                ++i;
                continue;
            }
            const std::size_t at = i;
            const std::uint32_t cp = NextUtf8(utf8, i);
            auto it = FFromUnicode.find(cp);
            if (it != FFromUnicode.end() && !(cp == 0xFFFD && utf8.substr(at, 3) != "\xEF\xBF\xBD")) {
                out += it->second;
            } else {
                out += substitute;
                exact = false;
            }
        }
        return exact;
    }

private:
    std::array<std::string, 256> FToUtf8;
    std::unordered_map<std::uint32_t, char> FFromUnicode;
};

class TUtf8CodePage : public TCodePage {
public:
    TUtf8CodePage() : TCodePage(65001) {}
    bool IsSingleByte() const override { return false; }
    void ToUtf8(std::string_view bytes, std::string& out) const override {
        for (std::size_t i = 0; i < bytes.size();) AppendUtf8(out, NextUtf8(bytes, i));
    }
    bool FromUtf8(std::string_view utf8, std::string& out, char substitute) const override {
        bool exact = true;
        for (std::size_t i = 0; i < utf8.size();) {
            const std::size_t at = i;
            const std::uint32_t cp = NextUtf8(utf8, i);
            if (cp == 0xFFFD && utf8.substr(at, 3) != "\xEF\xBF\xBD") {
                out += substitute;
                exact = false;
            } else {
                out.append(utf8.substr(at, i - at));
            }
        }
        return exact;
    }
};

// A multi-byte code page converted by iconv on each call, one character at a time when a
// character cannot be converted.
class TIconvCodePage : public TCodePage {
public:
    TIconvCodePage(int number, std::string name) : TCodePage(number), FName(std::move(name)) {}
    bool IsSingleByte() const override { return false; }

    void ToUtf8(std::string_view bytes, std::string& out) const override {
        TIconv cd("UTF-8", FName);
        Run(cd, bytes, out, "\xEF\xBF\xBD");
    }
    bool FromUtf8(std::string_view utf8, std::string& out, char substitute) const override {
        TIconv cd(FName, "UTF-8");
        return Run(cd, utf8, out, std::string(1, substitute));
    }

private:
    static bool Run(const TIconv& cd, std::string_view in, std::string& out, const std::string& substitute) {
        bool exact = true;
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buffer[4096];
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t rc = iconv(cd.Handle(), &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: skip one byte (or one UTF-8 character) and substitute it.
                exact = false;
                out += substitute;
                std::size_t step = 1;
                const auto b = static_cast<unsigned char>(*src);
                if (b >= 0xC0) step = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                if (step > left) step = left;
                src += step;
                left -= step;
            }
        }
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        iconv(cd.Handle(), nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return exact;
    }

    std::string FName;
};

std::unique_ptr<TCodePage> Build(int codePage) {
    if (codePage == 65001) return std::make_unique<TUtf8CodePage>();
    std::array<std::uint32_t, 256> table{};
    if (codePage == 1252) {
        for (std::uint32_t b = 0; b < 256; ++b) table[b] = b;
        for (std::uint32_t b = 0; b < 32; ++b) table[0x80 + b] = kCp1252High[b];
        return std::make_unique<TSingleByteCodePage>(codePage, table);
    }
    const std::string name = TCodePage::IconvName(codePage);
    TIconv probe("UTF-8", name);
    if (!probe.Valid()) return nullptr;
    // Decide single-byte or not by converting every byte on its own.
    bool singleByte = true;
    for (int b = 0; b < 256 && singleByte; ++b) {
        iconv(probe.Handle(), nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char* src = &in;
        std::size_t left = 1;
        char out[8];
        char* dst = out;
        std::size_t room = sizeof out;
        const std::size_t rc = iconv(probe.Handle(), &src, &left, &dst, &room);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == EINVAL) singleByte = false;  // a lead byte of a longer character
            table[static_cast<std::size_t>(b)] = 0xFFFD;
            continue;
        }
        std::string_view produced(out, static_cast<std::size_t>(dst - out));
        std::size_t i = 0;
        table[static_cast<std::size_t>(b)] = produced.empty() ? 0xFFFD : NextUtf8(produced, i);
    }
    if (singleByte) return std::make_unique<TSingleByteCodePage>(codePage, table);
    return std::make_unique<TIconvCodePage>(codePage, name);
}

struct TCache {
    std::mutex lock;
    std::map<int, std::unique_ptr<TCodePage>> pages;
};

TCache& Cache() {
    static TCache* cache = new TCache();
    return *cache;
}

}  // namespace

std::string TCodePage::IconvName(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 1200: return "UTF-16LE";
        case 1201: return "UTF-16BE";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 28591: return "ISO-8859-1";
        case 28592: return "ISO-8859-2";
        case 28595: return "ISO-8859-5";
        case 10000: return "MACINTOSH";
        case 10007: return "MAC-CYRILLIC";
        case 10029: return "MAC-CENTRALEUROPE";
        default: return "CP" + std::to_string(codePage);
    }
}

const TCodePage& TCodePage::Get(int codePage) {
    TCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.pages.find(codePage);
    if (it == c.pages.end()) {
        std::unique_ptr<TCodePage> page = Build(codePage);
        if (!page) throw EConvertError("Unsupported code page: " + std::to_string(codePage));
        it = c.pages.emplace(codePage, std::move(page)).first;
    }
    return *it->second;
}

bool TCodePage::IsSupported(int codePage) {
    try {
        Get(codePage);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

}  // namespace dalvera
