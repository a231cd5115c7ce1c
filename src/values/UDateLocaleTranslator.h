// Maps the user's month names and AM/PM words to the English ones the date patterns expect.
//
// The default translator uses the program's locale: English short month names ("Jan".."Dec")
// and "AM"/"PM". Another set of names can be given, e.g. for texts written under another locale.
// Comparisons are case-sensitive except where a text is lower-cased as said.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dalvera {

class TDateLocaleTranslator {
public:
    using TMonthNames = std::array<std::string, 12>;

    TDateLocaleTranslator();
    TDateLocaleTranslator(TMonthNames shortMonths, std::string am, std::string pm);

    // The text contains the AM or the PM designator.
    bool HasLocalAmPm(std::string_view text) const;
    // The first AM designator becomes "AM", then the first PM designator "PM".
    std::string TranslateAmPm(std::string_view text) const;
    // The text contains one of the twelve short month names.
    bool HasLocalMonth(std::string_view text) const;
    // For each month in order, the first occurrence of its short name becomes its English
    // abbreviation ("jan".."dec").
    std::string TranslateMonths(std::string_view text) const;
    // The month (1..12) of a month word, local or English, short or full, in any case; defaultMonth
    // when the word names no month.
    int MonthNumber(std::string_view word, int defaultMonth = 1) const;

    const TMonthNames& ShortMonths() const { return FShortMonths; }

private:
    TMonthNames FShortMonths;
    std::string FAm;
    std::string FPm;
};

}  // namespace dalvera
