/*
 * Tests for TNumberFormatParser, which classifies how a numeric text is written and converts it to
 * a plain number for a target such as "SQL" or "DB". DetectNumberFormat picks a TNumberFormat from
 * the text alone, and the parser's decimal character decides ambiguous cases such as "1,234".
 * ConvertNumber then reads the text strictly by the format it is given and throws EConvertError on
 * any mismatch instead of guessing another reading. Every accepted result must match a plain
 * signed decimal grammar, because it may be placed into SQL text.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/UExceptions.h"
#include "values/UNumberFormatParser.h"

namespace dalvera {
namespace {

using NF = TNumberFormat;

TEST(NumberFormatParser, DetectsTheWayANumberIsWritten) {
    // A comma with exactly three digits after it is read as a thousands separator, while one or
    // two digits make a decimal comma. A trailing minus, as in "12-", is classed nfNethedland.
    // Only capital letters count as hex, so "ff" stays nfNormal. Yes/no words, including non-ASCII
    // ones, are nfBoolean.
    const std::pair<const char*, NF> cases[] = {
        {"1,5", NF::nfNethedland},
        {"1.234,56", NF::nfNethedland},
        {"12-", NF::nfNethedland},
        {"0,123", NF::nfNethedland},
        {"-0,123", NF::nfNethedland},
        {"1,234", NF::nfNormal},       // three digits after the comma: thousands
        {"1,234,567", NF::nfNormal},
        {"1,234.56", NF::nfNormal},    // a point after the comma: comma groups
        {"1,234.56-", NF::nfNormal},
        {"1234.5", NF::nfNormal},
        {" 'Yes' ", NF::nfBoolean},
        {"n", NF::nfBoolean},
        {"\xE5\x90\xA6", NF::nfBoolean},  // 否
        {"1F", NF::nfHex},
        {"ff", NF::nfNormal},          // small letters are no hex digits
        {"123", NF::nfNormal},
        {"$100", NF::nfDollar},
        {"US$1,234.50", NF::nfDollar},
        {"US$100", NF::nfDollar},
        {"NumberInt(5)", NF::nfNumberInt},
        {"NumberLong(123)", NF::nfNumberLong},
        {"abc", NF::nfNormal},
    };
    const TNumberFormatParser parser;
    for (const auto& [text, format] : cases)
        EXPECT_EQ(NumberFormatName(parser.DetectNumberFormat(text)), std::string(NumberFormatName(format))) << text;
}

TEST(NumberFormatParser, DecimalCommaLocaleReadsThreeDigitsAfterTheCommaAsFraction) {
    // With ',' as the decimal character, "1,234" is classed nfNethedland and converts to 1.234
    // instead of 1234.
    const TNumberFormatParser parser(',');
    EXPECT_EQ(parser.DetectNumberFormat("1,234"), NF::nfNethedland);
    EXPECT_EQ(parser.ConvertNumber("1,234", NF::nfNethedland, "SQL"), "1.234");
    // Literals and parameters both get "." whatever the locale.
    EXPECT_EQ(parser.ConvertNumber("1.234,56", NF::nfNethedland, "SQL"), "1234.56");
    EXPECT_EQ(parser.ConvertNumber("1234.5", NF::nfNormal, "SQL"), "1234.5");
}

TEST(NumberFormatParser, ConvertsEveryWayToAPlainNumber) {
    struct TCase {
        const char* Text;
        NF Format;
        const char* Expected;
    };
    // Parentheses and trailing minus signs become a leading "-", while leading zeros stay. A bare
    // ".5" or ",5" gains a 0, a lone trailing point is dropped, and the exponent letter is
    // lowered. Quotes and surrounding spaces are removed. Sixteen F hex digits give 2^64 - 1, so a
    // 64-bit unsigned value is the hex limit. nfUndefined passes a plain number through.
    const TCase cases[] = {
        {"1.234,56", NF::nfNethedland, "1234.56"},
        {"1.234.567,5", NF::nfNethedland, "1234567.5"},
        {"12-", NF::nfNethedland, "-12"},
        {"1.234,56-", NF::nfNethedland, "-1234.56"},
        {",5", NF::nfNethedland, "0.5"},
        {"1,234", NF::nfNormal, "1234"},
        {"1,234,567", NF::nfNormal, "1234567"},
        {"1,234.56", NF::nfNormal, "1234.56"},
        {"-1,234.56", NF::nfNormal, "-1234.56"},
        {"1,234.56-", NF::nfNormal, "-1234.56"},
        {"(123)", NF::nfNormal, "-123"},
        {"(1,234.5)", NF::nfNormal, "-1234.5"},
        {"+7", NF::nfNormal, "7"},
        {".5", NF::nfNormal, "0.5"},
        {"-0012.50", NF::nfNormal, "-0012.50"},  // the plain form stays as written
        {"5.", NF::nfNormal, "5"},
        {"1.5E-3", NF::nfNormal, "1.5e-3"},
        {"'42'", NF::nfNormal, "42"},
        {" \"42\" ", NF::nfNormal, "42"},
        {"Yes", NF::nfBoolean, "1"},
        {"Y", NF::nfBoolean, "1"},
        {"true", NF::nfBoolean, "1"},
        {"\xE6\x98\xAF", NF::nfBoolean, "1"},  // 是
        {"1", NF::nfBoolean, "1"},
        {"no", NF::nfBoolean, "0"},
        {"N", NF::nfBoolean, "0"},
        {"FALSE", NF::nfBoolean, "0"},
        {"\xE5\x90\xA6", NF::nfBoolean, "0"},  // 否
        {"1F", NF::nfHex, "31"},
        {"FF", NF::nfHex, "255"},
        {"ff", NF::nfHex, "255"},
        {"FFFFFFFFFFFFFFFF", NF::nfHex, "18446744073709551615"},
        {"$100", NF::nfDollar, "100"},
        {"US$100", NF::nfDollar, "100"},
        {"US$1,234.50", NF::nfDollar, "1234.50"},
        {"-$5.25", NF::nfDollar, "-5.25"},
        {"($5)", NF::nfDollar, "-5"},
        {"NumberInt(5)", NF::nfNumberInt, "5"},
        {"NumberLong(123)", NF::nfNumberLong, "123"},
        {"NumberLong(\"-123\")", NF::nfNumberLong, "-123"},
        {"17", NF::nfUndefined, "17"},
    };
    // What goes into SQL text must be a plain number and nothing else.
    const std::regex grammar(R"(-?[0-9]+(\.[0-9]+)?(e[+-]?[0-9]+)?)");
    const TNumberFormatParser parser;
    for (const auto& c : cases) {
        // Each result must also match the grammar above, so nothing beyond a sign, digits, one
        // point and an exponent can reach SQL text.
        const std::string literal = parser.ConvertNumber(c.Text, c.Format, "SQL");
        EXPECT_EQ(literal, c.Expected) << c.Text;
        EXPECT_TRUE(std::regex_match(literal, grammar)) << literal;
        // The "DB" target must give the same text as "SQL" for every case.
        EXPECT_EQ(parser.ConvertNumber(c.Text, c.Format, "DB"), c.Expected) << c.Text;
    }
}

TEST(NumberFormatParser, DetectedFormatThenConversion) {
    const TNumberFormatParser parser;
    // Each text is converted with the format DetectNumberFormat picked for it, so detection and
    // conversion must agree.
    for (const auto& [text, expected] : {std::pair{"1.234,56", "1234.56"}, {"12-", "-12"}, {"1,234", "1234"},
                                         {"US$100", "100"}, {"1F", "31"}, {"Yes", "1"}, {"NumberLong(123)", "123"}})
        EXPECT_EQ(parser.ConvertNumber(text, parser.DetectNumberFormat(text), "SQL"), expected) << text;
}

// A value that does not fit the way its field was detected is refused, never read as another
// number (1234.5 in a decimal-comma field would otherwise become 12345).
TEST(NumberFormatParser, RefusesTextsThatAreNotNumbersOfTheFormat) {
    // Each text is refused under the format given, even where another format would read it.
    // Seventeen hex digits exceed 64 bits. "1,5" is refused under nfNormal because a group after a
    // comma must have three digits. Embedded spaces, stray letters and characters such as ';' are
    // all refused.
    const std::pair<const char*, NF> cases[] = {
        {"1234.5", NF::nfNethedland}, {"1.23,4", NF::nfNethedland}, {"1,5", NF::nfNormal},
        {"1,2,3", NF::nfNormal},      {"12,34,567", NF::nfNormal},  {"1,234.5,6", NF::nfNormal},
        {"abc", NF::nfNormal},        {"", NF::nfNormal},           {"-", NF::nfNormal},
        {"1e", NF::nfNormal},         {"--12", NF::nfNormal},       {"-12-", NF::nfNethedland},
        {"1.2.3", NF::nfNormal},      {"-.", NF::nfNormal},         {"12.5x", NF::nfNormal},
        {"1 000", NF::nfNormal},      {"12;DROP", NF::nfNormal},    {"maybe", NF::nfBoolean},
        {"2", NF::nfBoolean},         {"1G", NF::nfHex},            {"10000000000000000", NF::nfHex},
        {"0,123", NF::nfNormal},      {"0.123", NF::nfNethedland},  {"-0,123", NF::nfNormal},
        {"$1.2.3", NF::nfDollar},     {"NumberInt(x)", NF::nfNumberInt}, {"NumberLong(1,5)", NF::nfNumberLong},
    };
    const TNumberFormatParser parser;
    for (const auto& [text, format] : cases) {
        // Refusal must not depend on the target, so both "DB" and "SQL" must throw.
        EXPECT_THROW(parser.ConvertNumber(text, format, "DB"), EConvertError) << text;
        EXPECT_THROW(parser.ConvertNumber(text, format, "SQL"), EConvertError) << text;
    }
    try {
        parser.ConvertNumber("1234.5", NF::nfNethedland, "SQL");
    } catch (const EConvertError& e) {
        // The message quotes the value and names the format by its enumerator name.
        EXPECT_STREQ(e.what(), "'1234.5' is not a valid number in the format nfNethedland");
    }
}

}  // namespace
}  // namespace dalvera
