// The number-format parser on value text. Input: one byte choosing the decimal separator ('.',
// ',' or the byte itself), then the value. The way the value is written is detected, and the
// value is converted in every way: each conversion either raises EConvertError or gives a text of
// the number grammar [-]digits[.digits][(e|E)[+|-]digits].
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/UExceptions.h"
#include "values/UNumberFormatParser.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits; false when there is none.
bool Digits(std::string_view s, std::size_t& i) {
    const std::size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > from;
}

bool IsPlainNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    if (!Digits(s, i)) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!Digits(s, i)) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!Digits(s, i)) return false;
    }
    return i == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::uint8_t choice = in.Byte();
    const char separator = choice == 0 ? '.' : choice == 1 ? ',' : static_cast<char>(choice);
    const std::string_view text = in.TakeRest();

    const TNumberFormatParser parser(separator);
    const TNumberFormat detected = parser.DetectNumberFormat(text);
    if (detected == TNumberFormat::nfUndefined) Fail("the way a number is written is left undetected");
    NumberFormatName(detected);
    for (auto f = static_cast<int>(TNumberFormat::nfNethedland); f <= static_cast<int>(TNumberFormat::nfNormal); ++f) {
        const auto format = static_cast<TNumberFormat>(f);
        for (const char* target : {"DB", "SQL"}) {
            std::string converted;
            try {
                converted = parser.ConvertNumber(text, format, target);
            } catch (const EConvertError&) {
                continue;
            }
            if (!IsPlainNumber(converted))
                Fail(std::string("converted as ") + NumberFormatName(format) + " to \"" + converted +
                     "\", which is no plain number");
        }
    }
    return 0;
}
