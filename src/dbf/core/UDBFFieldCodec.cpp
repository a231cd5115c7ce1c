#include "dbf/core/UDBFFieldCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dbf/core/UDBFDate.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFLayout.h"
#include "platform/UExceptions.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

using namespace dbf;

TDBFCodecKind ResolveFieldCodec(char type, TDBFFormat format) {
    const bool vfp = format == TDBFFormat::dfVisualFoxPro;
    const bool db7 = format == TDBFFormat::dfdBaseVII;
    const bool foxFamily = vfp || format == TDBFFormat::dfFoxPro2 || format == TDBFFormat::dfCodebase;
    switch (type) {
        case 'C': return TDBFCodecKind::ckChar;
        case 'N':
        case 'F': return TDBFCodecKind::ckNumeric;
        case 'D': return TDBFCodecKind::ckDate;
        case 'L': return TDBFCodecKind::ckLogical;
        case 'M':
        case 'G':
        case 'W': return TDBFCodecKind::ckMemo;
        case 'B': return vfp ? TDBFCodecKind::ckVfpDouble : TDBFCodecKind::ckMemo;
        case 'I':
            if (db7) return TDBFCodecKind::ckDB7Integer;
            return foxFamily ? TDBFCodecKind::ckVfpInteger : TDBFCodecKind::ckUnsupported;
        case '+': return TDBFCodecKind::ckDB7AutoInc;
        case '@': return TDBFCodecKind::ckDB7Timestamp;
        case 'O':
            return (format == TDBFFormat::dfdBaseIV || format == TDBFFormat::dfdBaseV) ? TDBFCodecKind::ckUnsupported
                                                                                      : TDBFCodecKind::ckDB7Double;
        case 'T': return TDBFCodecKind::ckVfpDateTime;
        case 'Y': return TDBFCodecKind::ckVfpCurrency;
        case 'V': return TDBFCodecKind::ckVarchar;
        case 'Q': return TDBFCodecKind::ckVarbinary;
        case '0': return TDBFCodecKind::ckNullFlags;
        default: return TDBFCodecKind::ckUnsupported;
    }
}

TDBFMemoRefForm MemoRefForm(TDBFFormat format, std::uint32_t fieldLength) {
    switch (format) {
        case TDBFFormat::dfVisualFoxPro:
            return fieldLength == 4 ? TDBFMemoRefForm::mrVfpBinary : TDBFMemoRefForm::mrAscii;
        case TDBFFormat::dfHiPerSix:
            return fieldLength == 10 ? TDBFMemoRefForm::mrHiPerSix : TDBFMemoRefForm::mrAscii;
        default: return TDBFMemoRefForm::mrAscii;
    }
}

namespace dbfcodec {

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EConvertError(reason); }

