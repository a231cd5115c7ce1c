/*
 * Implements the built-in key-expression functions and the table that holds them. BuildDefault
 * fills a TDBFFunctions with one TDBFFunctionInfo per function, giving its name, code, argument
 * kinds, minimum count, null rule and result type, and Default builds that table once. A call goes
 * through Execute, which checks the argument count and kinds and applies the null rule; Compute
 * then dispatches on the code. Text functions count UTF-8 characters, not bytes. Each byte that
 * starts no valid sequence counts as one character and is copied through unchanged.
 */
#include "dbf/expr/UDBFFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dbf/core/UDBFDate.h"
#include "dbf/core/UDBFErrors.h"

namespace dalvera {

namespace {

// Codes start at 1 and are stored in TDBFFunctionInfo::Code. Compute switches on them, so a code
// added here also needs a case there and an entry in BuildDefault.
enum TFunctionCode {
    fcAbs = 1, fcAllTrim, fcTrim, fcRTrim, fcLTrim, fcChr, fcAsc, fcInt, fcFloor, fcCeil, fcRound,
    fcSqrt, fcLog, fcLog10, fcLeft, fcRight, fcSubstr, fcLower, fcUpper, fcProper, fcIsUpper,
    fcIsLower, fcIsDigit, fcIsAlpha, fcLen, fcVal, fcStr, fcPadL, fcPadR, fcPadC, fcAt, fcIif,
    fcMin, fcMax, fcMod, fcRecNo, fcReplicate, fcSpace, fcDtoc, fcCtod, fcDtos, fcTtoc, fcTtod,
    fcEmpty, fcStrTran, fcChrTran, fcDeleted, fcStripF
};

// ---- UTF-8 ----

// One character: its code point (-1 for a byte that does not start a valid sequence) and its
// bytes.
struct TChar {
    std::int32_t cp;
    std::string_view bytes;
};

// Requires pos < s.size(). The code point is decoded from the lead byte's payload bits plus 6 bits
// per continuation byte, and pos advances past the character. For example, bytes C3 A9 give (0x03
// << 6) | 0x29 = 0xE9, and pos moves by 2.
TChar NextChar(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 1;
    std::int32_t cp = -1;
    if (b0 < 0x80) {
        cp = b0;
    } else {
        std::size_t need = 0;
        std::int32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
        // All continuation bytes must lie inside s. A lead byte whose sequence is cut off at the
        // end is treated as an invalid single byte.
        bool ok = need > 0 && pos + need < s.size();
        for (std::size_t k = 1; ok && k <= need; ++k) {
            const auto b = static_cast<unsigned char>(s[pos + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (b & 0x3F);
        }
        // Rejects overlong encodings (a value below the minimum for its length), values beyond the
        // Unicode range and surrogates. Each of these falls back to an invalid one-byte character.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) len = need + 1;
        else cp = -1;
    }
    TChar c{cp, s.substr(pos, len)};
    pos += len;
    return c;
}

// Reserving s.size() is an upper bound, since every character takes at least one byte.
std::vector<TChar> SplitChars(std::string_view s) {
    std::vector<TChar> out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out.push_back(NextChar(s, pos));
    return out;
}

// Counts characters, not bytes. An invalid byte counts as one, so "a" followed by a stray
// continuation byte has length 2.
std::int64_t CharCount(std::string_view s) {
    std::int64_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) NextChar(s, pos);
    return n;
}

// Requires 0 <= cp <= 0x10FFFF. Callers pass only decoded code points, case-mapped ones, or CHR's
// code after its range check.
void AppendCodePoint(std::string& out, std::int32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Case mapping for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
std::int32_t ToUpperCp(std::int32_t c) {
    // ASCII letters and the Latin-1 lower block are shifted by 32. A value not covered by any
    // branch is returned unchanged, so the mapping is never applied partially.
    if (c >= 'a' && c <= 'z') return c - 32;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // In these two sub-ranges of the extended block the lower case form is even, so an even
        // value steps down by one; elsewhere in the block the lower case form is odd.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        // Dotless i maps to ASCII 'I'. The other three values listed have no upper case form here
        // and stay as they are.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c == 0x131 ? 'I' : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

std::int32_t ToLowerCp(std::int32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x130) return 'i';
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// Applies map to each valid code point and re-encodes it. Invalid bytes pass through untouched, so
// the byte length can change only where a mapped character needs a different number of bytes.
template <typename F>
std::string MapChars(std::string_view s, F map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const TChar c = NextChar(s, pos);
        if (c.cp < 0) out.append(c.bytes);
        else AppendCodePoint(out, map(c.cp));
    }
    return out;
}

// A character counts as upper case when lowering changes it, and as lower case when raising
// changes it. The test cp >= 0 keeps invalid bytes out of both.
bool IsUpperCp(std::int32_t c) { return c >= 0 && ToLowerCp(c) != c; }
bool IsLowerCp(std::int32_t c) { return c >= 0 && ToUpperCp(c) != c; }

// ---- arguments ----

[[noreturn]] void Fail(const std::string& message) { throw EDBFDataError(message); }

// Index is 0-based and reported 1-based. Fail throws, so the caller never resumes.
[[noreturn]] void BadArgument(int index, const std::string& function) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Invalid type of argument #%d for function %s", index + 1,
                  function.c_str());
    Fail(buf);
}

bool IsNumber(const TDBFValue& v) {
    return v.kind == TDBFValueKind::vkInteger || v.kind == TDBFValueKind::vkFloat;
}

double AsDouble(const TDBFValue& v) {
    return v.kind == TDBFValueKind::vkInteger ? static_cast<double>(v.i) : v.f;
}

// A whole number that fits in 64 bits, from a number that is one.
bool AsOrdinal(const TDBFValue& v, std::int64_t& out) {
    // Floats qualify only when finite, whole and below 9.2e18 in magnitude. That bound keeps the
    // cast inside the int64 range, whose limit is about 9.22e18. For example, 3.0 gives 3, while
    // 3.5 gives false.
    if (v.kind == TDBFValueKind::vkInteger) {
        out = v.i;
        return true;
    }
    if (v.kind == TDBFValueKind::vkFloat && std::isfinite(v.f) && v.f == std::trunc(v.f) &&
        std::fabs(v.f) < 9.2e18) {
        out = static_cast<std::int64_t>(v.f);
        return true;
    }
    return false;
}

// Checks only the kind of each argument. Values are range-checked later by the function itself,
// for example CHR's code or MOD's divisor.
bool ArgMatches(TDBFArgKind kind, const TDBFValue& v) {
    if (v.kind == TDBFValueKind::vkNone) return true;  // null rules decide about nulls
    std::int64_t n = 0;
    switch (kind) {
        case TDBFArgKind::akString: return v.kind == TDBFValueKind::vkText;
        case TDBFArgKind::akOrdinal: return AsOrdinal(v, n);
        case TDBFArgKind::akNumeric: return IsNumber(v);
        // Booleans are numbers, and Compute treats any nonzero value as true.
        case TDBFArgKind::akBoolean: return IsNumber(v);
        // A date can be a day number or a text that ParseDBFDateTime reads.
        case TDBFArgKind::akDate: return IsNumber(v) || v.kind == TDBFValueKind::vkText;
        case TDBFArgKind::akAny: return true;
    }
    return false;
}

// A date argument as a calendar date; false for a non-date. Day number 0 is the empty date:
// the table handler reads a blank date field as 0, and CTOD of null gives 0.
bool AsDate(const TDBFValue& v, TDBFDateTime& dt) {
    // A day number of 0 returns false, so DTOC and DTOS of an empty date give their blank texts.
    if (IsNumber(v)) return AsDouble(v) != 0 && FromDateTimeNumber(AsDouble(v), dt);
    if (v.kind == TDBFValueKind::vkText) return ParseDBFDateTime(v.s, dt);
    return false;
}

TDBFValue Bool(bool b) { return TDBFValue::Integer(b ? 1 : 0); }

// A double that is a whole number as an integer value when it fits, else as a float.
TDBFValue WholeNumber(double d) {
    // The 9.2e18 bound keeps the integer cast in range. Infinities, NaN and huge values stay as
    // floats.
    if (std::isfinite(d) && std::fabs(d) < 9.2e18) return TDBFValue::Integer(static_cast<std::int64_t>(d));
    return TDBFValue::Float(d);
}

// Negative counts act as zero in LEFT, RIGHT, SUBSTR, the PAD functions, REPLICATE and SPACE.
std::int64_t ClampCount(std::int64_t n) { return n < 0 ? 0 : n; }

void CheckLength(std::int64_t chars, const std::string& function) {
    if (chars > kDBFMaxFunctionResult) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "Result of function %s would exceed %lld characters",
                      function.c_str(), static_cast<long long>(kDBFMaxFunctionResult));
        Fail(buf);
    }
}

