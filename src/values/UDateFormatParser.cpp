#include "values/UDateFormatParser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/UCalendar.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Serial day 2958466 is 10000-01-01.
constexpr double kSerialLimit = 2958466.0;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kSerialDayOf1970 = 25569;

}  // namespace

std::string FormatSerialDate(double serial, bool withDate, bool withTime) {
    if (!std::isfinite(serial) || serial < 0 || serial >= kSerialLimit) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", serial);
        std::string message = "'";
        message.append(buffer).append("' is not a valid date and time");
        throw EConvertError(message);
    }
    // Rounded to the millisecond first, so that 43831.1 is 02:24:00 and not 02:23:59.999.
    const std::int64_t ms = std::llround(serial * static_cast<double>(kMsPerDay));
    const std::int64_t days = ms / kMsPerDay;
    const std::int64_t msOfDay = ms % kMsPerDay;
    std::string out;
    if (withDate) {
        int y = 0, m = 0, d = 0;
        CivilFromDays(days - kSerialDayOf1970, y, m, d);
        AppendZeroPadded(out, y, 4);
        out += '-';
        AppendZeroPadded(out, m, 2);
        out += '-';
        AppendZeroPadded(out, d, 2);
    }
    if (withTime) {
        if (withDate) out += ' ';
        const int seconds = static_cast<int>(msOfDay / 1000);
        AppendZeroPadded(out, seconds / 3600, 2);
        out += ':';
        AppendZeroPadded(out, seconds / 60 % 60, 2);
        out += ':';
        AppendZeroPadded(out, seconds % 60, 2);
    }
    return out;
}

TDateFormatParser::TDateFormatParser() = default;

TDateFormatParser::TDateFormatParser(TDateLocaleTranslator translator) : FTranslator(std::move(translator)) {}

TDateFormatParser::~TDateFormatParser() = default;

void TDateFormatParser::AddRewriteFormats() {}
void TDateFormatParser::Rewrite() {}
void TDateFormatParser::Cleanup() {}

std::string TDateFormatParser::DisplayName(const std::string& formatName) const { return formatName; }

void TDateFormatParser::EnsureDisplayNames() const {
    if (FDisplayBuilt) return;
    FFormatChoices.clear();
    FFormatChoices.emplace_back("Auto Detect");
    for (const std::string& name : TDateFormatDetector::FormatNames()) {
        std::string shown = DisplayName(name);
        FFormatOfDisplayName.emplace(shown, name);  // the first format keeps a shared name
        FFormatChoices.push_back(std::move(shown));
    }
    FDisplayBuilt = true;
}

void TDateFormatParser::EnsureRewriteFormats() {
    if (FRewriteBuilt) return;
    AddRewriteFormats();
    FRewriteBuilt = true;
}

std::string TDateFormatParser::FormatOfDisplayName(const std::string& displayName) const {
    EnsureDisplayNames();
    const auto it = FFormatOfDisplayName.find(displayName);
    return it == FFormatOfDisplayName.end() ? std::string() : it->second;
}

const std::vector<std::string>& TDateFormatParser::FormatChoices() const {
    EnsureDisplayNames();
    return FFormatChoices;
}

void TDateFormatParser::ResetCaches() {
    FMonthFormats.clear();
    FAmPmFormats.clear();
}

std::string TDateFormatParser::DetectFormat(std::string_view value) {
    ResetCaches();
    return FDetector.DetectValueFormat(value);
}

std::string TDateFormatParser::DetectDisplayFormat(std::string_view value) {
    const std::string shown = DisplayName(DetectFormat(value));
    if (UpperCase(shown) == kCannotDetectColumn) return DisplayName(kDefaultDateFormat);
    return shown;
}

std::string TDateFormatParser::DetectColumnFormat(const TSampleRows& rows, std::size_t column) {
    return FDetector.DetectColumnFormat(rows, column, [this](const std::string& v) { return DetectFormat(v); });
}

std::string TDateFormatParser::DetectColumnFormatOrDefault(const TSampleRows& rows, std::size_t column) const {
    return FDetector.DetectColumnFormatOrDefault(rows, column,
                                                 [this](const std::string& f) { return DisplayName(f); });
}

std::string TDateFormatParser::ConvertText(std::string_view value, std::string_view formatSetting) {
    return ConvertTextRef(value, formatSetting);
}

TDateFormatParser::TFormatStep TDateFormatParser::StepOfFormat(const std::string& formatName) const {
    if (IsRewriteFormat(formatName)) return TFormatStep::Rewrite;
    if (formatName == "Excel DateTime" || formatName == "Excel Date" || formatName == "Excel Time")
        return TFormatStep::Excel;
    return TFormatStep::None;
}

const std::string& TDateFormatParser::ConvertTextRef(std::string_view value, std::string_view formatSetting) {
    EnsureRewriteFormats();
    if (!FSettingResolved || formatSetting != FFormatSetting) {
        FFormatSetting.assign(formatSetting);
        FPerRecord = SameText(formatSetting, kDetectPerRecord);
        FSettingFormat = FormatOfDisplayName(FFormatSetting);
        if (FSettingFormat.empty()) FSettingFormat = FFormatSetting;
        FSettingStep = StepOfFormat(FSettingFormat);
        if (!FPerRecord) FFormatName = FSettingFormat;
        FSettingResolved = true;
    }
    FWorkText.assign(value);
    if (FWorkText.empty()) return FWorkText;

    TFormatStep step = FSettingStep;
    if (FPerRecord) {
        FFormatName = FDetector.DetectValueFormat(value);
        step = StepOfFormat(FFormatName);
    }
    if (step == TFormatStep::Rewrite)
        Rewrite();
    else if (step == TFormatStep::Excel)
        ConvertExcel();
    Cleanup();
    return FWorkText;
}

void TDateFormatParser::ConvertExcel() {
    const std::string text = Trim(FWorkText);
    double serial = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, serial);
    if (text.empty() || ec != std::errc() || end != last) {
        // Reading an unreadable text as 0 would store 1899-12-30; refuse it instead.
        std::string message = "'";
        message.append(text).append("' is not a valid spreadsheet serial number");
        throw EConvertError(message);
    }
    if (serial < 1 && std::isfinite(serial) && serial >= 0)
        FWorkText = FormatSerialDate(serial, false, true);
    else
        FWorkText = FormatSerialDate(serial, true, text.find('.') != std::string::npos);
}

}  // namespace dalvera