// "text" in double quotes (built by appending: GCC 12 misreports "\"" + std::string at -O3).
std::string Quoted(std::string_view text) {
    std::string r;
    r.reserve(text.size() + 2);
    r += '"';
    r.append(text);
    r += '"';
    return r;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view Bytes(const std::uint8_t* p, std::uint32_t n) { return {reinterpret_cast<const char*>(p), n}; }

bool ParseDouble(std::string_view t, double& out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

bool ParseInt64(std::string_view t, std::int64_t& out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// A decimal number split into its parts; false when the text is not plain decimal notation.
struct TDecimal {
    bool negative = false;
    std::string_view intDigits, fracDigits;
};

bool SplitDecimal(std::string_view t, TDecimal& d) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
    const std::size_t intStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    d.intDigits = t.substr(intStart, i - intStart);
    if (i < t.size() && t[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        d.fracDigits = t.substr(fracStart, i - fracStart);
    }
    return i == t.size() && (!d.intDigits.empty() || !d.fracDigits.empty());
}

// Fixed-point text with exactly `decimals` decimals from a decimal split; false when digits
// would be lost.
bool FixedFromDecimal(const TDecimal& d, unsigned decimals, std::string& out) {
    std::string_view ip = d.intDigits, fp = d.fracDigits;
    while (ip.size() > 1 && ip.front() == '0') ip.remove_prefix(1);
    while (fp.size() > decimals && fp.back() == '0') fp.remove_suffix(1);
    if (fp.size() > decimals) return false;
    bool zero = true;
    for (char c : ip) zero = zero && c == '0';
    for (char c : fp) zero = zero && c == '0';
    out.clear();
    if (d.negative && !zero) out += '-';
    out.append(ip.empty() ? std::string_view("0") : ip);
    if (decimals > 0) {
        out += '.';
        out.append(fp);
        out.append(decimals - fp.size(), '0');
    }
    return true;
}

// The same text as FixedFromDecimal written to out[0, capacity): its length, or 0 when digits
// would be lost, or when the text needs more than capacity bytes (then FixedFromDecimal decides).
std::size_t FixedFromDecimal(const TDecimal& d, unsigned decimals, char* out, std::size_t capacity) {
    std::string_view ip = d.intDigits, fp = d.fracDigits;
    while (ip.size() > 1 && ip.front() == '0') ip.remove_prefix(1);
    while (fp.size() > decimals && fp.back() == '0') fp.remove_suffix(1);
    if (fp.size() > decimals) return 0;
    bool zero = true;
    for (char c : ip) zero = zero && c == '0';
    for (char c : fp) zero = zero && c == '0';
    if (ip.empty()) ip = "0";
    const bool minus = d.negative && !zero;
    const std::size_t size = (minus ? 1 : 0) + ip.size() + (decimals > 0 ? 1 + decimals : 0);
    if (size > capacity) return 0;
    char* o = out;
    if (minus) *o++ = '-';
    std::memcpy(o, ip.data(), ip.size());
    o += ip.size();
    if (decimals > 0) {
        *o++ = '.';
        if (!fp.empty()) std::memcpy(o, fp.data(), fp.size());  // an empty view may have no data
        std::memset(o + fp.size(), '0', decimals - fp.size());
    }
    return size;
}

bool FixedFromDouble(double v, unsigned decimals, std::string& out) {
    if (!std::isfinite(v) || decimals > 60) return false;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, static_cast<int>(decimals));
    if (r.ec != std::errc()) return false;
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    double back = 0;
    if (!ParseDouble(s, back)) return false;
    // The text must stand for the value: rounding it to the field's decimals may not change it
    // beyond the noise of binary fractions.
    if (std::fabs(back - v) > 1e-9 * std::max(1.0, std::fabs(v))) return false;
    bool zero = true;
    for (char c : s) zero = zero && (c == '-' || c == '0' || c == '.');
    if (zero && !s.empty() && s.front() == '-') s.remove_prefix(1);
    out.assign(s);
    return true;
}

bool ToInt64(const TDBFValue& v, std::int64_t& out) {
    switch (v.kind) {
        case TDBFValueKind::vkInteger: out = v.i; return true;
        case TDBFValueKind::vkFloat:
            if (!std::isfinite(v.f) || std::trunc(v.f) != v.f || std::fabs(v.f) > 9.2e18) return false;
            out = static_cast<std::int64_t>(v.f);
            return true;
        case TDBFValueKind::vkText: {
            const std::string_view t = TrimBlanks(v.s);
            if (ParseInt64(t, out)) return true;
            double d = 0;
            if (!ParseDouble(t, d) || std::trunc(d) != d || std::fabs(d) > 9.2e18) return false;
            out = static_cast<std::int64_t>(d);
            return true;
        }
        default: return false;
    }
}

bool ToDouble(const TDBFValue& v, double& out) {
    switch (v.kind) {
        case TDBFValueKind::vkInteger: out = static_cast<double>(v.i); return true;
        case TDBFValueKind::vkFloat: out = v.f; return std::isfinite(out);
        case TDBFValueKind::vkText: return ParseDouble(TrimBlanks(v.s), out);
        default: return false;
    }
}

bool ToDateTime(const TDBFValue& v, TDBFDateTime& out) {
    switch (v.kind) {
        case TDBFValueKind::vkFloat: return FromDateTimeNumber(v.f, out);
        case TDBFValueKind::vkText: return ParseDBFDateTime(TrimBlanks(v.s), out);
        default: return false;
    }
}

// "hh:mm[:ss[.zzz]]" as text, or a day number below one day that is not 0 (the zero date): a time
// of day that names no date.
bool IsTimeAlone(const TDBFValue& v) {
    if (v.kind == TDBFValueKind::vkFloat) return v.f > 0 && v.f < 1;
    if (v.kind != TDBFValueKind::vkText) return false;
    TDBFDateTime dt;
    const std::string_view t = TrimBlanks(v.s);
    return t.size() >= 5 && t[2] == ':' && t.find('-') == std::string_view::npos &&
           ParseDBFDateTime("2000-01-01 " + std::string(t), dt);
}

std::string Describe(const TDBFValue& v) {
    switch (v.kind) {
        case TDBFValueKind::vkInteger: return std::to_string(v.i);
        case TDBFValueKind::vkFloat: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", v.f);
            return buf;
        }
        case TDBFValueKind::vkText: return Quoted(std::string_view(v.s).substr(0, 64));
        case TDBFValueKind::vkBlob: return "blob of " + std::to_string(v.s.size()) + " bytes";
        default: return "null";
    }
}

void StoreDouble(double d, std::uint8_t* out, bool bigEndian) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    if (bigEndian)
        SetBE64(out, bits);
    else
        SetLE64(out, bits);
}

