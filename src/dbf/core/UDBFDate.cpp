#include "dbf/core/UDBFDate.h"

#include <cmath>
#include <cstdio>

namespace dalvera {

namespace {

bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

bool ParseDBFDateTime(std::string_view s, TDBFDateTime& out) {
    out = TDBFDateTime{};
    std::size_t p = 0;
    if (!Digits(s, 0, 4, out.year)) return false;
    if (s.size() > 4 && s[4] == '-') {
        if (!Digits(s, 5, 2, out.month) || s.size() < 8 || s[7] != '-' || !Digits(s, 8, 2, out.day)) return false;
        p = 10;
    } else {
        if (!Digits(s, 4, 2, out.month) || !Digits(s, 6, 2, out.day)) return false;
        p = 8;
    }
    if (!IsValidDate(out.year, out.month, out.day)) return false;
    if (p == s.size()) return true;
    if (s[p] != ' ' && s[p] != 'T') return false;
    ++p;
    if (!Digits(s, p, 2, out.hour) || s.size() < p + 5 || s[p + 2] != ':' || !Digits(s, p + 3, 2, out.minute))
        return false;
    p += 5;
    if (p < s.size() && s[p] == ':') {
        if (!Digits(s, p + 1, 2, out.second)) return false;
        p += 3;
        if (p < s.size() && s[p] == '.') {
            std::size_t n = 0;
            int ms = 0;
            ++p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                if (n < 3) ms = ms * 10 + (s[p] - '0');
                ++n;
                ++p;
            }
            if (n == 0) return false;
            for (std::size_t k = n; k < 3; ++k) ms *= 10;
            out.msec = ms;
        }
    }
    if (p != s.size()) return false;
    return out.hour < 24 && out.minute < 60 && out.second < 60;
}

double ToDateTimeNumber(const TDBFDateTime& dt) {
    const double days = dt.hasDate ? static_cast<double>(DaysFromCivil(dt.year, dt.month, dt.day) + kDateTimeDayOf1970) : 0.0;
    const double ms = ((dt.hour * 60.0 + dt.minute) * 60.0 + dt.second) * 1000.0 + dt.msec;
    return days + ms / 86400000.0;
}

bool FromDateTimeNumber(double value, TDBFDateTime& out) {
    out = TDBFDateTime{};
    if (!std::isfinite(value)) return false;
    // Round to the millisecond first so that 0.9999999 of a day does not read as 23:59:59.999.
    const double totalMs = std::round(value * 86400000.0);
    if (std::fabs(totalMs) > 9.0e17) return false;
    const auto ms = static_cast<std::int64_t>(totalMs);
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    CivilFromDays(days - kDateTimeDayOf1970, out.year, out.month, out.day);
    if (out.year < 1 || out.year > 9999) return false;
    out.msec = static_cast<int>(rest % 1000);
    rest /= 1000;
    out.second = static_cast<int>(rest % 60);
    rest /= 60;
    out.minute = static_cast<int>(rest % 60);
    out.hour = static_cast<int>(rest / 60);
    return true;
}

std::string FormatDBFDate(const TDBFDateTime& dt) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year % 10000, dt.month % 100, dt.day % 100);
    return buf;
}

std::string FormatDBFDateTime(const TDBFDateTime& dt) {
    char buf[32];
    if (!dt.hasDate) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.hour % 100, dt.minute % 100, dt.second % 100);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", dt.year % 10000, dt.month % 100, dt.day % 100,
                  dt.hour % 100, dt.minute % 100, dt.second % 100);
    return buf;
}

}  // namespace dalvera
