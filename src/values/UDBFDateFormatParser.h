// The date format parser of DBF destinations.
//
// The DBF side reads dates as "yyyy-mm-dd", date-times as "yyyy-mm-dd hh:mm:ss" and times as
// "hh:mm:ss". A value that matches its format is therefore read field by field (the format's
// own pattern names which group is the day, the month, ...) and written in exactly those forms:
// 31.01.2020 under "dd.mm.yyyy" gives 2020-01-31, 31/01/20 under "dd/mm/yy" 2020-01-31, and
// "Tue, 15 Nov 1994 08:12:31 +0200" 1994-11-15 08:12:31. Day-first and month-first texts thus
// never reach the DBF side, where they could not be told apart. Two-digit years 69..99 are
// 1969..1999 and 00..68 are 2000..2068. Fractions of a second, weekdays and time-zone offsets are
// dropped: the time is kept as written. A value that matches its format but names no real date
// or time (31/02/2020, 25:00:00) raises EConvertError.
//
// A value that does not match its format (or whose format is not known) goes through a clean-up
// instead: local month and AM/PM words are translated, an ISODate("...") wrapper, a signed
// time-zone offset after the time, "GMT"/"UTC", a final "Z" after a digit, a fraction after the
// seconds and a leading weekday are removed, and a "T" between date and time becomes a blank.
#pragma once

#include <memory>
#include <string>

#include "values/UDateFormatParser.h"

namespace dalvera {

class TDBFDateFormatParser : public TDateFormatParser {
public:
    TDBFDateFormatParser();
    explicit TDBFDateFormatParser(TDateLocaleTranslator translator);
    ~TDBFDateFormatParser() override;

    std::string ClassName() const override { return "TDBFDateFormatParser"; }

    // "hh24" shows as "hh" and every "f" as "n": "yyyy-mm-dd hh24:mi:ss.fff" is shown as
    // "yyyy-mm-dd hh:mi:ss.nnn".
    std::string DisplayName(const std::string& formatName) const override;

protected:
    void AddRewriteFormats() override;
    void Rewrite() override;
    void Cleanup() override;

private:
    struct TMatchData;
    // Reads WorkText field by field under the format; false when it does not match the format.
    bool ConvertByFormat(const std::string& formatName);

    std::unique_ptr<TMatchData> FMatch;
    bool FConverted = false;  // WorkText already holds the destination's form
};

}  // namespace dalvera
