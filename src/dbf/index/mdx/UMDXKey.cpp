/*
 * Turns field values into the byte keys of MDX tags and orders stored keys, with one branch per
 * key type. Numeric values of any kind (text, integer or double) first become a TDecimal of
 * significant digits and an exponent. StoreNumeric packs that into a digit-count byte, a
 * sign-and-decimals byte and digit nibbles, and View and DecodeNumeric read it back. Date keys
 * hold a Julian day number as a little-endian double, C keys hold the text padded with blanks, and
 * dbfcodec encodes the remaining types. Keys built on doubles compare equal within a small
 * tolerance.
 */
#include "dbf/index/mdx/UMDXKey.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dbf/core/UDBFDate.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFFieldCodec.h"
#include "dbf/core/UDBFLayout.h"
#include "platform/UExceptions.h"

namespace dalvera::mdxkey {

using namespace dbf;

namespace {

// Julian day number of the TDateTime day 0 (1899-12-30).
constexpr double kJulianDayOfDateTimeZero = static_cast<double>(kJulianDayOf1970 - kDateTimeDayOf1970);

// Every failed conversion in this file throws EConvertError through here, so EncodeKey gives no
// key for a value it cannot read.
[[noreturn]] void Fail(const std::string& message) { throw EConvertError(message); }

// A decimal as significant digits d1..dn (d1 != 0, no trailing zeros) and exponent e:
// value = 0.d1d2..dn × 10^e. Zero has no digits.
struct TDecimal {
    bool negative = false;
    int exponent = 0;
    // ParseDecimal stops storing digits at 40 but keeps counting them, so the exponent stays right
    // while the later digits are dropped.
    int count = 0;
    char digits[40];
};

// With no digits left the value is zero, made positive with exponent 0, so "-0.00" and "0" give
// the same TDecimal.
void Trim(TDecimal& d) {
    while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
    if (d.count == 0) {
        d.negative = false;
        d.exponent = 0;
    }
}

// Parses [sign] digits [. digits] [e [sign] digits], blanks around. Digits beyond what the key
// keeps are read but not stored.
bool ParseDecimal(std::string_view text, TDecimal& d) {
    std::size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;
    while (n > i && text[n - 1] == ' ') --n;
    if (i < n && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
    // leading stays true until the first non-zero digit; the zeros before it are skipped and are
    // counted only when they follow the point.
    bool any = false, point = false, leading = true;
    int intDigits = 0;  // digits before the point, after the leading zeros
    int zerosAfterPoint = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // Any other character ends the mantissa; what follows must be an exponent or nothing, or
        // the end check fails.
        if (c < '0' || c > '9') break;
        any = true;
        if (leading && c == '0') {
            if (point) ++zerosAfterPoint;
            continue;
        }
        leading = false;
        if (!point) ++intDigits;
        if (d.count < static_cast<int>(sizeof d.digits)) d.digits[d.count++] = c;
    }
    // Text with no digit at all, such as "-" or ".", is not a number.
    if (!any) return false;
    long exp10 = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negExp = text[i++] == '-';
        // An 'e' with nothing after it ("1e", "1e-") fails here; "1e+x" fails at the end check.
        if (i == n) return false;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            exp10 = exp10 * 10 + (text[i] - '0');
            if (exp10 > 100000) return false;
        }
        if (negExp) exp10 = -exp10;
    }
    if (i != n) return false;
    // Worked: "123.45" gives digits 12345 and exponent 3 (0.12345 × 10^3); "0.0012" gives digits
    // 12 and exponent -2; "1.5e2" gives digits 15 and exponent 1 + 2 = 3, that is 150.
    d.exponent = (intDigits > 0 ? intDigits : -zerosAfterPoint) + static_cast<int>(exp10);
    Trim(d);
    return true;
}

void FromInteger(std::int64_t v, TDecimal& d) {
    d.negative = v < 0;
    const std::uint64_t mag = d.negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const auto r = std::to_chars(d.digits, d.digits + sizeof d.digits, mag);
    d.count = static_cast<int>(r.ptr - d.digits);
    // The exponent is set from the digit count before trailing zeros are trimmed, so 1200 becomes
    // digits 12 with exponent 4.
    d.exponent = d.count;
    if (mag == 0) d.count = 0;
    Trim(d);
}

