// Splits the text of one record into values.
//
// Grammar (bytes of UTF-8 text; the delimiter and quote character are single characters, 0 = none):
// - blank characters are 1..8 and 10..32 (every control character and the space, not TAB);
//   blanks before a value are skipped, blanks after an unquoted value are kept;
// - a quote character opens a quoted value only where a value starts (after the blanks before it);
//   the quoted part runs to the next quote character that is not doubled; a doubled quote character
//   inside stands for one; delimiters, CR and LF inside are kept; an unclosed quoted value runs to
//   the end of the text;
// - text that follows the closing quote up to the next delimiter stays part of the value
//   ("Smith" Jr reads as Smith Jr), unless it is only blanks, which are dropped;
// - an unquoted value runs up to the next delimiter or control character other than TAB, CR, LF;
//   a quote character inside it is an ordinary character;
// - a delimiter at the very end of the text gives a final empty value; one followed only by blanks
//   does not; two adjacent delimiters give an empty value. With the space as delimiter a run of
//   spaces separates two values once; with TAB every TAB separates.
// Parsing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dalvera {

// A list of values that keeps its strings between uses, so that refilling it allocates nothing
// once the strings have grown to the sizes of the data.
// Invariant: Count() <= the number of strings held; only the first Count() are values.
class TValueList {
public:
    void Clear() { FCount = 0; }
    std::size_t Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    const std::string& operator[](std::size_t i) const { return FItems[i]; }
    // The last value (the list must not be empty).
    std::string& Back() { return FItems[FCount - 1]; }
    // Appends an empty value and returns it for filling.
    std::string& AddEmpty() {
        if (FCount == FItems.size()) FItems.emplace_back();
        std::string& s = FItems[FCount++];
        s.clear();
        return s;
    }
    void Add(std::string_view value) { AddEmpty().assign(value.data(), value.size()); }
    // Appends empty values until Count() is at least n.
    void PadTo(std::size_t n) {
        while (FCount < n) AddEmpty();
    }
    std::vector<std::string> ToVector() const { return {FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(FCount)}; }

private:
    std::vector<std::string> FItems;
    std::size_t FCount = 0;
};

// Delimiter and quote character in their text form. A delimiter is "TAB" (any case) or "\t" for
// character 9, "WHITESPACE" (any case) for character 32, "#n" for the character of decimal code n,
// or one character; empty text is 0 (none). Any other text is refused: false from the Try form,
// EConvertError from the other. A quote character is the first character of its text.
bool TryDelimiterFromText(std::string_view text, char32_t& delimiter);
char32_t DelimiterFromText(std::string_view text);
std::string DelimiterToText(char32_t delimiter);
char32_t QuoteCharFromText(std::string_view text);
std::string QuoteCharToText(char32_t quote);

class TLineTextParser {
public:
    TLineTextParser() { SetDelimiter(U','); }

    void SetDelimiter(char32_t delimiter);
    void SetQuoteChar(char32_t quote);
    char32_t Delimiter() const { return FDelimiter; }
    char32_t QuoteChar() const { return FQuoteChar; }
    // UTF-8 forms of the delimiter and the quote character (empty for none).
    const std::string& DelimiterText() const { return FDelimiterText; }
    const std::string& QuoteText() const { return FQuoteText; }

    static constexpr std::size_t kNoOpenQuote = std::string_view::npos;

    // Splits line into values (the list is cleared first). Returns the offset of the opening quote
    // of a quoted value that the text leaves open, or kNoOpenQuote.
    std::size_t Parse(std::string_view line, TValueList& values) const;
    // Goes on splitting a record whose text so far left a quoted value open: values hold the
    // record's values so far (the open one last), text[from, end) is the record's new text and
    // openAt the offset of the open value's quote. Returns as Parse, offsets counted in text.
    std::size_t ParseContinued(std::string_view text, std::size_t from, std::size_t openAt, TValueList& values) const;
    // Convenience form for callers off the hot path.
    std::vector<std::string> Parse(std::string_view line) const;

private:
    // Splits text[i, end) into values; with openAt other than kNoOpenQuote the text starts inside
    // the quoted value that is the last of values.
    std::size_t ParseFrom(std::string_view text, std::size_t i, std::size_t openAt, TValueList& values) const;

    char32_t FDelimiter = 0;
    char32_t FQuoteChar = 0;
    std::string FDelimiterText;  // UTF-8 form, empty for none
    std::string FQuoteText;      // UTF-8 form, empty for none
};

}  // namespace dalvera
