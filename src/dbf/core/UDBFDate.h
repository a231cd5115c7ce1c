// Calendar helpers for DBF date fields: proleptic Gregorian civil dates, the day-number forms the
// field encodings use, and the text forms "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss".
//
// Day numbers: TDateTime = days since 1899-12-30 (fraction = time of day); Julian day number
// (2000-01-01 = 2451545); timestamp day (0001-01-01 = day 1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UCalendar.h"

namespace dalvera {

struct TDBFDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool hasDate = true;
};

inline constexpr std::int64_t kJulianDayOf1970 = 2440588;
inline constexpr std::int64_t kDateTimeDayOf1970 = 25569;       // TDateTime of 1970-01-01
inline constexpr std::int64_t kTimestampDayOf1970 = 719163;     // 0001-01-01 = 1

// Parses "yyyy-mm-dd", "yyyymmdd", optionally followed by ' ' or 'T' and "hh:mm[:ss[.zzz]]".
bool ParseDBFDateTime(std::string_view text, TDBFDateTime& out);
double ToDateTimeNumber(const TDBFDateTime& dt);
// False when the number is out of the years 1..9999 or not finite.
bool FromDateTimeNumber(double value, TDBFDateTime& out);
std::string FormatDBFDate(const TDBFDateTime& dt);      // "yyyy-mm-dd"
std::string FormatDBFDateTime(const TDBFDateTime& dt);  // "yyyy-mm-dd hh:mm:ss" ("hh:mm:ss" when no date)

}  // namespace dalvera
