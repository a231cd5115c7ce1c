// Recognises how a number text is written and turns it into a plain number text.
//
// Numbers arrive as text in many ways: with a decimal comma and dot thousands separators, with
// comma thousands separators, with a trailing minus, as yes/no words, as hexadecimal digits, with
// a dollar sign, or wrapped as NumberInt(...) / NumberLong(...). The statement builder detects
// the way once per field (on its first value) and converts every value of the field that way.
//
// A converted text always matches the number grammar [-]digits[.digits][(e|E)[+|-]digits], with
// "." as the decimal separator whatever the target: it is bound to statement parameters ("DB")
// and written into SQL text as a literal ("SQL"). A text that is not a number in the given way
// raises EConvertError; a value is never silently changed into another number (a field fixed to
// the decimal-comma way rejects "1234.5" instead of reading it as 12345).
#pragma once

#include <string>
#include <string_view>

namespace dalvera {

enum class TNumberFormat {
    nfUndefined,   // not detected yet
    nfNethedland,  // decimal comma, dot as thousands separator, or a trailing minus
    nfBoolean,     // a yes/no word
    nfHex,         // hexadecimal digits
    nfDollar,      // a dollar amount
    nfNumberInt,   // NumberInt(...)
    nfNumberLong,  // NumberLong(...)
    nfNormal,      // a plain number, possibly with comma thousands separators
};

// The name used in log lines: "nfNormal", "nfHex", ...
const char* NumberFormatName(TNumberFormat format);

class TNumberFormatParser {
public:
    // The decimal separator of the program's locale (".").
    TNumberFormatParser();
    // A parser for another locale's decimal separator (it decides whether "1,234" has a decimal
    // comma).
    explicit TNumberFormatParser(char decimalSeparator);

    char DecimalSeparator() const { return FDecimalSeparator; }

    // The way the text is written (never nfUndefined). Surrounding blanks and quotes are ignored.
    TNumberFormat DetectNumberFormat(std::string_view text) const;

    // The plain number text of a value written in the given way. target is "DB" for parameter
    // values and "SQL" for literals; both get the same text. Raises EConvertError when the text is
    // not a number written that way.
    std::string ConvertNumber(std::string_view text, TNumberFormat format, std::string_view target) const;
    // The same conversion into out (replaced, its storage reused from value to value).
    void ConvertNumberTo(std::string_view text, TNumberFormat format, std::string& out) const;
    // The nfBoolean conversion as a flag: true for "1", false for "0"; raises the same error.
    bool BooleanValue(std::string_view text) const;

private:
    char FDecimalSeparator;
};

}  // namespace dalvera