double LoadDouble(std::uint64_t bits) {
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- encoders

void EncodeChar(const TDBFValue& v, const TDBFEncoding& enc, std::uint8_t* out, std::uint32_t length,
                std::string& scratch) {
    if (v.kind == TDBFValueKind::vkText && v.s.size() <= length && IsPlainAscii(v.s)) {
        // Plain ASCII goes straight into the field, blanks after it (text holding a NUL takes the
        // code page's way, which stores the same bytes).
        std::memcpy(out, v.s.data(), v.s.size());
        std::memset(out + v.s.size(), ' ', length - v.s.size());
        return;
    }
    std::memset(out, ' ', length);
    if (!v.Present()) return;
    switch (v.kind) {
        case TDBFValueKind::vkText:
            if (!enc.Encode(v.s, scratch))
                Fail("text " + Describe(v) + " has characters that code page " + std::to_string(enc.CodePage()) +
                     " cannot hold");
            break;
        case TDBFValueKind::vkBlob: scratch = v.s; break;
        default: scratch = Describe(v); break;
    }
    std::size_t n = scratch.size();
    while (n > length && scratch[n - 1] == ' ') --n;  // trailing blanks are the padding anyway
    if (n > length)
        Fail("text " + Describe(v) + " is " + std::to_string(n) + " bytes long, the field holds " +
             std::to_string(length));
    std::memcpy(out, scratch.data(), n);
}

void EncodeNumeric(const TDBFValue& v, std::uint8_t* out, std::uint32_t length, unsigned decimals,
                   TNumericAlignment align) {
    std::memset(out, ' ', length);
    if (!v.Present()) return;
    thread_local std::string text;
    bool ok = false;
    switch (v.kind) {
        case TDBFValueKind::vkInteger: {
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, v.i);
            text.assign(buf, r.ptr);
            if (decimals > 0) {
                text += '.';
                text.append(decimals, '0');
            }
            ok = true;
            break;
        }
        case TDBFValueKind::vkFloat: ok = FixedFromDouble(v.f, decimals, text); break;
        case TDBFValueKind::vkText: {
            const std::string_view t = TrimBlanks(v.s);
            if (t.empty()) return;
            TDecimal d;
            if (SplitDecimal(t, d)) {
                // The usual short number is written from a buffer on the stack.
                char buffer[48];
                const std::size_t n = FixedFromDecimal(d, decimals, buffer, sizeof buffer);
                if (n > 0 && n <= length) {
                    std::memcpy(out + (align == TNumericAlignment::naLeft ? 0 : length - n), buffer, n);
                    return;
                }
                ok = FixedFromDecimal(d, decimals, text);
            } else {
                double x = 0;
                ok = ParseDouble(t, x) && FixedFromDouble(x, decimals, text);
            }
            break;
        }
        default: break;
    }
    if (!ok)
        Fail("value " + Describe(v) + " is not a number with at most " + std::to_string(decimals) + " decimals");
    if (text.size() > length)
        Fail("value " + Describe(v) + " does not fit a numeric field of width " + std::to_string(length) + " with " +
             std::to_string(decimals) + " decimals");
    const std::size_t at = align == TNumericAlignment::naLeft ? 0 : length - text.size();
    std::memcpy(out + at, text.data(), text.size());
}

