// The key-expression lexer, parser and calculator on expression text. The expression is parsed
// alone and against a small record (a character, an integer, a numeric with decimals, a date, a
// logical and a null field), and then evaluated against that record. Malformed expressions and
// operands a function cannot take raise the engine's errors; anything else is a finding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/expr/UDBFExpression.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

using namespace dalvera;

namespace {

class TSampleRecord : public TDBFFieldSource {
public:
    int FieldIndex(std::string_view name) const override {
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (SameText(kFields[i].name, name)) return static_cast<int>(i);
        return -1;
    }
    TDBFResultType FieldResultType(int fieldNo) const override { return kFields.at(static_cast<std::size_t>(fieldNo)).type; }
    TDBFValue FieldValue(int fieldNo) const override {
        switch (fieldNo) {
            case 0: return TDBFValue::Text("Smith     ");
            case 1: return TDBFValue::Integer(42);
            case 2: return TDBFValue::Float(-1234.5);
            case 3: return TDBFValue::Float(45000.0);  // 2023-03-15 as a day number
            case 4: return TDBFValue::Integer(1);
            default: return TDBFValue::Null();
        }
    }

private:
    struct TField {
        const char* name;
        TDBFResultType type;
    };
    static constexpr std::array<TField, 6> kFields{{{"NAME", TDBFResultType::rtString},
                                                    {"AGE", TDBFResultType::rtInteger},
                                                    {"PRICE", TDBFResultType::rtFloat},
                                                    {"BORN", TDBFResultType::rtDate},
                                                    {"ACTIVE", TDBFResultType::rtBoolean},
                                                    {"NOTE", TDBFResultType::rtString}}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        TokenizeDBFExpression(text);
    } catch (const EDalveraError&) {
    }
    try {
        TDBFExpressionCalculator calculator;
        calculator.Parse(text);
        calculator.ResultType();
    } catch (const EDalveraError&) {
    }
    const TSampleRecord record;
    TDBFExpressionCalculator calculator;
    try {
        calculator.Parse(text, &record);
    } catch (const EDalveraError&) {
        return 0;
    }
    calculator.ResultType();
    calculator.FieldNo();
    calculator.Fields();
    try {
        calculator.Evaluate(record);
    } catch (const EDalveraError&) {
    }
    return 0;
}
