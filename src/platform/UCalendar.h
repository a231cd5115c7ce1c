// Proleptic Gregorian calendar arithmetic shared by the date parsers and the DBF date fields.
//
// Day counts are days since 1970-01-01 (negative before it); the conversions are exact for every
// year that fits in an int. Dates are valid for the years 1..9999, the range every date field and
// date text of this program can hold.
#pragma once

#include <cstdint>
#include <string>

namespace dalvera {

std::int64_t DaysFromCivil(int y, int m, int d);  // days since 1970-01-01
void CivilFromDays(std::int64_t days, int& y, int& m, int& d);

bool IsLeapYear(int y);
int DaysInMonth(int y, int m);  // m in 1..12
bool IsValidDate(int y, int m, int d);

// Appends value (0 <= value < 10^width, width <= 8) with leading zeros.
void AppendZeroPadded(std::string& out, int value, int width);

}  // namespace dalvera
