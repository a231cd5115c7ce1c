#include "values/UNumberFormatParser.h"

#include <cstdint>

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "values/UDateFormatDetector.h"

namespace dalvera {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHexLetter(char c) { return c >= 'A' && c <= 'F'; }

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view TrimView(std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
    return v;
}

// Surrounding blanks and one level of single, then double quotes do not belong to the number.
// The result views text, or storage when quotes had to be removed.
std::string_view Prepared(std::string_view text, std::string& storage) {
    text = TrimView(text);
    if (text.empty() || (text.front() != '\'' && text.front() != '"')) return text;
    storage = Trim(DequoteText(DequoteText(text, '\''), '"'));
    return storage;
}

bool IsTrueWord(std::string_view lower) {
    return lower == "true" || lower == "y" || lower == "yes" || lower == "t" || lower == ".t." ||
           lower == "\xE6\x98\xAF";  // 是
}
bool IsFalseWord(std::string_view lower) {
    return lower == "false" || lower == "n" || lower == "no" || lower == "f" || lower == ".f." ||
           lower == "\xE5\x90\xA6";  // 否
}

// How one way of writing numbers separates groups and the fraction.
struct TNumberSyntax {
    char Group;     // thousands separator, '\0' for none
    char Decimal;   // decimal separator
    bool Exponent;  // "e" / "E" followed by an exponent allowed
    bool Currency;  // a leading "$" or "US$" allowed
};

// Reads a number written with the syntax and appends its plain form to out: an optional sign
// (leading "+" / "-", a trailing "-", or the whole number in parentheses), digits whose groups,
// when separated at all, are 1 to 3 digits and then exactly 3, an optional fraction and, when
// allowed, an exponent. False when the text is anything else.
bool ReadNumber(std::string_view s, const TNumberSyntax& syntax, std::string& out) {
    bool negative = false;
    bool signed_ = false;
    const auto trim = TrimView;
    s = trim(s);
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = signed_ = true;
        s = trim(s.substr(1, s.size() - 2));
    }
    if (!s.empty() && s.back() == '-') {
        if (signed_) return false;
        negative = signed_ = true;
        s = trim(s.substr(0, s.size() - 1));
    }
    auto takeSign = [&] {
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            if (signed_) return false;
            negative = s.front() == '-';
            signed_ = true;
            s.remove_prefix(1);
        }
        return true;
    };
    if (!takeSign()) return false;
    if (syntax.Currency) {
        if (StartsWith(s, "US$"))
            s.remove_prefix(3);
        else if (StartsWith(s, "$"))
            s.remove_prefix(1);
        if (!takeSign()) return false;
    }

    std::size_t i = 0;
    const std::size_t intStart = out.size() + (negative ? 1 : 0);
    if (negative) out += '-';
    // Integer part with optional group separators.
    std::size_t groupLen = 0;
    bool grouped = false;
    std::size_t intDigits = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (IsDigit(c)) {
            out += c;
            ++groupLen;
            ++intDigits;
        } else if (syntax.Group != '\0' && c == syntax.Group) {
            // The first group has 1 to 3 digits and no leading zero ("0,123" is no thousand).
            if (grouped ? groupLen != 3 : (groupLen < 1 || groupLen > 3 || s[0] == '0')) return false;
            grouped = true;
            groupLen = 0;
        } else {
            break;
        }
        ++i;
    }
    if (grouped && groupLen != 3) return false;
    std::size_t fracDigits = 0;
    if (i < s.size() && s[i] == syntax.Decimal) {
        ++i;
        const std::size_t fracStart = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        fracDigits = i - fracStart;
        if (intDigits == 0 && fracDigits == 0) return false;
        if (intDigits == 0) out.insert(intStart, 1, '0');
        if (fracDigits > 0) {
            out += '.';
            out.append(s.substr(fracStart, fracDigits));
        }
    }
    if (intDigits == 0 && fracDigits == 0) return false;
    if (syntax.Exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
        const std::size_t expStart = j;
        while (j < s.size() && IsDigit(s[j])) exponent += s[j++];
        if (j == expStart) return false;
        out += exponent;
        i = j;
    }
    return i == s.size();
}

// [-]digits[.digits]: the text of a number that ReadNumber with kNormalSyntax gives back as it is.
bool IsPlainDecimal(std::string_view s) {
    std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    const std::size_t intStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == intStart) return false;
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    const std::size_t fracStart = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > fracStart && i == s.size();
}

constexpr TNumberSyntax kNormalSyntax{',', '.', true, false};
constexpr TNumberSyntax kCommaSyntax{'.', ',', false, false};
constexpr TNumberSyntax kDollarSyntax{',', '.', false, true};
constexpr TNumberSyntax kPlainSyntax{'\0', '.', false, false};

// The text after the wrapper's opening "Name(", with one ")" at its end removed; a text without
// the wrapper stays as it is. Quotes inside the wrapper (NumberLong("123")) are dropped.
std::string_view Unwrapped(std::string_view text, std::string_view opening, std::string& storage) {
    if (!StartsWith(text, opening)) return text;
    std::string_view inner = text.substr(opening.size());
    if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    return Prepared(inner, storage);
}

std::string HexError(std::string_view original) {
    std::string message = "'";
    message.append(original).append("' is not a valid 64-bit hexadecimal number");
    return message;
}

