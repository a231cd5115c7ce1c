// The date parsers on value text: format detection of a value and of a column, and conversion
// for the DBF destination under a format setting. Input: one byte choosing the setting ("detect
// per record", a format name or a display name of the format table, or with 0xFF the next line
// as written), then the value. Values that cannot be read raise EConvertError or are left to
// the destination; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/UExceptions.h"
#include "values/UDateFormatDetector.h"
#include "values/UDBFDateFormatParser.h"

using namespace dalvera;
using namespace dalvera::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    static TDBFDateFormatParser parser;
    const std::vector<std::string>& names = TDateFormatDetector::FormatNames();
    const std::vector<std::string>& choices = parser.FormatChoices();

    const std::uint8_t choice = in.Byte();
    std::string setting;
    if (choice == 0xFF)
        setting = in.Line();
    else if (choice == 0)
        setting = kDetectPerRecord;
    else if (choice % 2 != 0)
        setting = names[choice / 2 % names.size()];
    else
        setting = choices[choice / 2 % choices.size()];
    const std::string value(in.TakeRest());

    parser.ResetCaches();
    try {
        parser.ConvertText(value, setting);
    } catch (const EConvertError&) {
    }
    parser.DetectFormat(value);
    parser.DetectDisplayFormat(value);
    const TSampleRows rows{{value, value}, {std::string(), value}, {value}};
    parser.DetectColumnFormat(rows, 0);
    parser.DetectColumnFormat(rows, 1);
    parser.DetectColumnFormatOrDefault(rows, 1);
    return 0;
}
