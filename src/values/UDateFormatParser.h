// Turns one date or time text, written in a known layout, into the text the destination reads.
//
// A destination date field has a date-format setting: a format name of the candidate table
// (UDateFormatDetector), its display name, or "detect per record". ConvertText gives the text
// for one value under such a setting. The generic parser only turns spreadsheet serial numbers
// ("Excel Date", "Excel DateTime", "Excel Time") into dates; destination kinds that need more
// derive from it (TDBFDateFormatParser) and override the virtual steps.
//
// The parser also offers the format choices shown to the user and the detection of a column's
// format over sample rows, both through its display names. A parser keeps per-value state and
// must not be used by two threads at once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/URttiUtil.h"
#include "values/UDateFormatDetector.h"
#include "values/UDateLocaleTranslator.h"

namespace dalvera {

inline constexpr const char* kDetectPerRecord = "detect per record";

class TDateFormatParser : public TObject {
public:
    TDateFormatParser();
    explicit TDateFormatParser(TDateLocaleTranslator translator);
    ~TDateFormatParser() override;
    TDateFormatParser(const TDateFormatParser&) = delete;
    TDateFormatParser& operator=(const TDateFormatParser&) = delete;

    std::string ClassName() const override { return "TDateFormatParser"; }

    // The destination's text for value under the setting (a format name, a display name or
    // "detect per record", any case). An empty value gives an empty text. A setting that names no
    // format of the table, or a value whose format cannot be detected, leaves the value to the
    // clean-up alone; the destination rejects what it cannot read. Raises EConvertError for a
    // spreadsheet serial number that is not a number or lies outside the years 1899 to 9999.
    std::string ConvertText(std::string_view value, std::string_view formatSetting);
    // The same text in the parser's own buffer, valid until the next call on the parser: the
    // loading loop converts every value of a column without a copy.
    const std::string& ConvertTextRef(std::string_view value, std::string_view formatSetting);

    // The format of one value ("Cannot Detect" when none matches); clears the translation caches.
    std::string DetectFormat(std::string_view value);
    // The display name of the detected format; the display name of "yyyy-mm-dd hh24:mi:ss" when
    // the value cannot be detected.
    virtual std::string DetectDisplayFormat(std::string_view value);
    // Forgets which formats needed month-name and AM/PM translation (once per work).
    void ResetCaches();

    // The name shown to the user for a format name.
    virtual std::string DisplayName(const std::string& formatName) const;
    // The format name of a display name; empty when it names no format of the table.
    std::string FormatOfDisplayName(const std::string& displayName) const;
    // "Auto Detect", then the display name of every format of the table in table order.
    const std::vector<std::string>& FormatChoices() const;

    // The format of a column of sample rows: that of its last non-empty value, or "CANNOT DETECT".
    std::string DetectColumnFormat(const TSampleRows& rows, std::size_t column);
    // The display name of the column's format, skipping "N/A" values; the display name of
    // "yyyy-mm-dd hh24:mi:ss" when no value can be detected.
    std::string DetectColumnFormatOrDefault(const TSampleRows& rows, std::size_t column) const;

    // The format in force for the value last converted, and the setting it came from.
    const std::string& FormatName() const { return FFormatName; }
    const std::string& FormatSetting() const { return FFormatSetting; }

    const TDateFormatDetector& Detector() const { return FDetector; }
    const TDateLocaleTranslator& Translator() const { return FTranslator; }

protected:
    // Adds the formats that Rewrite handles to RewriteFormats (generic: none).
    virtual void AddRewriteFormats();
    // Rewrites WorkText, written in FormatName, for the destination (generic: nothing).
    virtual void Rewrite();
    // Final clean-up of WorkText (generic: nothing).
    virtual void Cleanup();

    void AddRewriteFormat(const std::string& formatName) { FRewriteFormats.insert(formatName); }
    bool IsRewriteFormat(const std::string& formatName) const { return FRewriteFormats.count(formatName) != 0; }

    // The serial-number conversion of WorkText for the "Excel ..." formats.
    void ConvertExcel();

    std::string FWorkText;
    std::string FFormatName;
    std::string FFormatSetting;
    // Formats known to need month-name or AM/PM translation; emptied by ResetCaches.
    std::unordered_set<std::string> FMonthFormats;
    std::unordered_set<std::string> FAmPmFormats;

private:
    // Build the lookups on first use, when the derived class's virtual operations are in force
    // (they are not during construction).
    void EnsureDisplayNames() const;
    void EnsureRewriteFormats();

    TDateFormatDetector FDetector;
    TDateLocaleTranslator FTranslator;
    std::unordered_set<std::string> FRewriteFormats;
    bool FRewriteBuilt = false;
    // What ConvertText does with a value of a format besides the clean-up.
    enum class TFormatStep { None, Rewrite, Excel };
    TFormatStep StepOfFormat(const std::string& formatName) const;

    // The setting of the previous value, resolved: the same setting usually follows. Unless the
    // setting detects per record, FFormatName holds FSettingFormat and FSettingStep its step.
    bool FSettingResolved = false;
    bool FPerRecord = false;
    std::string FSettingFormat;
    TFormatStep FSettingStep = TFormatStep::None;
    mutable bool FDisplayBuilt = false;
    mutable std::unordered_map<std::string, std::string> FFormatOfDisplayName;
    mutable std::vector<std::string> FFormatChoices;
};

// Writes a day count from 30 December 1899 (its fraction the time of day, rounded to the
// millisecond) as "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" or "hh:nn:ss". Raises EConvertError
// "'%g' is not a valid date and time" outside 0 <= serial < 2958466 (the years up to 9999).
std::string FormatSerialDate(double serial, bool withDate, bool withTime);

}  // namespace dalvera