void EncodeDate(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, ' ', 8);
    if (!v.Present()) return;
    if (IsTimeAlone(v)) Fail("value " + Describe(v) + " is a time of day without a date, which a date field cannot hold");
    // A date-time keeps its date: the field's type, chosen by the user, says the time is not wanted.
    TDBFDateTime dt;
    if (!ToDateTime(v, dt)) Fail("value " + Describe(v) + " is not a date");
    const int parts[3][2] = {{dt.year, 4}, {dt.month, 2}, {dt.day, 2}};
    std::uint8_t* o = out + 8;
    for (int k = 2; k >= 0; --k) {
        int value = parts[k][0];
        for (int d = 0; d < parts[k][1]; ++d) {
            *--o = static_cast<std::uint8_t>('0' + value % 10);
            value /= 10;
        }
    }
}

void EncodeLogical(const TDBFValue& v, std::uint8_t* out) {
    out[0] = ' ';
    if (!v.Present()) return;
    switch (v.kind) {
        case TDBFValueKind::vkInteger: out[0] = v.i != 0 ? 'T' : 'F'; return;
        case TDBFValueKind::vkFloat: out[0] = v.f != 0 ? 'T' : 'F'; return;
        case TDBFValueKind::vkText: {
            const std::string_view t = TrimBlanks(v.s);
            if (t.empty()) return;
            static const char* const kTrue[] = {"T", "t", "Y", "y", "1", "true", "True", "TRUE", ".T."};
            static const char* const kFalse[] = {"F", "f", "N", "n", "0", "false", "False", "FALSE", ".F."};
            for (const char* w : kTrue)
                if (t == w) {
                    out[0] = 'T';
                    return;
                }
            for (const char* w : kFalse)
                if (t == w) {
                    out[0] = 'F';
                    return;
                }
            break;
        }
        default: break;
    }
    Fail("value " + Describe(v) + " is not a logical value");
}

void EncodeDB7Integer(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 4);
    if (!v.Present()) return;
    std::int64_t x = 0;
    if (!ToInt64(v, x)) Fail("value " + Describe(v) + " is not an integer");
    if (x == std::numeric_limits<std::int32_t>::min()) Fail("Integer value $80000000 not allowed");
    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
        Fail("value " + Describe(v) + " does not fit a 32-bit integer");
    SetBE32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) ^ 0x80000000u);
}

void EncodeDB7AutoInc(std::int64_t value, std::uint8_t* out) {
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
        Fail("autoincrement value " + std::to_string(value) + " is out of range");
    SetBE32(out, static_cast<std::uint32_t>(value) | 0x80000000u);
}

void EncodeDB7Timestamp(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 8);
    if (!v.Present()) return;
    TDBFDateTime dt;
    if (!ToDateTime(v, dt)) Fail("value " + Describe(v) + " is not a date-time");
    const double day = static_cast<double>(DaysFromCivil(dt.year, dt.month, dt.day) + kTimestampDayOf1970);
    const double ms = ((dt.hour * 60.0 + dt.minute) * 60.0 + dt.second) * 1000.0 + dt.msec;
    StoreDouble(day * 86400000.0 + ms, out, true);
}

void EncodeDB7Double(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 8);
    if (!v.Present()) return;
    double d = 0;
    if (!ToDouble(v, d)) Fail("value " + Describe(v) + " is not a number");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    bits = (bits >> 63) ? ~bits : (bits | 0x8000000000000000ull);
    SetBE64(out, bits);
}

void EncodeVfpInteger(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 4);
    if (!v.Present()) return;
    std::int64_t x = 0;
    if (!ToInt64(v, x)) Fail("value " + Describe(v) + " is not an integer");
    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
        Fail("value " + Describe(v) + " does not fit a 32-bit integer");
    SetLE32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
}

void EncodeVfpDouble(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 8);
    if (!v.Present()) return;
    double d = 0;
    if (!ToDouble(v, d)) Fail("value " + Describe(v) + " is not a number");
    StoreDouble(d, out, false);
}

void EncodeVfpDateTime(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 8);
    if (!v.Present()) return;
    TDBFDateTime dt;
    if (!ToDateTime(v, dt)) Fail("value " + Describe(v) + " is not a date-time");
    const std::int64_t jd = DaysFromCivil(dt.year, dt.month, dt.day) + kJulianDayOf1970;
    const std::int64_t ms = ((dt.hour * 60LL + dt.minute) * 60LL + dt.second) * 1000LL + dt.msec;
    SetLE32(out, static_cast<std::uint32_t>(jd));
    SetLE32(out + 4, static_cast<std::uint32_t>(ms));
}