// unit is repeated whole. A multi-byte pad character counts once per copy, so times is a character
// count.
std::string Repeat(std::string_view unit, std::int64_t times) {
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(times));
    for (std::int64_t k = 0; k < times; ++k) out.append(unit);
    return out;
}

// Only spaces are trimmed, not tabs. An all-space or empty text gives an empty string.
std::string TrimLeft(std::string_view s) {
    const auto p = s.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

std::string TrimRight(std::string_view s) {
    const auto p = s.find_last_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(0, p + 1));
}

// The characters [from, from + count) of s, clamped to the text.
std::string SubChars(std::string_view s, std::int64_t from, std::int64_t count) {
    std::string out;
    std::int64_t index = 0;
    // Walks the text character by character, skipping the first from characters and then taking up
    // to count. A from value past the end gives an empty text. The loop ends as soon as count
    // reaches 0, so a huge count reads only the rest of the text.
    for (std::size_t pos = 0; pos < s.size() && count > 0; ++index) {
        const TChar c = NextChar(s, pos);
        if (index >= from) {
            out.append(c.bytes);
            --count;
        }
    }
    return out;
}

// Only the first character of the argument is used. A missing, non-text or empty argument gives
// the fallback.
std::string FirstCharOr(const std::vector<TDBFValue>& args, std::size_t index, std::string_view fallback) {
    if (args.size() > index && args[index].kind == TDBFValueKind::vkText && !args[index].s.empty()) {
        std::size_t pos = 0;
        return std::string(NextChar(args[index].s, pos).bytes);
    }
    return std::string(fallback);
}