void FromDouble(double v, TDecimal& d) {
    if (!std::isfinite(v)) Fail("value " + std::to_string(v) + " is not a finite number");
    char buf[40];
    // Shortest text that reads back as the same double: "d.ddde±x".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // 0.1 prints as "1e-01" and parses to digit 1 with exponent 0.
    if (!ParseDecimal(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), d))
        Fail("value " + std::to_string(v) + " is not a number");
}

void StoreNumeric(const TDecimal& d, std::uint8_t* out) {
    // Zero, an absent value included, is stored with no integer digits, a clear sign, no decimals
    // and all-zero digits.
    std::memset(out, 0, kNumericLength);
    out[0] = kNumericIntLenBase;
    out[1] = 1;
    if (d.count == 0) return;
    // Byte 0 holds kNumericIntLenBase plus the integer digit count, and that sum must fit in one
    // byte.
    if (d.exponent > 255 - kNumericIntLenBase) Fail("number is too large for an index key");
    // Digits as stored: a number below 1 keeps its zeros after the point.
    int stored[kNumericDigits] = {};
    int n = 0;
    // Digits past kNumericDigits are cut, not rounded. If the leading zeros of a tiny value fill
    // every slot, no non-zero digit remains.
    for (int z = 0; z < -d.exponent && n < kNumericDigits; ++z) stored[n++] = 0;
    for (int k = 0; k < d.count && n < kNumericDigits; ++k) stored[n++] = d.digits[k] - '0';
    const int intDigits = std::max(d.exponent, 0);
    int last = n;
    while (last > 0 && stored[last - 1] == 0) --last;
    // Worked: 12.5 stores 1,2,5 with two integer digits and one decimal, so byte 0 is base + 2,
    // byte 1 is 4 + 1 = 5, and the digits are 0x12 0x50. 0.05 stores 0,5 with two decimals, so
    // byte 1 is 9.
    const int decimals = std::max(last - intDigits, 0);
    out[0] = static_cast<std::uint8_t>(kNumericIntLenBase + intDigits);
    // The 0x80 sign bit is set only when a non-zero digit was stored, so a negative value whose
    // digits were all cut is stored as plain zero.
    out[1] = static_cast<std::uint8_t>((last > 0 && d.negative ? 0x80 : 0) + decimals * 4 + 1);
    for (int k = 0; k < n; ++k)
        out[2 + k / 2] |= static_cast<std::uint8_t>(k % 2 == 0 ? stored[k] << 4 : stored[k]);
}

int Nibble(const std::uint8_t* key, int k) { return k % 2 == 0 ? key[2 + k / 2] >> 4 : key[2 + k / 2] & 0x0F; }

// Normalized view of a stored numeric: first non-zero digit index and exponent.
struct TNumericView {
    const std::uint8_t* key;
    int first;     // index of the first non-zero digit; kNumericDigits for zero
    int exponent;  // value = 0.(digits from first) × 10^exponent
    bool negative;
};

TNumericView View(const std::uint8_t* key) {
    TNumericView v{key, 0, 0, false};
    while (v.first < kNumericDigits && Nibble(key, v.first) == 0) ++v.first;
    // Worked: 0.05, stored with byte 0 = base and digits 0,5, has first 1 and exponent -1, that is
    // 0.5 × 10^-1.
    v.exponent = static_cast<int>(key[0]) - kNumericIntLenBase - v.first;
    // The sign counts only when a non-zero digit exists, so any two zero keys compare equal.
    v.negative = v.first < kNumericDigits && (key[1] & 0x80) != 0;
    return v;
}

int CompareMagnitude(const TNumericView& a, const TNumericView& b) {
    const bool za = a.first == kNumericDigits, zb = b.first == kNumericDigits;
    // Zero is below every other magnitude. Otherwise both leading digits are non-zero, so the
    // larger exponent wins before any digit is compared.
    if (za || zb) return za == zb ? 0 : (za ? -1 : 1);
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    for (int k = 0; k < kNumericDigits; ++k) {
        const int da = a.first + k < kNumericDigits ? Nibble(a.key, a.first + k) : 0;
        const int db = b.first + k < kNumericDigits ? Nibble(b.key, b.first + k) : 0;
        if (da != db) return da < db ? -1 : 1;
    }
    return 0;
}