std::string HexToDecimal(std::string_view text, std::string_view original) {
    if (text.empty() || text.size() > 16)
        throw EConvertError(HexError(original));
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit;
        if (IsDigit(c))
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            throw EConvertError(HexError(original));
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return std::to_string(value);
}

}  // namespace

const char* NumberFormatName(TNumberFormat format) {
    switch (format) {
        case TNumberFormat::nfUndefined: return "nfUndefined";
        case TNumberFormat::nfNethedland: return "nfNethedland";
        case TNumberFormat::nfBoolean: return "nfBoolean";
        case TNumberFormat::nfHex: return "nfHex";
        case TNumberFormat::nfDollar: return "nfDollar";
        case TNumberFormat::nfNumberInt: return "nfNumberInt";
        case TNumberFormat::nfNumberLong: return "nfNumberLong";
        case TNumberFormat::nfNormal: return "nfNormal";
    }
    return "nfUndefined";
}

TNumberFormatParser::TNumberFormatParser() : TNumberFormatParser('.') {}

TNumberFormatParser::TNumberFormatParser(char decimalSeparator) : FDecimalSeparator(decimalSeparator) {}

TNumberFormat TNumberFormatParser::DetectNumberFormat(std::string_view text) const {
    std::string storage;
    const std::string_view t = Prepared(text, storage);

    // Decimal comma. A "." after the first "," marks comma thousands separators with a decimal
    // point (1,234.56), whatever else the text holds.
    const std::size_t comma = t.find(',');
    const bool pointAfterComma = comma != std::string::npos && t.find('.', comma + 1) != std::string::npos;
    if (!pointAfterComma) {
        if (!t.empty() && t.back() == '-') return TNumberFormat::nfNethedland;
        if (comma != std::string::npos && comma + 1 < t.size()) {
            const std::size_t after = t.size() - comma - 1;
            if (after == 3) {
                const std::string_view before = t.substr(0, comma);
                if (before == "0" || before == "-0" || before == "+0" || FDecimalSeparator == ',')
                    return TNumberFormat::nfNethedland;
            } else if (t.find(',', comma + 1) == std::string::npos) {
                return TNumberFormat::nfNethedland;
            }
        }
    }

    const std::string lower = LowerCase(t);
    if (IsTrueWord(lower) || IsFalseWord(lower)) return TNumberFormat::nfBoolean;

    if (!t.empty()) {
        bool allHex = true;
        bool letter = false;
        for (const char c : t) {
            if (IsUpperHexLetter(c))
                letter = true;
            else if (!IsDigit(c)) {
                allHex = false;
                break;
            }
        }
        if (allHex && letter) return TNumberFormat::nfHex;
    }

    if (StartsWith(t, "$") || StartsWith(t, "US$")) return TNumberFormat::nfDollar;
    if (StartsWith(t, "NumberInt")) return TNumberFormat::nfNumberInt;
    if (StartsWith(t, "NumberLong")) return TNumberFormat::nfNumberLong;
    return TNumberFormat::nfNormal;
}

std::string TNumberFormatParser::ConvertNumber(std::string_view text, TNumberFormat format,
                                               std::string_view /*target*/) const {
    std::string out;
    ConvertNumberTo(text, format, out);
    return out;
}

bool TNumberFormatParser::BooleanValue(std::string_view text) const {
    std::string storage;
    const std::string_view t = Prepared(text, storage);
    // Every accepted word is at most 5 bytes long: a longer text is none of them.
    char lower[8];
    if (t.size() <= sizeof lower) {
        for (std::size_t i = 0; i < t.size(); ++i) lower[i] = AsciiLower(t[i]);
        const std::string_view word(lower, t.size());
        if (IsTrueWord(word) || word == "1") return true;
        if (IsFalseWord(word) || word == "0") return false;
    }
    std::string message = "'";
    message.append(text).append("' is not a yes/no value");
    throw EConvertError(message);
}

void TNumberFormatParser::ConvertNumberTo(std::string_view text, TNumberFormat format, std::string& out) const {
    std::string storage;
    const std::string_view t = Prepared(text, storage);
    const auto invalid = [&] {
        std::string message = "'";
        message.append(text).append("' is not a valid number in the format ").append(NumberFormatName(format));
        return EConvertError(message);
    };
    out.clear();
    switch (format) {
        case TNumberFormat::nfBoolean:
            out.assign(1, BooleanValue(text) ? '1' : '0');
            return;
        case TNumberFormat::nfHex:
            out = HexToDecimal(t, text);
            return;
        case TNumberFormat::nfNethedland:
            if (!ReadNumber(t, kCommaSyntax, out)) throw invalid();
            return;
        case TNumberFormat::nfDollar:
            if (!ReadNumber(t, kDollarSyntax, out)) throw invalid();
            return;
        case TNumberFormat::nfNumberInt:
            if (!ReadNumber(Unwrapped(t, "NumberInt(", storage), kPlainSyntax, out)) throw invalid();
            return;
        case TNumberFormat::nfNumberLong:
            if (!ReadNumber(Unwrapped(t, "NumberLong(", storage), kPlainSyntax, out)) throw invalid();
            return;
        case TNumberFormat::nfUndefined:
        case TNumberFormat::nfNormal:
            if (IsPlainDecimal(t)) {  // the usual form needs no reading
                out.assign(t.data(), t.size());
                return;
            }
            break;
    }
    if (!ReadNumber(t, kNormalSyntax, out)) throw invalid();
}

}  // namespace dalvera
