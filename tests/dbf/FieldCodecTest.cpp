// Field encodings: value → stored bytes → value, for every field type, and the values that must
// be refused rather than cut or rounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbf/core/UDBFDate.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFFieldCodec.h"
#include "platform/UExceptions.h"

namespace dalvera {
namespace {

using namespace dbfcodec;

// Renders bytes as uppercase hex pairs separated by single spaces. For example, {0x80, 0, 0, 1}
// gives "80 00 00 01", so a failed comparison shows which byte differs rather than unprintable
// characters.
std::string Hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The space goes only between bytes, so an empty vector gives an empty string.
        if (i) s += ' ';
        // Writes the high nibble first via the shift, then the low nibble via the mask.
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// Copies the characters without the terminating NUL, so Ascii("abc   ") is six bytes; used for
// fields whose stored form is printable.
std::vector<std::uint8_t> Ascii(const std::string& s) { return {s.begin(), s.end()}; }

// Gives day numbers on the scale where 1899-12-30 is 0, as the calendar test below checks; date
// fields decode to this scale as a float.
double Day(int y, int m, int d) { return static_cast<double>(DaysFromCivil(y, m, d) + kDateTimeDayOf1970); }

// One round-trip case. The value in is encoded into a field of length bytes and must give exactly
// bytes. Then bytes is decoded on its own and must give expected, which can differ from in, as
// when text decodes to a float or a null char decodes to empty text.
struct TCodecCase {
    const char* name;
    std::uint32_t length;
    TDBFValue in;
    std::vector<std::uint8_t> bytes;
    // Adapters with a common signature, so codecs of fixed width and of variable width sit in one
    // table.
    std::function<void(const TDBFValue&, std::uint8_t*, std::uint32_t)> encode;
    std::function<void(const std::uint8_t*, std::uint32_t, TDBFValue&)> decode;
    TDBFValue expected;  // what decoding gives back
};

// Code page 1252 serves every char and varchar case; é is the single byte 0xE9 there.
const TDBFEncoding& Cp1252() { return TDBFEncoding::Get(1252); }

std::vector<TCodecCase> Cases() {
    std::string scratch;
    // The string handed to EncodeChar is working space for the conversion; its content afterwards
    // is not checked.
    auto chr = [](const TDBFValue& v, std::uint8_t* o, std::uint32_t n) {
        std::string s;
        EncodeChar(v, Cp1252(), o, n, s);
    };
    auto dchr = [](const std::uint8_t* i, std::uint32_t n, TDBFValue& v) { DecodeChar(i, n, Cp1252(), v); };
    // Returns an encoder with the decimal count bound in, always right-aligned.
    auto num = [](unsigned dec) {
        return [dec](const TDBFValue& v, std::uint8_t* o, std::uint32_t n) {
            EncodeNumeric(v, o, n, dec, TNumericAlignment::naRight);
        };
    };
    auto dnum = [](unsigned dec) {
        return [dec](const std::uint8_t* i, std::uint32_t n, TDBFValue& v) { DecodeNumeric(i, n, dec, v); };
    };
    // Fixed-width codecs take no length, so the adapter drops it; the case length still sets the
    // buffer size, so it is the codec's own width.
    auto fixed = [](auto enc) { return [enc](const TDBFValue& v, std::uint8_t* o, std::uint32_t) { enc(v, o); }; };
    auto dfixed = [](auto dec) { return [dec](const std::uint8_t* i, std::uint32_t, TDBFValue& v) { dec(i, v); }; };
    // With text false no code page is passed and the bytes go through unconverted, as in the Q
    // case.
    auto var = [](bool text) {
        return [text](const TDBFValue& v, std::uint8_t* o, std::uint32_t n) {
            std::string s;
            EncodeVarField(v, text ? &Cp1252() : nullptr, o, n, s);
        };
    };
    // hasLen tells the decoder whether the last byte holds the value's length. The cases set it
    // when the value is shorter than the field, e.g. "ab" in 5 bytes ends in 2, and clear it when
    // the value fills the field.
    auto dvar = [](bool text, bool hasLen) {
        return [text, hasLen](const std::uint8_t* i, std::uint32_t n, TDBFValue& v) {
            DecodeVarField(i, n, hasLen, text ? &Cp1252() : nullptr, v);
        };
    };
    // The default-constructed value stands for null, both as an input and as an expected result.
    const TDBFValue null;
    // Worked example: 12.5 in N(10,2) becomes "12.50", five characters, right-aligned with five
    // spaces to fill ten bytes. A null numeric is all spaces and decodes back to null, while a
    // null char decodes to empty text.
    return {
        {"C text", 6, TDBFValue::Text("abc"), Ascii("abc   "), chr, dchr, TDBFValue::Text("abc")},
        {"C Latin-1 letter", 3, TDBFValue::Text("\xC3\xA9t\xC3\xA9"), {0xE9, 't', 0xE9}, chr, dchr,
         TDBFValue::Text("\xC3\xA9t\xC3\xA9")},
        {"C null is blank", 3, null, Ascii("   "), chr, dchr, TDBFValue::Text("")},
        {"N 12.5 in N(10,2)", 10, TDBFValue::Text("12.5"), Ascii("     12.50"), num(2), dnum(2), TDBFValue::Float(12.5)},
        {"N float 12.5 in N(10,2)", 10, TDBFValue::Float(12.5), Ascii("     12.50"), num(2), dnum(2),
         TDBFValue::Float(12.5)},
        {"N negative", 6, TDBFValue::Integer(-42), Ascii("   -42"), num(0), dnum(0), TDBFValue::Integer(-42)},
        {"N negative zero loses its sign", 6, TDBFValue::Text("-0.000"), Ascii(" 0.000"), num(3),
         dnum(3), TDBFValue::Float(0)},
        {"N big integer, exact", 20, TDBFValue::Text("12345678901234567890"), Ascii("12345678901234567890"), num(0),
         dnum(0), TDBFValue::Float(12345678901234567890.0)},
        {"N exponent text written fixed", 8, TDBFValue::Text("1.5e3"), Ascii("  1500.0"), num(1), dnum(1),
         TDBFValue::Float(1500)},
        {"N null", 5, null, Ascii("     "), num(0), dnum(0), null},
        {"D 2000-01-01", 8, TDBFValue::Text("2000-01-01"), Ascii("20000101"), fixed(EncodeDate), dfixed(DecodeDate),
         TDBFValue::Float(Day(2000, 1, 1))},
        {"D from day number", 8, TDBFValue::Float(Day(1999, 12, 31)), Ascii("19991231"), fixed(EncodeDate),
         dfixed(DecodeDate), TDBFValue::Float(Day(1999, 12, 31))},
        {"D null", 8, null, Ascii("        "), fixed(EncodeDate), dfixed(DecodeDate), null},
        // A date field given a date and time keeps the date.
        {"D from date-time text", 8, TDBFValue::Text("2024-03-05 10:11:12"), Ascii("20240305"), fixed(EncodeDate),
         dfixed(DecodeDate), TDBFValue::Float(Day(2024, 3, 5))},
        {"D from date-time with T", 8, TDBFValue::Text("2024-03-05T23:59:59.999"), Ascii("20240305"), fixed(EncodeDate),
         dfixed(DecodeDate), TDBFValue::Float(Day(2024, 3, 5))},
        {"D from date-time number", 8, TDBFValue::Float(Day(1999, 12, 31) + 0.75), Ascii("19991231"), fixed(EncodeDate),
         dfixed(DecodeDate), TDBFValue::Float(Day(1999, 12, 31))},
        {"D zero date", 8, TDBFValue::Float(0), Ascii("18991230"), fixed(EncodeDate), dfixed(DecodeDate),
         TDBFValue::Float(0)},
        {"L T", 1, TDBFValue::Text("T"), Ascii("T"), fixed(EncodeLogical), dfixed(DecodeLogical), TDBFValue::Integer(1)},
        {"L F", 1, TDBFValue::Text("F"), Ascii("F"), fixed(EncodeLogical), dfixed(DecodeLogical), TDBFValue::Integer(0)},
        {"L blank", 1, TDBFValue::Text(" "), Ascii(" "), fixed(EncodeLogical), dfixed(DecodeLogical), null},
        {"dBase VII I 1", 4, TDBFValue::Integer(1), {0x80, 0, 0, 1}, fixed(EncodeDB7Integer),
         dfixed(DecodeDB7Integer), TDBFValue::Integer(1)},
        {"dBase VII I -1", 4, TDBFValue::Integer(-1), {0x7F, 0xFF, 0xFF, 0xFF}, fixed(EncodeDB7Integer),
         dfixed(DecodeDB7Integer), TDBFValue::Integer(-1)},
        {"dBase VII I null is all zero", 4, null, {0, 0, 0, 0}, fixed(EncodeDB7Integer), dfixed(DecodeDB7Integer), null},
        {"dBase VII + 7", 4, TDBFValue::Integer(7), {0x80, 0, 0, 7},
         [](const TDBFValue& v, std::uint8_t* o, std::uint32_t) { EncodeDB7AutoInc(v.i, o); },
         dfixed(DecodeDB7AutoInc), TDBFValue::Integer(7)},
        {"dBase VII O 1.0", 8, TDBFValue::Float(1.0), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, fixed(EncodeDB7Double),
         dfixed(DecodeDB7Double), TDBFValue::Float(1.0)},
        {"dBase VII O -2.0", 8, TDBFValue::Float(-2.0), {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         fixed(EncodeDB7Double), dfixed(DecodeDB7Double), TDBFValue::Float(-2.0)},
        // 730120 days × 86 400 000 ms = 63 082 368 000 000 ms, as a big-endian double.
        {"dBase VII @ 2000-01-01", 8, TDBFValue::Text("2000-01-01"), {0x42, 0xCC, 0xAF, 0xC1, 0x11, 0x70, 0, 0},
         fixed(EncodeDB7Timestamp), dfixed(DecodeDB7Timestamp), TDBFValue::Float(Day(2000, 1, 1))},
        {"dBase VII @ null", 8, null, {0, 0, 0, 0, 0, 0, 0, 0}, fixed(EncodeDB7Timestamp),
         dfixed(DecodeDB7Timestamp), null},
        {"VFP I -2", 4, TDBFValue::Integer(-2), {0xFE, 0xFF, 0xFF, 0xFF}, fixed(EncodeVfpInteger),
         dfixed(DecodeVfpInteger), TDBFValue::Integer(-2)},
        {"VFP B 1.5", 8, TDBFValue::Float(1.5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, fixed(EncodeVfpDouble),
         dfixed(DecodeVfpDouble), TDBFValue::Float(1.5)},
        {"VFP Y 1.5", 8, TDBFValue::Text("1.5"), {0x98, 0x3A, 0, 0, 0, 0, 0, 0}, fixed(EncodeVfpCurrency),
         dfixed(DecodeVfpCurrency), TDBFValue::Float(1.5)},
        {"VFP Y -0.0001", 8, TDBFValue::Text("-0.0001"), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         fixed(EncodeVfpCurrency), dfixed(DecodeVfpCurrency), TDBFValue::Float(-0.0001)},
        // Julian day 2451545 = 0x00256859, then the milliseconds (12:00:01 = 43 201 000 = 0x029331E8).
        {"VFP T 2000-01-01", 8, TDBFValue::Text("2000-01-01 00:00:00"), {0x59, 0x68, 0x25, 0, 0, 0, 0, 0},
         fixed(EncodeVfpDateTime), dfixed(DecodeVfpDateTime), TDBFValue::Float(Day(2000, 1, 1))},
        {"VFP T with time", 8, TDBFValue::Text("2000-01-01 12:00:01"), {0x59, 0x68, 0x25, 0, 0xE8, 0x31, 0x93, 0x02},
         fixed(EncodeVfpDateTime), dfixed(DecodeVfpDateTime),
         TDBFValue::Float(Day(2000, 1, 1) + (12 * 3600 + 1) / 86400.0)},
        {"VFP V shorter than the field", 5, TDBFValue::Text("ab"), {'a', 'b', ' ', ' ', 2}, var(true),
         dvar(true, true), TDBFValue::Text("ab")},
        {"VFP V filling the field", 3, TDBFValue::Text("abc"), Ascii("abc"), var(true), dvar(true, false),
         TDBFValue::Text("abc")},
        {"VFP Q bytes", 4, TDBFValue::Blob(std::string("\x01\x00", 2)), {1, 0, 0, 2}, var(false), dvar(false, true),
         TDBFValue::Blob(std::string("\x01\x00", 2))},
    };
}

// Kinds must match first. Integers compare exactly, floats within a relative 1e-9 (absolute 1e-9
// when |a| is below 1), and every other kind by its string, which covers text and blobs.
bool SameValue(const TDBFValue& a, const TDBFValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case TDBFValueKind::vkNone: return true;
        case TDBFValueKind::vkInteger: return a.i == b.i;
        case TDBFValueKind::vkFloat: return std::abs(a.f - b.f) <= 1e-9 * std::max(1.0, std::abs(a.f));
        default: return a.s == b.s;
    }
}

TEST(DBFFieldCodec, EncodesAndDecodesEveryType) {
    for (const TCodecCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The buffer is filled with 0xCC so any byte the encoder fails to write shows up in the
        // hex comparison instead of passing as a zero or a space.
        std::vector<std::uint8_t> out(c.length, 0xCC);
        c.encode(c.in, out.data(), c.length);
        EXPECT_EQ(Hex(out), Hex(c.bytes));
        TDBFValue back;
        // The target starts as stale text, so the decoder must set both kind and value itself; a
        // null decode that left the kind as text would fail the comparison.
        back.kind = TDBFValueKind::vkText;
        back.s = "stale";
        // Decodes the expected bytes, not the encoder's output, so the decode check still runs
        // even when encoding went wrong.
        c.decode(c.bytes.data(), c.length, back);
        EXPECT_TRUE(SameValue(back, c.expected)) << "kind " << static_cast<int>(back.kind) << " i=" << back.i
                                                 << " f=" << back.f << " s=" << back.s;
    }
}

// Plain ASCII text is copied as it is, eight bytes at a time; any other byte, wherever it falls
// in those words or in the tail after them, must send the text through the code page.
TEST(DBFFieldCodec, CharTextLeavesTheCodePageOnlyWhenEveryByteIsAscii) {
    // Seventeen bytes make two eight-byte words and a one-byte tail, so moving the é over every
    // position from 0 to 16 reaches each word and the tail.
    const std::string plain = "abcdefghijklmnopq";  // 17 bytes: two words and a tail
    for (std::size_t at = 0; at < plain.size(); ++at) {
        std::string text = plain;
        // One character becomes two UTF-8 bytes in the input but one byte in the field, so the
        // expected field keeps the plain layout with only the byte at that position changed.
        text.replace(at, 1, "\xC3\xA9");  // é: 0xE9 in code page 1252
        // Filled with zeros, so the three padding bytes must be written as spaces to match.
        std::vector<std::uint8_t> field(20, 0);
        std::string scratch;
        EncodeChar(TDBFValue::Text(text), Cp1252(), field.data(), 20, scratch);
        std::vector<std::uint8_t> expected = Ascii(plain + "   ");
        expected[at] = 0xE9;
        EXPECT_EQ(Hex(field), Hex(expected)) << "é at " << at;
    }
    // The all-ASCII baseline: seventeen letters and three spaces of padding.
    std::vector<std::uint8_t> field(20, 0);
    std::string scratch;
    EncodeChar(TDBFValue::Text(plain), Cp1252(), field.data(), 20, scratch);
    EXPECT_EQ(Hex(field), Hex(Ascii(plain + "   ")));
}

TEST(DBFFieldCodec, RefusesValuesThatDoNotFit) {
    struct TBad {
        const char* name;
        std::function<void()> encode;
    };
    // A shared sixteen-byte output buffer, large enough for every width used below; each lambda
    // captures it by reference.
    std::uint8_t buf[16];
    std::string s;
    // Each entry must throw EConvertError rather than cut or round. 123456 is six digits for a
    // width of 5. 1234 with two decimals needs "1234.00", seven characters for a width of 6. 0.125
    // would need rounding to two decimals. 1 << 31 is 2147483648, one past the largest 32-bit
    // signed integer.
    const std::vector<TBad> bad = {
        {"N too wide", [&] { EncodeNumeric(TDBFValue::Integer(123456), buf, 5, 0, TNumericAlignment::naRight); }},
        {"N decimals lost", [&] { EncodeNumeric(TDBFValue::Text("12.345"), buf, 10, 2, TNumericAlignment::naRight); }},
        {"N float decimals lost", [&] { EncodeNumeric(TDBFValue::Float(0.125), buf, 10, 2, TNumericAlignment::naRight); }},
        {"N not a number", [&] { EncodeNumeric(TDBFValue::Text("12a"), buf, 10, 0, TNumericAlignment::naRight); }},
        {"N decimals push past width", [&] { EncodeNumeric(TDBFValue::Integer(1234), buf, 6, 2, TNumericAlignment::naRight); }},
        {"C too long", [&] { EncodeChar(TDBFValue::Text("abcd"), Cp1252(), buf, 3, s); }},
        {"C not in code page", [&] { EncodeChar(TDBFValue::Text("\xD0\x96"), Cp1252(), buf, 3, s); }},
        {"D not a date", [&] { EncodeDate(TDBFValue::Text("2001-02-30"), buf); }},
        {"D time alone", [&] { EncodeDate(TDBFValue::Text("10:11:12"), buf); }},
        {"D time alone without seconds", [&] { EncodeDate(TDBFValue::Text("10:11"), buf); }},
        {"D time alone as a number", [&] { EncodeDate(TDBFValue::Float(0.5), buf); }},
        {"L unknown", [&] { EncodeLogical(TDBFValue::Text("maybe"), buf); }},
        {"dBase VII I min", [&] { EncodeDB7Integer(TDBFValue::Integer(-2147483648LL), buf); }},
        {"VFP I out of range", [&] { EncodeVfpInteger(TDBFValue::Integer(1LL << 31), buf); }},
        {"VFP Y five decimals", [&] { EncodeVfpCurrency(TDBFValue::Text("1.00001"), buf); }},
        {"V too long", [&] { EncodeVarField(TDBFValue::Text("abcdef"), &Cp1252(), buf, 5, s); }},
        {"memo block too big", [&] { EncodeMemoRef(TDBFMemoRefForm::mrAscii, 123456, 0, buf, 4); }},
    };
    for (const TBad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_THROW(b.encode(), EConvertError);
    }
    // Checks the wording of the error for a time of day given to a date field.
    try {
        EncodeDate(TDBFValue::Text("10:11:12"), buf);
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("a time of day without a date"), std::string::npos) << e.what();
    }
    // The lowest 32-bit integer is refused for dBase VII I, and the message shows it in hex with a
    // dollar sign.
    try {
        EncodeDB7Integer(TDBFValue::Integer(-2147483648LL), buf);
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Integer value $80000000 not allowed");
    }
}

TEST(DBFFieldCodec, DecodingRejectsGarbageAndReadsOtherWritersForms) {
    TDBFValue v;
    // A trailing letter, letters in the month and an unknown logical letter are each refused on
    // decode.
    EXPECT_THROW(DecodeNumeric(reinterpret_cast<const std::uint8_t*>("  1x"), 4, 0, v), EConvertError);
    EXPECT_THROW(DecodeDate(reinterpret_cast<const std::uint8_t*>("2001AB01"), v), EConvertError);
    EXPECT_THROW(DecodeLogical(reinterpret_cast<const std::uint8_t*>("x"), v), EConvertError);
    // A comma as decimal point and left-aligned numbers are read.
    DecodeNumeric(reinterpret_cast<const std::uint8_t*>("3,25  "), 6, 2, v);
    // "3,25  " uses a comma as decimal point and is left-aligned with trailing spaces, yet reads
    // as the float 3.25.
    EXPECT_EQ(v.kind, TDBFValueKind::vkFloat);
    EXPECT_DOUBLE_EQ(v.f, 3.25);
    // With a point present the comma is passed over, so "1,200.50" reads as 1200.5; two points, as
    // in "1.2.3", are refused.
    DecodeNumeric(reinterpret_cast<const std::uint8_t*>("1,200.50"), 8, 2, v);
    EXPECT_DOUBLE_EQ(v.f, 1200.5);
    EXPECT_THROW(DecodeNumeric(reinterpret_cast<const std::uint8_t*>("1.2.3"), 5, 2, v), EConvertError);
    // "00000000" and NUL bytes are how some writers store an empty date.
    DecodeDate(reinterpret_cast<const std::uint8_t*>("\0\0\0\0\0\0\0\0"), v);
    // All-NUL bytes decode to null, as does "00000000" below.
    EXPECT_EQ(v.kind, TDBFValueKind::vkNone);
    DecodeDate(reinterpret_cast<const std::uint8_t*>("00000000"), v);
    EXPECT_EQ(v.kind, TDBFValueKind::vkNone);
    // A V length byte beyond the field is damage, not a length.
    const std::uint8_t badLen[3] = {'a', 'b', 9};
    EXPECT_THROW(DecodeVarField(badLen, 3, true, &Cp1252(), v), EConvertError);
}

TEST(DBFFieldCodec, DecodedNumbersEqualAFullParseBitForBit) {
    // Short numbers take an exact shortcut; it must agree with strtod everywhere.
    std::uint64_t seed = 12345;
    // Compares 200000 generated numbers bit for bit with strtod.
    for (int n = 0; n < 200000; ++n) {
        // A linear congruential step from the fixed seed 12345, so every run checks the same
        // sequence and a failing text can be reproduced.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Each number gets 1 to 17 digits and 0 to that many decimals; the sign comes from the
        // lowest bit.
        const int digits = 1 + static_cast<int>((seed >> 33) % 17);
        const int decimals = static_cast<int>((seed >> 20) % (digits + 1));
        std::string text = (seed & 1) ? "-" : "";
        std::uint64_t x = seed >> 7;
        std::string body;
        // Digits come from x least significant first; when decimals equals digits the point goes
        // in front, giving text such as ".12345".
        for (int d = 0; d < digits; ++d, x /= 10) body += static_cast<char>('0' + x % 10);
        if (decimals > 0) body.insert(body.size() - static_cast<std::size_t>(decimals), ".");
        text += body;
        // Right-aligned in 32 bytes; at most 17 digits, a point and a sign fit with room to spare.
        const std::string field = std::string(32 - text.size(), ' ') + text;
        TDBFValue v;
        DecodeNumeric(reinterpret_cast<const std::uint8_t*>(field.data()), 32, static_cast<unsigned>(decimals), v);
        const double expected = std::strtod(text.c_str(), nullptr);
        // The decoder may return an integer kind for a number without decimals, so it is widened
        // to double before comparing.
        const double got = v.kind == TDBFValueKind::vkInteger ? static_cast<double>(v.i) : v.f;
        // memcmp compares bit patterns, which is stricter than ==. The zero exception lets "-0" or
        // "-0.00" decode as positive zero, since the codec drops the sign of negative zero.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got) == 0 || (got == 0 && expected == 0), true) << text;
    }
}

TEST(DBFFieldCodec, MemoReferencesInEveryForm) {
    struct TRef {
        TDBFMemoRefForm form;
        std::uint32_t length;
        std::int64_t block;
        std::vector<std::uint8_t> bytes;
    };
    // Block 0 is blank in the plain ASCII form but written as "   0" in the zero form. 258 is
    // 0x0102, stored as 2, 1 in the binary form, low byte first.
    const std::vector<TRef> refs = {
        {TDBFMemoRefForm::mrAscii, 10, 42, Ascii("        42")},
        {TDBFMemoRefForm::mrAscii, 10, 0, Ascii("          ")},
        {TDBFMemoRefForm::mrAsciiZero, 4, 0, Ascii("   0")},
        {TDBFMemoRefForm::mrVfpBinary, 4, 258, {2, 1, 0, 0}},
        {TDBFMemoRefForm::mrVfpBinary, 4, 0, {0, 0, 0, 0}},
        {TDBFMemoRefForm::mrHiPerSix, 10, 5, {1, 0, 3, 0, 0, 0, 5, 0, 0, 0}},
    };
    for (const TRef& r : refs) {
        std::vector<std::uint8_t> out(r.length, 0xCC);
        // The same third argument, 3, goes to every form, and each encoded field must decode back
        // to its block number.
        EncodeMemoRef(r.form, r.block, 3, out.data(), r.length);
        EXPECT_EQ(Hex(out), Hex(r.bytes)) << static_cast<int>(r.form) << " " << r.block;
        EXPECT_EQ(DecodeMemoRef(r.form, out.data(), r.length), r.block);
    }
}

TEST(DBFFieldCodec, NullFlagBitsNumberFromOneLeastSignificantFirst) {
    std::uint8_t one[1] = {0};
    // Field 1 is bit 0 of byte 0.
    SetNullBit(one, 1, true);
    EXPECT_EQ(one[0], 0x01);
    std::uint8_t two[2] = {0, 0};
    SetNullBit(two, 9, true);  // the ninth nullable field: first bit of the second byte
    SetNullBit(two, 8, true);
    // Field n sits at bit (n - 1) % 8 of byte (n - 1) / 8. Field 8 is bit 7 of byte 0, hence 0x80,
    // and field 9 is bit 0 of byte 1.
    EXPECT_EQ(two[0], 0x80);
    EXPECT_EQ(two[1], 0x01);
    EXPECT_TRUE(GetNullBit(two, 9));
    // Clearing field 9 leaves field 8, in the other byte, set.
    SetNullBit(two, 9, false);
    EXPECT_FALSE(GetNullBit(two, 9));
    EXPECT_TRUE(GetNullBit(two, 8));
}

TEST(DBFFieldCodec, DatesCoverTheWholeCalendar) {
    // Round trip of every day number from 0001-01-01 to 9999-12-31 through the civil date.
    for (std::int64_t d = DaysFromCivil(1, 1, 1); d <= DaysFromCivil(9999, 12, 31); d += 37) {
        // The loop samples every 37th day over the full range; each day number must map to a valid
        // civil date and back to itself.
        int y = 0, m = 0, dd = 0;
        CivilFromDays(d, y, m, dd);
        ASSERT_TRUE(IsValidDate(y, m, dd));
        ASSERT_EQ(DaysFromCivil(y, m, dd), d);
    }
    // The three epoch constants put day numbers on different scales: Julian days, the date-time
    // scale where 1899-12-30 is 0, and the timestamp scale where 0001-01-01 is 1.
    EXPECT_EQ(DaysFromCivil(2000, 1, 1) + kJulianDayOf1970, 2451545);
    EXPECT_EQ(DaysFromCivil(1899, 12, 30) + kDateTimeDayOf1970, 0);
    EXPECT_EQ(DaysFromCivil(1, 1, 1) + kTimestampDayOf1970, 1);
}

}  // namespace
}  // namespace dalvera