// Accepts only an optional sign and decimal digits spanning the whole text. strtoll alone would
// also skip leading white space. Overflow sets errno, and the caller then falls back to
// ParseFloat.
bool ParseInteger(std::string_view t, std::int64_t& out) {
    if (t.empty()) return false;
    std::string s(t);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    for (char ch : s)
        if (!(ch == '-' || ch == '+' || (ch >= '0' && ch <= '9'))) return false;
    out = v;
    return true;
}

bool ParseFloat(std::string_view t, double& out) {
    if (t.empty()) return false;
    // The character filter keeps strtod from accepting hexadecimal, infinity or NaN spellings.
    // Non-finite results are also refused.
    for (char ch : t)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
            return false;
    std::string s(t);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Numbers pass through unchanged. For texts, surrounding spaces are dropped and an integer is
// tried before a float: VAL("  42 ") is integer 42, VAL("1.5e3") is float 1500, and VAL("abc") is
// null.
TDBFValue Val(const TDBFValue& v) {
    if (IsNumber(v)) return v;
    if (v.kind != TDBFValueKind::vkText) return TDBFValue::Null();
    const std::string t = TrimRight(TrimLeft(v.s));
    std::int64_t i = 0;
    if (ParseInteger(t, i)) return TDBFValue::Integer(i);
    double d = 0;
    if (ParseFloat(t, d)) return TDBFValue::Float(d);
    return TDBFValue::Null();
}

// 400 bytes hold the widest finite double, about 309 integer digits, with a sign, a point and 18
// decimals.
std::string FormatFixed(double value, int decimals) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The length defaults to 10, and any length outside 1..20 reverts to 10. Decimals are clamped to
// 0..18. The text is right-aligned by padding on the left with the first character of the fourth
// argument.
TDBFValue Str(const std::vector<TDBFValue>& args) {
    const TDBFValue& v = args[0];
    std::int64_t length = 10;
    if (args.size() > 1) AsOrdinal(args[1], length);
    if (length < 1 || length > 20) length = 10;
    std::int64_t decimals = 0;
    if (args.size() > 2) AsOrdinal(args[2], decimals);
    decimals = std::clamp<std::int64_t>(decimals, 0, 18);
    const std::string pad = FirstCharOr(args, 3, " ");

    std::string text;
    // An integer with no decimals is printed exactly. Going through double would lose digits above
    // 2^53.
    if (v.kind == TDBFValueKind::vkInteger && decimals == 0) {
        text = std::to_string(v.i);
    } else {
        const double d = AsDouble(v);
        if (!std::isfinite(d)) {
            // Infinity or NaN yields length + 1 asterisks. That text is deliberately too long, so
            // the overflow check below replaces it with exactly length asterisks.
            text = std::string(static_cast<std::size_t>(length) + 1, '*');
        } else if (decimals > 0) {
            // As many decimals as fit the length, at most the ones asked for.
            for (std::int64_t dec = decimals; dec >= 0; --dec) {
                // Decimals are dropped one at a time until the text fits. For STR(123.456, 5, 2),
                // "123.46" has 6 characters, so one decimal gives "123.5", which fits.
                text = FormatFixed(d, static_cast<int>(dec));
                if (static_cast<std::int64_t>(text.size()) <= length) break;
            }
        } else {
            text = FormatFixed(std::round(d), 0);
        }
    }
    // A number that does not fit even without decimals becomes length asterisks. For example,
    // STR(123456, 5) gives "*****".
    if (static_cast<std::int64_t>(text.size()) > length)
        return TDBFValue::Text(std::string(static_cast<std::size_t>(length), '*'));
    return TDBFValue::Text(Repeat(pad, length - static_cast<std::int64_t>(text.size())) + text);
}

// The length is in characters. A text at least that long is cut to it. Otherwise the missing
// characters go to the left (PADL), to the right (PADR), or are split with the smaller half on the
// left (PADC). For example, PADC("ab", 7) puts 2 pads left and 3 right.
TDBFValue Pad(int code, const std::vector<TDBFValue>& args, const std::string& name) {
    const std::string& s = args[0].s;
    std::int64_t length = 0;
    AsOrdinal(args[1], length);
    length = ClampCount(length);
    CheckLength(length, name);
    const std::string pad = FirstCharOr(args, 2, " ");
    const std::int64_t have = CharCount(s);
    if (have >= length) return TDBFValue::Text(SubChars(s, 0, length));
    const std::int64_t total = length - have;
    std::int64_t left = 0;
    if (code == fcPadL) left = total;
    else if (code == fcPadC) left = total / 2;
    std::string out = Repeat(pad, left);
    out.append(s);
    out.append(Repeat(pad, total - left));
    return TDBFValue::Text(std::move(out));
}

// Searches by character and returns a 1-based character position, or 0. For example, AT("b",
// "abcb", 3) starts at the third character and returns 4. An empty needle, or a start beyond the
// text, gives 0.
TDBFValue At(const std::vector<TDBFValue>& args) {
    const std::vector<TChar> needle = SplitChars(args[0].s);
    const std::vector<TChar> hay = SplitChars(args[1].s);
    std::int64_t start = 1;
    if (args.size() > 2) AsOrdinal(args[2], start);
    if (start < 1) start = 1;
    if (needle.empty()) return TDBFValue::Integer(0);
    const auto n = static_cast<std::int64_t>(needle.size());
    const auto h = static_cast<std::int64_t>(hay.size());
    if (start > h) return TDBFValue::Integer(0);
    for (std::int64_t i = start - 1; i + n <= h; ++i) {
        bool match = true;
        for (std::int64_t k = 0; k < n && match; ++k)
            match = hay[static_cast<std::size_t>(i + k)].bytes == needle[static_cast<std::size_t>(k)].bytes;
        if (match) return TDBFValue::Integer(i + 1);
    }
    return TDBFValue::Integer(0);
}

// first is the 1-based occurrence at which replacing starts, and count caps how many occurrences
// are replaced. For example, STRTRAN("a-b-c", "-", "+", 2) gives "a-b+c". An empty search text
// returns the input unchanged. Matching is by bytes and does not overlap.
TDBFValue StrTran(const std::vector<TDBFValue>& args, const std::string& name) {
    const std::string& s = args[0].s;
    const std::string& find = args[1].s;
    const std::string repl = args.size() > 2 ? args[2].s : std::string();
    std::int64_t first = 1, count = std::numeric_limits<std::int64_t>::max();
    if (args.size() > 3) AsOrdinal(args[3], first);
    if (args.size() > 4) AsOrdinal(args[4], count);
    if (find.empty()) return TDBFValue::Text(s);
    std::string out;
    std::int64_t occurrence = 0, replaced = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t hit = s.find(find, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        ++occurrence;
        if (occurrence >= first && replaced < count) {
            out.append(repl);
            ++replaced;
        } else {
            out.append(find);
        }
        pos = hit + find.size();
        // Dividing the byte size by 4 gives a lower bound on the character count, since a UTF-8
        // character takes at most 4 bytes. This lets a runaway result fail early without counting
        // characters on each step. The exact count is checked once at the end.
        CheckLength(static_cast<std::int64_t>(out.size()) / 4, name);
    }
    out.append(s, pos, std::string::npos);
    CheckLength(CharCount(out), name);
    return TDBFValue::Text(std::move(out));
}

// Each character found in the second argument is replaced by the character at the same place in
// the third. Where the third is shorter, the character is removed: CHRTRAN("abc", "bc", "X") gives
// "aX". For duplicates in the second argument, the first one wins.
TDBFValue ChrTran(const std::vector<TDBFValue>& args) {
    const std::vector<TChar> from = SplitChars(args[1].s);
    const std::vector<TChar> to = SplitChars(args[2].s);
    std::string out;
    for (std::size_t pos = 0; pos < args[0].s.size();) {
        const TChar c = NextChar(args[0].s, pos);
        std::size_t k = 0;
        while (k < from.size() && from[k].bytes != c.bytes) ++k;
        if (k == from.size()) out.append(c.bytes);
        else if (k < to.size()) out.append(to[k].bytes);
    }
    return TDBFValue::Text(std::move(out));
}

// Returns a day number as a float. Null gives 0, the empty date. Numbers pass as they are. An
// 8-digit text is read as four digits of year followed by two of month and two of day. Other texts
// go to ParseDBFDateTime with the time of day dropped. Anything invalid gives null.
TDBFValue Ctod(const TDBFValue& v) {
    if (v.kind == TDBFValueKind::vkNone) return TDBFValue::Float(0);
    if (IsNumber(v)) return TDBFValue::Float(AsDouble(v));
    if (v.kind != TDBFValueKind::vkText) return TDBFValue::Null();
    const std::string& t = v.s;
    TDBFDateTime dt;
    if (t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        dt.year = std::atoi(t.substr(0, 4).c_str());
        dt.month = std::atoi(t.substr(4, 2).c_str());
        dt.day = std::atoi(t.substr(6, 2).c_str());
        if (IsValidDate(dt.year, dt.month, dt.day)) return TDBFValue::Float(ToDateTimeNumber(dt));
        return TDBFValue::Null();
    }
    if (ParseDBFDateTime(TrimRight(TrimLeft(t)), dt)) {
        dt.hour = dt.minute = dt.second = dt.msec = 0;
        return TDBFValue::Float(ToDateTimeNumber(dt));
    }
    return TDBFValue::Null();
}

std::string TimeOfDay(double value) {
    double frac = std::fabs(value - std::trunc(value));
    auto secs = static_cast<std::int64_t>(std::llround(frac * 86400.0));
    // Rounding a fraction just below 1 can reach 86400 seconds, which would print as hour 24. It
    // is held at the last second of the day instead.
    if (secs >= 86400) secs = 86399;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

// Null, zero, all-space texts and empty blobs count as empty.
bool IsEmptyValue(const TDBFValue& v) {
    switch (v.kind) {
        case TDBFValueKind::vkNone: return true;
        case TDBFValueKind::vkInteger: return v.i == 0;
        case TDBFValueKind::vkFloat: return v.f == 0;
        case TDBFValueKind::vkText: return v.s.find_first_not_of(' ') == std::string::npos;
        case TDBFValueKind::vkBlob: return v.s.empty();
    }
    return true;
}

// Rounding and truncation of numbers: integers stay as they are.
template <typename F>
TDBFValue Whole(const TDBFValue& v, F f) {
    // Integers are already whole and returned unchanged. Floats pass through f, and then become
    // integers where they fit. For example, INT(2.7) is 2, and ROUND(-2.5) is -3 because
    // std::round rounds halves away from zero.
    if (v.kind == TDBFValueKind::vkInteger) return v;
    return WholeNumber(f(v.f));
}

// Two integers stay integers. Any mix with a float compares as doubles and gives a float.
TDBFValue MinMax(const TDBFValue& a, const TDBFValue& b, bool max) {
    if (a.kind == TDBFValueKind::vkInteger && b.kind == TDBFValueKind::vkInteger)
        return TDBFValue::Integer(max ? std::max(a.i, b.i) : std::min(a.i, b.i));
    const double x = AsDouble(a), y = AsDouble(b);
    return TDBFValue::Float(max ? std::max(x, y) : std::min(x, y));
}

// Execute has already checked the argument count and kinds and applied the null rule. Every case
// can therefore index the arguments its minimum count guarantees, and treats optional ones by
// checking a.size().
TDBFValue Compute(const TDBFFunctionInfo& info, const std::vector<TDBFValue>& a) {
    const std::string& name = info.Name;
    // Reads a whole-number argument. The kind check in Execute already ensured that AsOrdinal
    // succeeds unless the value is null, in which case the result is 0.
    auto ordinal = [&](std::size_t i) {
        std::int64_t n = 0;
        AsOrdinal(a[i], n);
        return n;
    };
    switch (info.Code) {
        case fcAbs:
            if (a[0].kind == TDBFValueKind::vkInteger) {
                // The smallest int64 has no positive counterpart, so its absolute value is
                // returned as a float.
                if (a[0].i == std::numeric_limits<std::int64_t>::min()) return TDBFValue::Float(-static_cast<double>(a[0].i));
                return TDBFValue::Integer(a[0].i < 0 ? -a[0].i : a[0].i);
            }
            return TDBFValue::Float(std::fabs(a[0].f));
        case fcAllTrim: return TDBFValue::Text(TrimRight(TrimLeft(a[0].s)));
        case fcTrim:
        case fcRTrim: return TDBFValue::Text(TrimRight(a[0].s));
        case fcLTrim: return TDBFValue::Text(TrimLeft(a[0].s));
        case fcChr: {
            const std::int64_t n = ordinal(0);
            // Refuses codes beyond the Unicode range and surrogates, which AppendCodePoint cannot
            // encode as valid UTF-8.
            if (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
                Fail("Invalid character code for function CHR");
            std::string out;
            AppendCodePoint(out, static_cast<std::int32_t>(n));
            return TDBFValue::Text(std::move(out));
        }
        case fcAsc: {
            if (a[0].s.empty()) return TDBFValue::Integer(0);
            std::size_t pos = 0;
            const TChar c = NextChar(a[0].s, pos);
            // When the first byte is invalid UTF-8, its raw byte value is returned.
            return TDBFValue::Integer(c.cp >= 0 ? c.cp : static_cast<unsigned char>(a[0].s[0]));
        }
        case fcInt: return Whole(a[0], [](double d) { return std::trunc(d); });
        case fcFloor: return Whole(a[0], [](double d) { return std::floor(d); });
        case fcCeil: return Whole(a[0], [](double d) { return std::ceil(d); });
        case fcRound: return Whole(a[0], [](double d) { return std::round(d); });
        case fcSqrt: {
            const double d = AsDouble(a[0]);
            return d < 0 ? TDBFValue::Null() : TDBFValue::Float(std::sqrt(d));
        }
        case fcLog:
        case fcLog10: {
            const double d = AsDouble(a[0]);
            if (d <= 0) return TDBFValue::Null();
            return TDBFValue::Float(info.Code == fcLog ? std::log(d) : std::log10(d));
        }
        case fcLeft: return TDBFValue::Text(SubChars(a[0].s, 0, ClampCount(ordinal(1))));
        case fcRight: {
            // Takes the last n characters. For example, RIGHT("hello", 3) starts at character 2
            // and gives "llo". An n above the length gives the whole text.
            const std::int64_t n = ClampCount(ordinal(1));
            const std::int64_t len = CharCount(a[0].s);
            return TDBFValue::Text(SubChars(a[0].s, std::max<std::int64_t>(0, len - n), n));
        }
        case fcSubstr: {
            std::int64_t start = ordinal(1);
            std::int64_t count = a.size() > 2 ? ClampCount(ordinal(2)) : std::numeric_limits<std::int64_t>::max();
            // SUBSTR is 1-based, and a start below 1 counts as 1. Without a count, it takes the
            // rest of the text.
            if (start < 1) start = 1;
            return TDBFValue::Text(SubChars(a[0].s, start - 1, count));
        }
        case fcLower: return TDBFValue::Text(DBFLowerCase(a[0].s));
        case fcUpper: return TDBFValue::Text(DBFUpperCase(a[0].s));
        case fcProper: {
            std::string out;
            bool start = true;
            for (std::size_t pos = 0; pos < a[0].s.size();) {
                const TChar c = NextChar(a[0].s, pos);
                if (c.cp < 0) out.append(c.bytes);
                else AppendCodePoint(out, start ? ToUpperCp(c.cp) : ToLowerCp(c.cp));
                // A character is raised only when it follows a space or starts the text, and every
                // other one is lowered. For example, "mARY ann" becomes "Mary Ann".
                start = c.cp == ' ';
            }
            return TDBFValue::Text(std::move(out));
        }
        case fcIsUpper:
        case fcIsLower:
        case fcIsDigit:
        case fcIsAlpha: {
            if (a[0].s.empty()) return Bool(false);
            std::size_t pos = 0;
            const std::int32_t c = NextChar(a[0].s, pos).cp;
            if (info.Code == fcIsUpper) return Bool(IsUpperCp(c));
            if (info.Code == fcIsLower) return Bool(IsLowerCp(c));
            if (info.Code == fcIsDigit) return Bool(c >= '0' && c <= '9');
            // Besides cased letters, three code points that both case maps leave unchanged also
            // count as letters.
            return Bool(IsUpperCp(c) || IsLowerCp(c) || c == 0xDF || c == 0x138 || c == 0x149);
        }
        case fcLen: return TDBFValue::Integer(CharCount(a[0].s));
        case fcVal: return Val(a[0]);
        case fcStr: return Str(a);
        case fcPadL:
        case fcPadR:
        case fcPadC: return Pad(info.Code, a, name);
        case fcAt: return At(a);
        // A nonzero condition chooses the second argument. Branches are returned as they are,
        // nulls included.
        case fcIif: return AsDouble(a[0]) != 0 ? a[1] : a[2];
        case fcMin: return MinMax(a[0], a[1], false);
        case fcMax: return MinMax(a[0], a[1], true);
        case fcMod: {
            const std::int64_t x = ordinal(0), y = ordinal(1);
            if (y == 0) Fail("Division by zero in function MOD");
            // x % -1 is always 0, but in C++ it overflows for the smallest int64, so it is
            // answered directly. Otherwise the sign follows x: MOD(-7, 3) is -1.
            if (y == -1) return TDBFValue::Integer(0);
            return TDBFValue::Integer(x % y);
        }
        case fcRecNo:
        // These need the record or the table, which this function table cannot see, so they yield
        // null.
        case fcStripF: return TDBFValue::Null();
        case fcReplicate: {
            // n copies: the text repeated n times.
            const std::int64_t n = ClampCount(ordinal(1));
            const std::int64_t unit = CharCount(a[0].s);
            // When n times the unit length would exceed the limit, the check is passed the limit +
            // 1 instead of the product, which keeps the product from overflowing int64.
            CheckLength(unit > 0 && n > kDBFMaxFunctionResult / unit ? kDBFMaxFunctionResult + 1 : n * unit, name);
            return TDBFValue::Text(Repeat(a[0].s, n));
        }
        case fcSpace: {
            const std::int64_t n = ClampCount(ordinal(0));
            CheckLength(n, name);
            return TDBFValue::Text(std::string(static_cast<std::size_t>(n), ' '));
        }
        case fcDtoc: {
            TDBFDateTime dt;
            if (AsDate(a[0], dt)) return TDBFValue::Text(FormatDBFDate(dt));
            // A non-date or empty date gives the blank date text rather than null.
            return TDBFValue::Text("    -  -  ");
        }
        case fcCtod: return Ctod(a[0]);
        case fcDtos: {
            TDBFDateTime dt;
            // The result is the year in four digits followed by the month and day in two each. A
            // non-date gives 8 spaces.
            if (!AsDate(a[0], dt)) return TDBFValue::Text("        ");
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", dt.year, dt.month, dt.day);
            return TDBFValue::Text(buf);
        }
        case fcTtoc: return TDBFValue::Text(TimeOfDay(AsDouble(a[0])));
        // Drops the time of day by truncating toward zero.
        case fcTtod: return TDBFValue::Float(std::trunc(AsDouble(a[0])));
        case fcEmpty: return Bool(IsEmptyValue(a[0]));
        case fcStrTran: return StrTran(a, name);
        case fcChrTran: return ChrTran(a);
        case fcDeleted: return Bool(false);
        default: break;
    }
    // Reached only for a code that has no case above.
    Fail("Unknown function " + name);
}

// Builds one table entry.
TDBFFunctionInfo Info(const char* name, int code, std::vector<TDBFArgKind> args, int minArgs,
                      TDBFNullRule rule, TDBFResultType result) {
    TDBFFunctionInfo f;
    f.Name = name;
    f.Code = code;
    f.Args = std::move(args);
    f.MinArgs = minArgs;
    f.NullRule = rule;
    f.ResultType = result;
    return f;
}

TDBFFunctions BuildDefault() {
    using A = TDBFArgKind;
    using N = TDBFNullRule;
    using R = TDBFResultType;
    const A s = A::akString, o = A::akOrdinal, n = A::akNumeric, b = A::akBoolean, d = A::akDate, any = A::akAny;
    TDBFFunctions t;
    // The null rule decides when Execute returns null without calling Compute. caFirst checks only
    // the first argument, and caAll checks every argument. caNone, used by DTOC, CTOD, DTOS and
    // EMPTY, lets nulls reach Compute, which handles them itself.
    t.Add(Info("ABS", fcAbs, {n}, 1, N::caFirst, R::rtFloat));
    t.Add(Info("ALLTRIM", fcAllTrim, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("TRIM", fcTrim, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("RTRIM", fcRTrim, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("LTRIM", fcLTrim, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("CHR", fcChr, {o}, 1, N::caFirst, R::rtString));
    t.Add(Info("ASC", fcAsc, {s}, 1, N::caFirst, R::rtInteger));
    t.Add(Info("INT", fcInt, {n}, 1, N::caFirst, R::rtInteger));
    t.Add(Info("FLOOR", fcFloor, {n}, 1, N::caFirst, R::rtInteger));
    t.Add(Info("CEIL", fcCeil, {n}, 1, N::caFirst, R::rtInteger));
    t.Add(Info("ROUND", fcRound, {n}, 1, N::caFirst, R::rtInteger));
    t.Add(Info("SQRT", fcSqrt, {n}, 1, N::caFirst, R::rtFloat));
    t.Add(Info("LOG", fcLog, {n}, 1, N::caFirst, R::rtFloat));
    t.Add(Info("LOG10", fcLog10, {n}, 1, N::caFirst, R::rtFloat));
    t.Add(Info("LEFT", fcLeft, {s, o}, 2, N::caAll, R::rtString));
    t.Add(Info("RIGHT", fcRight, {s, o}, 2, N::caAll, R::rtString));
    t.Add(Info("SUBSTR", fcSubstr, {s, o, o}, 2, N::caAll, R::rtString));
    t.Add(Info("LOWER", fcLower, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("UPPER", fcUpper, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("PROPER", fcProper, {s}, 1, N::caFirst, R::rtString));
    t.Add(Info("ISUPPER", fcIsUpper, {s}, 1, N::caFirst, R::rtBoolean));
    t.Add(Info("ISLOWER", fcIsLower, {s}, 1, N::caFirst, R::rtBoolean));
    t.Add(Info("ISDIGIT", fcIsDigit, {s}, 1, N::caFirst, R::rtBoolean));
    t.Add(Info("ISALPHA", fcIsAlpha, {s}, 1, N::caFirst, R::rtBoolean));
    t.Add(Info("LEN", fcLen, {s}, 1, N::caFirst, R::rtInteger));
    t.Add(Info("VAL", fcVal, {any}, 1, N::caFirst, R::rtFloat));
    // With one argument caAll is caFirst.
    t.Add(Info("STR", fcStr, {n, o, o, s}, 1, N::caAll, R::rtString));
    t.Add(Info("PADL", fcPadL, {s, o, s}, 2, N::caAll, R::rtString));
    t.Add(Info("PADR", fcPadR, {s, o, s}, 2, N::caAll, R::rtString));
    t.Add(Info("PADC", fcPadC, {s, o, s}, 2, N::caAll, R::rtString));
    t.Add(Info("AT", fcAt, {s, s, o}, 2, N::caAll, R::rtInteger));
    // Only a null condition makes the result null. rtNone marks that the result type depends on
    // the branches.
    t.Add(Info("IIF", fcIif, {b, any, any}, 3, N::caFirst, R::rtNone));
    t.Add(Info("MIN", fcMin, {n, n}, 2, N::caAll, R::rtFloat));
    t.Add(Info("MAX", fcMax, {n, n}, 2, N::caAll, R::rtFloat));
    t.Add(Info("MOD", fcMod, {o, o}, 2, N::caAll, R::rtInteger));
    t.Add(Info("RECNO", fcRecNo, {}, 0, N::caAll, R::rtInteger));
    t.Add(Info("REPLICATE", fcReplicate, {s, o}, 2, N::caAll, R::rtString));
    t.Add(Info("SPACE", fcSpace, {o}, 1, N::caFirst, R::rtString));
    t.Add(Info("DTOC", fcDtoc, {d}, 1, N::caNone, R::rtString));
    t.Add(Info("CTOD", fcCtod, {s}, 1, N::caNone, R::rtDate));
    t.Add(Info("DTOS", fcDtos, {d}, 1, N::caNone, R::rtString));
    t.Add(Info("TTOC", fcTtoc, {n}, 1, N::caFirst, R::rtString));
    t.Add(Info("TTOD", fcTtod, {n}, 1, N::caFirst, R::rtDate));
    t.Add(Info("EMPTY", fcEmpty, {any}, 1, N::caNone, R::rtBoolean));
    t.Add(Info("STRTRAN", fcStrTran, {s, s, s, o, o}, 2, N::caAll, R::rtString));
    t.Add(Info("CHRTRAN", fcChrTran, {s, s, s}, 3, N::caAll, R::rtString));
    t.Add(Info("DELETED", fcDeleted, {}, 0, N::caAll, R::rtBoolean));
    t.Add(Info("STRIPF", fcStripF, {}, 0, N::caAll, R::rtNone));
    return t;
}

}  // namespace

std::string DBFUpperCase(std::string_view s) { return MapChars(s, ToUpperCp); }
std::string DBFLowerCase(std::string_view s) { return MapChars(s, ToLowerCp); }

// A function-local static is built once, on first use, even when several threads race to it. It
// lives until the process ends, which is what the SQLite registrations rely on.
const TDBFFunctions& TDBFFunctions::Default() {
    static const TDBFFunctions table = BuildDefault();
    return table;
}

// Names are stored upper-cased. Adding an existing name replaces its entry in place, so names stay
// unique and entries keep their positions.
void TDBFFunctions::Add(TDBFFunctionInfo info) {
    info.Name = DBFUpperCase(info.Name);
    for (auto& item : FItems)
        if (item.Name == info.Name) {
            item = std::move(info);
            return;
        }
    FItems.push_back(std::move(info));
}

// Matching ignores case because both sides go through the same upper-casing. The search is linear,
// and the pointer stays valid only until the table changes.
const TDBFFunctionInfo* TDBFFunctions::Find(std::string_view name) const {
    const std::string upper = DBFUpperCase(name);
    for (const auto& item : FItems)
        if (item.Name == upper) return &item;
    return nullptr;
}

// Order matters here. The argument count is checked before any argument is indexed, then each
// argument's kind is checked (nulls always pass), then the null rule runs. Only then does Compute
// run.
TDBFValue TDBFFunctions::Execute(const TDBFFunctionInfo& info, const std::vector<TDBFValue>& args) const {
    const int count = static_cast<int>(args.size());
    if (count < info.MinArgs || count > info.MaxArgs()) {
        std::string msg = "Invalid number of arguments for function ";
        msg.append(info.Name);
        Fail(msg);
    }
    for (int k = 0; k < count; ++k)
        if (!ArgMatches(info.Args[static_cast<std::size_t>(k)], args[static_cast<std::size_t>(k)]))
            BadArgument(k, info.Name);
    auto isNull = [](const TDBFValue& v) { return v.kind == TDBFValueKind::vkNone; };
    // With caFirst, a call with no arguments never returns null through this rule.
    if (info.NullRule == TDBFNullRule::caFirst && count > 0 && isNull(args[0])) return TDBFValue::Null();
    if (info.NullRule == TDBFNullRule::caAll && std::any_of(args.begin(), args.end(), isNull))
        return TDBFValue::Null();
    return Compute(info, args);
}

}  // namespace dalvera
