#include "textsource/ULineTextParser.h"

#include <cstring>

#include "platform/UCodePage.h"

namespace dalvera {

namespace {

inline bool IsBlank(unsigned char c) { return c != 0 && c != 9 && c <= 32; }

std::string CharText(char32_t c) {
    std::string s;
    if (c != 0) AppendUtf8(s, c);
    return s;
}

char32_t FirstChar(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t i = 0;
    return NextUtf8(text, i);
}

}  // namespace

std::string& TValueList::AddEmpty() {
    if (FCount == FItems.size()) FItems.emplace_back();
    std::string& s = FItems[FCount++];
    s.clear();
    return s;
}

char32_t DelimiterFromText(std::string_view text) {
    if (text == "TAB") return 9;
    if (text == "WHITESPACE") return 32;
    return FirstChar(text);
}

std::string DelimiterToText(char32_t delimiter) {
    if (delimiter == 9) return "TAB";
    if (delimiter == 32) return "WHITESPACE";
    return CharText(delimiter);
}

char32_t QuoteCharFromText(std::string_view text) { return FirstChar(text); }

std::string QuoteCharToText(char32_t quote) { return CharText(quote); }

void TLineTextParser::SetDelimiter(char32_t delimiter) {
    FDelimiter = delimiter;
    FDelimiterText = CharText(delimiter);
    for (int b = 0; b < 256; ++b) FStop[static_cast<std::size_t>(b)] = b < 32 && b != 9 && b != 10 && b != 13;
    if (!FDelimiterText.empty()) FStop[static_cast<unsigned char>(FDelimiterText[0])] = true;
}

void TLineTextParser::SetQuoteChar(char32_t quote) {
    FQuoteChar = quote;
    FQuoteText = CharText(quote);
}

void TLineTextParser::Parse(std::string_view line, TValueList& values) const {
    values.Clear();
    const char* s = line.data();
    // A NUL character ends the text.
    const void* nul = std::memchr(s, 0, line.size());
    const std::size_t n = nul == nullptr ? line.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - s);
    const std::string_view delim = FDelimiterText;
    const std::string_view quote = FQuoteText;
    auto at = [&](std::size_t i, std::string_view what) {
        return !what.empty() && n - i >= what.size() && std::memcmp(s + i, what.data(), what.size()) == 0;
    };
    auto skipBlanks = [&](std::size_t& i) {
        while (i < n && IsBlank(static_cast<unsigned char>(s[i]))) ++i;
    };

    std::size_t i = 0;
    skipBlanks(i);
    while (i < n) {
        if (at(i, quote)) {
            i += quote.size();
            std::string& v = values.AddEmpty();
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(s + i, quote[0], n - i));
                while (q != nullptr && !at(static_cast<std::size_t>(q - s), quote))
                    q = static_cast<const char*>(std::memchr(q + 1, quote[0], static_cast<std::size_t>(s + n - q - 1)));
                if (q == nullptr) {
                    v.append(s + i, n - i);
                    i = n;
                    break;
                }
                const auto qi = static_cast<std::size_t>(q - s);
                v.append(s + i, qi - i);
                i = qi + quote.size();
                if (!at(i, quote)) break;
                v.append(quote);  // a doubled quote stands for one
                i += quote.size();
            }
        } else {
            const std::size_t start = i;
            while (i < n) {
                if (FStop[static_cast<unsigned char>(s[i])]) {
                    if (s[i] != (delim.empty() ? '\0' : delim[0]) || at(i, delim)) break;
                }
                ++i;
            }
            values.Add(std::string_view(s + start, i - start));
        }
        skipBlanks(i);
        if (at(i, delim)) {
            i += delim.size();
            if (i == n) values.AddEmpty();
            skipBlanks(i);
        }
    }
}

std::vector<std::string> TLineTextParser::Parse(std::string_view line) const {
    TValueList values;
    Parse(line, values);
    return values.ToVector();
}

}  // namespace dalvera