double LoadLEDouble(const std::uint8_t* p) {
    const std::uint64_t bits = GetLE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double LoadBEDouble(const std::uint8_t* p) {
    const std::uint64_t bits = GetBE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The order-preserving form back to the double (8 zero bytes read as 0).
double LoadOrderedDouble(const std::uint8_t* p) {
    std::uint64_t bits = GetBE64(p);
    if (bits == 0) return 0;
    // A set top bit marks a non-negative value, whose top bit is cleared. Otherwise every bit of a
    // negative value was inverted and is inverted back.
    bits = (bits >> 63) ? (bits & 0x7FFFFFFFFFFFFFFFull) : ~bits;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int CompareNumbers(double a, double b) {
    // Worked: 1e15 and 1e15 + 0.5 differ by less than the tolerance of 1000, so they compare as 0.
    const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
    if (std::fabs(a - b) <= tolerance) return 0;
    return a < b ? -1 : 1;
}

double JulianDay(const TDBFValue& v) {
    switch (v.kind) {
        case TDBFValueKind::vkFloat:
            if (!std::isfinite(v.f)) break;
            // floor drops the time of day, so every moment of one date gives the same key.
            return std::floor(v.f) + kJulianDayOfDateTimeZero;
        case TDBFValueKind::vkInteger: return static_cast<double>(v.i) + kJulianDayOfDateTimeZero;
        case TDBFValueKind::vkText: {
            TDBFDateTime dt;
            if (!ParseDBFDateTime(v.s, dt) || !dt.hasDate) break;
            return static_cast<double>(DaysFromCivil(dt.year, dt.month, dt.day) + kJulianDayOf1970);
        }
        default: break;
    }
    // Reached for a non-finite double, for text without a readable date part, and for every other
    // value kind.
    Fail("value \"" + (v.kind == TDBFValueKind::vkText ? v.s : std::string()) + "\" is not a date");
}

std::string TypeText(char keyType) { return std::string(1, keyType); }

}  // namespace

void EncodeNumericText(std::string_view text, std::uint8_t* out) {
    TDecimal d;
    if (!ParseDecimal(text, d)) Fail("value \"" + std::string(text) + "\" is not a number");
    StoreNumeric(d, out);
}

void EncodeNumericValue(const TDBFValue& value, std::uint8_t* out) {
    TDecimal d;
    // An absent value becomes zero, the default TDecimal.
    switch (value.Present() ? value.kind : TDBFValueKind::vkNone) {
        case TDBFValueKind::vkNone: break;
        case TDBFValueKind::vkInteger: FromInteger(value.i, d); break;
        case TDBFValueKind::vkFloat: FromDouble(value.f, d); break;
        // EncodeNumericText parses and stores the text itself, so the function returns here.
        case TDBFValueKind::vkText: EncodeNumericText(value.s, out); return;
        default: Fail("a binary value is not a number");
    }
    StoreNumeric(d, out);
}

std::string DecodeNumeric(const std::uint8_t* key) {
    const TNumericView v = View(key);
    if (v.first == kNumericDigits) return "0";
    int last = kNumericDigits;
    while (Nibble(key, last - 1) == 0) --last;
    std::string text = v.negative ? "-" : "";
    // Digit k (from first) has the place value 10^(exponent - 1 - k).
    const int top = std::max(v.exponent, 1);
    const int count = last - v.first;
    // Places run from the highest integer place (the units at least) down to the last non-zero
    // digit. Worked: 12.5 has places 1, 0, -1 and gives "12.5"; 0.05 has places 0, -1, -2 and
    // gives "0.05"; 1200 has places 3 to 0, and the last two are filled with zeros.
    for (int place = top - 1; place >= std::min(0, v.exponent - count); --place) {
        if (place == -1) text += '.';
        const int k = v.exponent - 1 - place;
        text += static_cast<char>('0' + (k >= 0 && k < count ? Nibble(key, v.first + k) : 0));
    }
    return text;
}

int CompareNumeric(const std::uint8_t* a, const std::uint8_t* b) {
    // Keys whose first digit is not zero (as keys are written): the exponent byte, then the
    // digits as bytes (high nibble first) order them, without a walk over the nibbles.
    if ((a[2] & 0xF0) != 0 && (b[2] & 0xF0) != 0) {
        const bool na = (a[1] & 0x80) != 0, nb = (b[1] & 0x80) != 0;
        if (na != nb) return na ? -1 : 1;
        // When both first digits are non-zero and the signs match, byte 0 fixes the exponent, and
        // memcmp over the packed digit bytes orders keys that share it.
        int m = a[0] != b[0] ? (a[0] < b[0] ? -1 : 1) : std::memcmp(a + 2, b + 2, kNumericDigits / 2);
        // The result is folded to -1, 0 or 1 before it is negated for negative keys.
        m = (m > 0) - (m < 0);
        return na ? -m : m;
    }
    // Zero, and values stored with leading zero digits such as 0.05, take the normalizing path.
    const TNumericView va = View(a), vb = View(b);
    if (va.negative != vb.negative) return va.negative ? -1 : 1;
    const int m = CompareMagnitude(va, vb);
    return va.negative ? -m : m;
}

void EncodeKey(char keyType, const TDBFValue& value, std::uint16_t length, const TDBFEncoding* enc,
               std::string& out) {
    auto p = [&] {
        out.resize(length);
        return reinterpret_cast<std::uint8_t*>(out.data());
    };
    switch (keyType) {
        case 'C': {
            if (!value.Present()) {
                out.assign(length, ' ');
                return;
            }
            if (value.kind == TDBFValueKind::vkText && enc) {
                // With a code page the text is converted, and a character the code page cannot
                // hold makes the key fail.
                if (!enc->Encode(value.s, out))
                    Fail("text \"" + value.s + "\" has characters that code page " +
                         std::to_string(enc->CodePage()) + " cannot hold");
            } else if (value.kind == TDBFValueKind::vkText || value.kind == TDBFValueKind::vkBlob) {
                // Without a code page, the bytes of text and blob values are copied unchanged and
                // cut at the key length.
                out.assign(value.s, 0, std::min<std::size_t>(value.s.size(), length));
            } else if (value.kind == TDBFValueKind::vkInteger) {
                out = std::to_string(value.i);
            } else {
                char buf[40];
                const auto r = std::to_chars(buf, buf + sizeof buf, value.f);
                out.assign(buf, r.ptr);
            }
            // Short keys are padded with blanks; converted text or number text longer than the key
            // is cut.
            out.resize(length, ' ');
            return;
        }
        case 'N': EncodeNumericValue(value, p()); return;
        case 'D': {
            // An absent date is stored as the bits of day 0.0.
            const double day = value.Present() ? JulianDay(value) : 0.0;
            std::uint64_t bits;
            std::memcpy(&bits, &day, sizeof bits);
            SetLE64(p(), bits);
            return;
        }
        case '@': dbfcodec::EncodeDB7Timestamp(value, p()); return;
        case 'I':
        case '+': dbfcodec::EncodeDB7Integer(value, p()); return;
        case 'O': dbfcodec::EncodeDB7Double(value, p()); return;
        default: Fail("Unknown type " + TypeText(keyType) + " or cannot be indexed");
    }
}

int CompareKeys(char keyType, const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length) {
    switch (keyType) {
        case 'C':
            // Character keys compare byte by byte as unsigned char, over at most length bytes, and
            // stop at a zero byte.
            return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), length);
        case 'N': return CompareNumeric(a, b);
        case 'D': return CompareNumbers(LoadLEDouble(a), LoadLEDouble(b));
        case '@': return CompareNumbers(LoadBEDouble(a), LoadBEDouble(b));
        case 'O': return CompareNumbers(LoadOrderedDouble(a), LoadOrderedDouble(b));
        case 'I': return std::memcmp(a, b, 4);
        case '+': {
            // The top bit of the big-endian word is flipped before a signed comparison, so a word
            // with its top bit set sorts after one without it.
            const auto x = static_cast<std::int32_t>(GetBE32(a) ^ 0x80000000u);
            const auto y = static_cast<std::int32_t>(GetBE32(b) ^ 0x80000000u);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        default: Fail("Unknown type " + TypeText(keyType) + " or cannot be indexed");
    }
}

}  // namespace dalvera::mdxkey
