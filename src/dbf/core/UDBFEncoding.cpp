#include "dbf/core/UDBFEncoding.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/UCodePage.h"
#include "platform/UExceptions.h"

namespace dalvera {

namespace {

constexpr int kMazovia = 620;

// Mazovia is code page 437 with the Polish letters in place of some accented letters and symbols.
constexpr std::pair<std::uint8_t, std::uint32_t> kMazoviaChanges[] = {
    {0x86, 0x0105}, {0x8D, 0x0107}, {0x8F, 0x0104}, {0x90, 0x0118}, {0x91, 0x0119}, {0x92, 0x0142},
    {0x95, 0x0106}, {0x98, 0x015A}, {0x9C, 0x0141}, {0x9E, 0x015B}, {0xA0, 0x0179}, {0xA1, 0x017B},
    {0xA3, 0x00D3}, {0xA4, 0x0144}, {0xA5, 0x0143}, {0xA6, 0x017A}, {0xA7, 0x017C},
};

bool IsBuiltIn(int codePage) { return codePage == kMazovia; }

}  // namespace

TDBFEncoding::TDBFEncoding(int codePage) : FCodePage(codePage) {
    if (!IsBuiltIn(codePage)) {
        FPage = &TCodePage::Get(codePage);
        return;
    }
    const TCodePage& base = TCodePage::Get(437);
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = base.ToUtf8(one);
        std::size_t i = 0;
        FTable[static_cast<std::size_t>(b)] = utf8.empty() ? 0xFFFD : NextUtf8(utf8, i);
    }
    for (const auto& [byte, cp] : kMazoviaChanges) FTable[byte] = cp;
    for (int b = 0; b < 256; ++b)
        FReverse.emplace_back(FTable[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b));
    std::sort(FReverse.begin(), FReverse.end());
}

const TDBFEncoding& TDBFEncoding::Get(int codePage) {
    static std::mutex lock;
    static std::map<int, std::unique_ptr<TDBFEncoding>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(codePage);
    if (it == cache.end()) it = cache.emplace(codePage, std::make_unique<TDBFEncoding>(codePage)).first;
    return *it->second;
}

bool TDBFEncoding::IsSupported(int codePage) { return IsBuiltIn(codePage) || TCodePage::IsSupported(codePage); }

void TDBFEncoding::Decode(std::string_view bytes, std::string& out) const {
    out.clear();
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.assign(bytes);
        return;
    }
    if (FPage) {
        FPage->ToUtf8(bytes, out);
        return;
    }
    for (char c : bytes) AppendUtf8(out, FTable[static_cast<unsigned char>(c)]);
}

bool TDBFEncoding::Encode(std::string_view utf8, std::string& out) const {
    out.clear();
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.assign(utf8);
        return true;
    }
    if (FPage) return FPage->FromUtf8(utf8, out);
    bool exact = true;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::uint32_t cp = NextUtf8(utf8, i);
        auto it = std::lower_bound(FReverse.begin(), FReverse.end(), std::make_pair(cp, std::uint8_t{0}));
        if (it != FReverse.end() && it->first == cp && cp != 0xFFFD) {
            out += static_cast<char>(it->second);
        } else {
            out += '?';
            exact = false;
        }
    }
    return exact;
}

}  // namespace dalvera
