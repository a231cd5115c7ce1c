#include "textsource/ULineTextParser.h"

#include <cstring>

#include "platform/UCodePage.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "textsource/UTextScan.h"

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

bool TryDelimiterFromText(std::string_view text, char32_t& delimiter) {
    delimiter = 0;
    if (text.empty()) return true;
    if (SameText(text, "TAB") || text == "\\t") {
        delimiter = 9;
        return true;
    }
    if (SameText(text, "WHITESPACE")) {
        delimiter = 32;
        return true;
    }
    if (text.size() >= 2 && text[0] == '#') {
        // A character code: "#9" is the tab, "#59" the semicolon.
        char32_t code = 0;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9' || code > 0x10FFFF) return false;
            code = code * 10 + static_cast<char32_t>(text[i] - '0');
        }
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        delimiter = code;
        return true;
    }
    std::size_t i = 0;
    const char32_t c = NextUtf8(text, i);
    if (i != text.size()) return false;  // more than one character
    delimiter = c;
    return true;
}

char32_t DelimiterFromText(std::string_view text) {
    char32_t delimiter = 0;
    if (!TryDelimiterFromText(text, delimiter))
        throw EConvertError("the delimiter \"" + std::string(text) +
                            "\" is not one character, TAB, \\t, #n (a character code) or WHITESPACE");
    return delimiter;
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
}

void TLineTextParser::SetQuoteChar(char32_t quote) {
    FQuoteChar = quote;
    FQuoteText = CharText(quote);
}

std::size_t TLineTextParser::Parse(std::string_view line, TValueList& values) const {
    values.Clear();
    return ParseFrom(line, 0, kNoOpenQuote, values);
}

std::size_t TLineTextParser::ParseContinued(std::string_view text, std::size_t from, std::size_t openAt,
                                            TValueList& values) const {
    if (values.Empty()) values.AddEmpty();  // the open value, whatever the caller kept
    return ParseFrom(text, from, openAt, values);
}

std::size_t TLineTextParser::ParseFrom(std::string_view text, std::size_t i, std::size_t openAt,
                                       TValueList& values) const {
    const char* s = text.data();
    std::size_t n = text.size();  // shrinks to the first NUL character, which ends the text
    const std::size_t dLen = FDelimiterText.size();
    const std::size_t qLen = FQuoteText.size();
    // Without a delimiter, the NUL byte stands in for it in the searches (it ends the text anyway).
    const char d0 = dLen > 0 ? FDelimiterText[0] : '\0';
    const char q0 = qLen > 0 ? FQuoteText[0] : '\0';
    // The helpers take and return positions, so that the position stays in a register.
    // Whether the delimiter (quote character) starts at k; single-byte ones need no memcmp.
    auto delimAt = [&](std::size_t k) {
        return dLen > 0 && k < n && s[k] == d0 &&
               (dLen == 1 || (n - k >= dLen && std::memcmp(s + k, FDelimiterText.data(), dLen) == 0));
    };
    auto quoteAt = [&](std::size_t k) {
        return qLen > 0 && k < n && s[k] == q0 &&
               (qLen == 1 || (n - k >= qLen && std::memcmp(s + k, FQuoteText.data(), qLen) == 0));
    };
    auto skipBlanks = [&](std::size_t k) {
        while (k < n && IsBlank(static_cast<unsigned char>(s[k]))) ++k;
        return k;
    };
    // The end of unquoted text from k: the next delimiter, control character or the end.
    auto unquotedEnd = [&](std::size_t k) {
        for (;;) {
            k = textscan::FindValueStop(s, k, n, d0);
            if (k == n || s[k] != d0 || dLen == 0 || delimAt(k)) return k;
            ++k;  // the first byte of a longer delimiter, but not the delimiter
        }
    };

    bool inQuoted = openAt != kNoOpenQuote;  // the text starts inside the last value
    if (!inQuoted) i = skipBlanks(i);
    while (inQuoted || (i < n && s[i] != '\0')) {
        std::string* v = nullptr;  // the quoted value that the unquoted text after it goes on
        if (inQuoted || quoteAt(i)) {
            if (inQuoted) {
                v = &values.Back();
                inQuoted = false;
            } else {
                openAt = i;
                i += qLen;
                v = &values.AddEmpty();
            }
            // The quoted part: up to a quote character that is not doubled.
            for (;;) {
                std::size_t q = i;
                for (;;) {
                    q = textscan::FindEither(s, q, n, q0, '\0');
                    if (q < n && s[q] == '\0') n = q;
                    if (q == n || quoteAt(q)) break;
                    ++q;
                }
                v->append(s + i, q - i);
                if (q == n) return openAt;  // never closed: the value runs to the end
                i = q + qLen;
                if (!quoteAt(i)) break;
                v->append(FQuoteText);  // a doubled quote stands for one
                i += qLen;
            }
        }
        // An unquoted value, or the text between a closing quote and the next delimiter, which
        // belongs to the quoted value unless it is only blanks.
        const std::size_t start = i;
        if (v == nullptr) {
            i = unquotedEnd(i);
            values.Add(std::string_view(s + start, i - start));
        } else if (i < n && !delimAt(i)) {  // most closing quotes stand right before a delimiter
            i = unquotedEnd(i);
            if (skipBlanks(start) < i) v->append(s + start, i - start);
        }
        i = skipBlanks(i);
        if (delimAt(i)) {
            i += dLen;
            if (i == n || s[i] == '\0') values.AddEmpty();
            i = skipBlanks(i);
        }
    }
    return kNoOpenQuote;
}

std::vector<std::string> TLineTextParser::Parse(std::string_view line) const {
    TValueList values;
    Parse(line, values);
    return values.ToVector();
}

}  // namespace dalvera