void EncodeVfpCurrency(const TDBFValue& v, std::uint8_t* out) {
    std::memset(out, 0, 8);
    if (!v.Present()) return;
    constexpr std::int64_t kScale = 10000;
    std::int64_t units = 0;
    bool ok = false;
    if (v.kind == TDBFValueKind::vkInteger) {
        ok = v.i <= std::numeric_limits<std::int64_t>::max() / kScale &&
             v.i >= std::numeric_limits<std::int64_t>::min() / kScale;
        units = v.i * kScale;
    } else if (v.kind == TDBFValueKind::vkText) {
        TDecimal d;
        std::string fixed;
        if (SplitDecimal(TrimBlanks(v.s), d) && FixedFromDecimal(d, 4, fixed)) {
            fixed.erase(fixed.size() - 5, 1);  // drop the point: the digits are the units
            ok = ParseInt64(fixed, units);
        }
    } else if (v.kind == TDBFValueKind::vkFloat && std::isfinite(v.f) && std::fabs(v.f) < 9.2e14) {
        const double scaled = v.f * kScale;
        units = std::llround(scaled);
        ok = std::fabs(static_cast<double>(units) - scaled) <= 1e-6 * std::max(1.0, std::fabs(scaled));
    }
    if (!ok) Fail("value " + Describe(v) + " is not a currency amount with at most 4 decimals");
    SetLE64(out, static_cast<std::uint64_t>(units));
}

bool EncodeVarField(const TDBFValue& v, const TDBFEncoding* enc, std::uint8_t* out, std::uint32_t length,
                    std::string& scratch) {
    const std::uint8_t pad = enc ? ' ' : 0;
    std::memset(out, pad, length);
    if (!v.Present()) {
        out[length - 1] = 0;
        return true;
    }
    if (enc && v.kind == TDBFValueKind::vkText) {
        if (!enc->Encode(v.s, scratch))
            Fail("text " + Describe(v) + " has characters that code page " + std::to_string(enc->CodePage()) +
                 " cannot hold");
    } else if (v.kind == TDBFValueKind::vkText || v.kind == TDBFValueKind::vkBlob) {
        scratch = v.s;
    } else {
        scratch = Describe(v);
    }
    if (scratch.size() > length)
        Fail("value " + Describe(v) + " is " + std::to_string(scratch.size()) + " bytes long, the field holds " +
             std::to_string(length));
    std::memcpy(out, scratch.data(), scratch.size());
    if (scratch.size() == length) return false;
    out[length - 1] = static_cast<std::uint8_t>(scratch.size());
    return true;
}

void EncodeMemoRef(TDBFMemoRefForm form, std::int64_t blockNo, std::uint32_t size, std::uint8_t* out,
                   std::uint32_t length) {
    switch (form) {
        case TDBFMemoRefForm::mrVfpBinary:
            SetLE32(out, blockNo > 0 ? static_cast<std::uint32_t>(blockNo) : 0);
            return;
        case TDBFMemoRefForm::mrHiPerSix:
            std::memset(out, ' ', length);
            if (blockNo > 0) {
                SetLE16(out, 1);
                SetLE32(out + 2, size);
                SetLE32(out + 6, static_cast<std::uint32_t>(blockNo));
            }
            return;
        default: {
            std::memset(out, ' ', length);
            if (blockNo < 1 && form == TDBFMemoRefForm::mrAscii) return;
            const std::string digits = std::to_string(blockNo < 1 ? 0 : blockNo);
            if (digits.size() > length)
                Fail("memo block " + digits + " does not fit a reference of " + std::to_string(length) + " digits");
            std::memcpy(out + length - digits.size(), digits.data(), digits.size());
            return;
        }
    }
}

// ---------------------------------------------------------------- decoders

void DecodeChar(const std::uint8_t* in, std::uint32_t length, const TDBFEncoding& enc, TDBFValue& out) {
    std::uint32_t n = length;
    while (n > 0 && (in[n - 1] == ' ' || in[n - 1] == 0)) --n;
    out.kind = TDBFValueKind::vkText;
    enc.Decode(Bytes(in, n), out.s);
}

void DecodeNumeric(const std::uint8_t* in, std::uint32_t length, unsigned decimals, TDBFValue& out) {
    std::string_view t = TrimBlanks(Bytes(in, length));
    if (t.empty()) {
        out.Clear();
        return;
    }
    {
        // Fast path for plain fixed-point text of at most 15 digits: the mantissa and the power of
        // ten are exact doubles, so one division gives the correctly rounded value, as a full
        // parse would.
        static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::size_t k = 0;
        const bool negative = t[0] == '-';
        if (negative || t[0] == '+') ++k;
        std::int64_t mantissa = 0;
        int digits = 0, fraction = -1;
        for (; k < t.size(); ++k) {
            const char c = t[k];
            if (c >= '0' && c <= '9') {
                if (++digits > 15) break;  // too long for the exact path
                mantissa = mantissa * 10 + (c - '0');
                if (fraction >= 0) ++fraction;
            } else if ((c == '.' || c == ',') && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (k == t.size() && digits > 0 && digits <= 15) {
            if (fraction < 0 && decimals == 0) {
                out.kind = TDBFValueKind::vkInteger;
                out.i = negative ? -mantissa : mantissa;
            } else {
                out.kind = TDBFValueKind::vkFloat;
                const double v = static_cast<double>(mantissa) / kPow10[fraction < 0 ? 0 : fraction];
                out.f = negative ? -v : v;
            }
            return;
        }
    }
    char buf[256];
    if (t.size() >= sizeof buf) Fail("numeric text is too long");
    // The decimal point is '.' or ','; when both occur ("1,200.00"), the commas group thousands.
    const bool grouped = t.find('.') != std::string_view::npos && t.find(',') != std::string_view::npos;
    std::size_t n = 0;
    bool point = false;
    for (char c : t) {
        if (c == ',' && grouped) continue;
        if (c == '.' || c == ',') {
            if (point) Fail(Quoted(t) + " is not a number");
            c = '.';
            point = true;
        }
        buf[n++] = c;
    }
    std::string_view s(buf, n);
    if (!point && decimals == 0 && ParseInt64(s, out.i)) {
        out.kind = TDBFValueKind::vkInteger;
        return;
    }
    if (!ParseDouble(s, out.f)) Fail(Quoted(t) + " is not a number");
    out.kind = TDBFValueKind::vkFloat;
}

void DecodeDate(const std::uint8_t* in, TDBFValue& out) {
    const std::string_view t = Bytes(in, 8);
    if (in[0] == ' ' || TrimBlanks(t).empty() || t == "00000000") {
        out.Clear();
        return;
    }
    int y = 0, m = 0, d = 0;
    for (int k = 0; k < 8; ++k) {
        const int digit = in[k] - '0';
        if (digit < 0 || digit > 9) Fail(Quoted(t) + " is not a date");
        if (k < 4) y = y * 10 + digit;
        else if (k < 6) m = m * 10 + digit;
        else d = d * 10 + digit;
    }
    if (!IsValidDate(y, m, d)) Fail(Quoted(t) + " is not a date");
    out.kind = TDBFValueKind::vkFloat;
    out.f = static_cast<double>(DaysFromCivil(y, m, d) + kDateTimeDayOf1970);
}

void DecodeLogical(const std::uint8_t* in, TDBFValue& out) {
    switch (in[0]) {
        case 'T': case 't': case 'Y': case 'y': out.kind = TDBFValueKind::vkInteger; out.i = 1; return;
        case 'F': case 'f': case 'N': case 'n': out.kind = TDBFValueKind::vkInteger; out.i = 0; return;
        case ' ': case '?': case 0: out.Clear(); return;
        default: Fail(Quoted(std::string_view(reinterpret_cast<const char*>(in), 1)) + " is not a logical value");
    }
}

void DecodeDB7Integer(const std::uint8_t* in, TDBFValue& out) {
    if (AllZero(in, 4)) {
        out.Clear();
        return;
    }
    out.kind = TDBFValueKind::vkInteger;
    out.i = static_cast<std::int32_t>(GetBE32(in) ^ 0x80000000u);
}

void DecodeDB7AutoInc(const std::uint8_t* in, TDBFValue& out) {
    out.kind = TDBFValueKind::vkInteger;
    out.i = static_cast<std::int32_t>(GetBE32(in) & 0x7FFFFFFFu);
}

void DecodeDB7Timestamp(const std::uint8_t* in, TDBFValue& out) {
    if (AllZero(in, 8)) {
        out.Clear();
        return;
    }
    const double ms = LoadDouble(GetBE64(in));
    if (!std::isfinite(ms) || ms < 0 || ms > 4.0e14) Fail("the stored time stamp is out of range");
    const double day = std::floor(ms / 86400000.0);
    out.kind = TDBFValueKind::vkFloat;
    out.f = (day - kTimestampDayOf1970 + kDateTimeDayOf1970) + (ms - day * 86400000.0) / 86400000.0;
}

void DecodeDB7Double(const std::uint8_t* in, TDBFValue& out) {
    out.kind = TDBFValueKind::vkFloat;
    if (AllZero(in, 8)) {
        out.f = 0;
        return;
    }
    std::uint64_t bits = GetBE64(in);
    bits = (bits >> 63) ? (bits & 0x7FFFFFFFFFFFFFFFull) : ~bits;
    out.f = LoadDouble(bits);
}

void DecodeVfpInteger(const std::uint8_t* in, TDBFValue& out) {
    out.kind = TDBFValueKind::vkInteger;
    out.i = static_cast<std::int32_t>(GetLE32(in));
}

void DecodeVfpDouble(const std::uint8_t* in, TDBFValue& out) {
    out.kind = TDBFValueKind::vkFloat;
    out.f = LoadDouble(GetLE64(in));
}

void DecodeVfpDateTime(const std::uint8_t* in, TDBFValue& out) {
    if (AllZero(in, 8)) {
        out.Clear();
        return;
    }
    const std::int64_t jd = static_cast<std::int32_t>(GetLE32(in));
    std::int64_t ms = GetLE32(in + 4);
    if (ms >= 86400000 || (jd != 0 && (jd < 1721426 || jd > 5373484)))  // years 1..9999
        Fail("the stored date-time is out of range");
    ms = (ms + 500) / 1000 * 1000;  // whole seconds
    out.kind = TDBFValueKind::vkFloat;
    out.f = (jd == 0 ? 0.0 : static_cast<double>(jd - kJulianDayOf1970 + kDateTimeDayOf1970)) +
            static_cast<double>(ms) / 86400000.0;
}

void DecodeVfpCurrency(const std::uint8_t* in, TDBFValue& out) {
    out.kind = TDBFValueKind::vkFloat;
    out.f = static_cast<double>(static_cast<std::int64_t>(GetLE64(in))) / 10000.0;
}

void DecodeVarField(const std::uint8_t* in, std::uint32_t length, bool hasLength, const TDBFEncoding* enc,
                    TDBFValue& out) {
    std::uint32_t n = length;
    if (hasLength) {
        n = in[length - 1];
        if (n >= length) Fail("stored length " + std::to_string(n) + " exceeds the field");
    }
    if (enc) {
        while (n > 0 && in[n - 1] == ' ') --n;
        out.kind = TDBFValueKind::vkText;
        enc->Decode(Bytes(in, n), out.s);
    } else {
        out.kind = TDBFValueKind::vkBlob;
        out.s.assign(reinterpret_cast<const char*>(in), n);
    }
}

std::int64_t DecodeMemoRef(TDBFMemoRefForm form, const std::uint8_t* in, std::uint32_t length) {
    switch (form) {
        case TDBFMemoRefForm::mrVfpBinary: {
            const auto b = static_cast<std::int32_t>(GetLE32(in));
            return b < 1 ? 0 : b;
        }
        case TDBFMemoRefForm::mrHiPerSix:
            if (GetLE16(in) != 1) return 0;
            return GetLE32(in + 6);
        default: {
            const std::string_view t = TrimBlanks(Bytes(in, length));
            if (t.empty()) return 0;
            std::int64_t b = 0;
            if (!ParseInt64(t, b) || b < 0) Fail("memo reference \"" + std::string(t) + "\" is not a block number");
            return b;
        }
    }
}

std::string DateText(double dateTimeNumber, bool withTime) {
    TDBFDateTime dt;
    if (!FromDateTimeNumber(dateTimeNumber, dt)) return {};
    return withTime ? FormatDBFDateTime(dt) : FormatDBFDate(dt);
}

}  // namespace dbfcodec

}  // namespace dalvera
