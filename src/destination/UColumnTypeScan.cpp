#include "destination/UColumnTypeScan.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "values/UDBFDateFormatParser.h"

namespace dalvera {

namespace {

constexpr std::size_t kMaxCharWidth = 254;

std::string_view TrimView(std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
    return v;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The loader's reading of a logical field: 1 for a yes word, 0 for a no word, 2 for "1" and "0"
// (read as well, but numbers too), -1 for anything else.
int LogicalWord(std::string_view t) {
    char lower[8];
    if (t.size() > sizeof lower) return -1;
    for (std::size_t i = 0; i < t.size(); ++i) lower[i] = AsciiLower(t[i]);
    const std::string_view w(lower, t.size());
    if (w == "1" || w == "0") return 2;
    if (w == "true" || w == "t" || w == "yes" || w == "y" || w == ".t." || w == "\xE6\x98\xAF") return 1;
    if (w == "false" || w == "f" || w == "no" || w == "n" || w == ".f." || w == "\xE5\x90\xA6") return 0;
    return -1;
}

// Layouts that never make a date column: the value would be read as something it does not say
// (digits only, serial numbers, a month without a day) or lose part of what it says (fractions of
// a second, a time zone), or it is no date at all (a time of day).
bool IsDateLayout(const std::string& name) {
    static const char* const kDigitsOnly[] = {"yyyymmdd", "yyyymm", "yymmdd", "yyyymmddhh24miss", "yyyy-mm", "ISODate"};
    for (const char* n : kDigitsOnly)
        if (name == n) return false;
    if (name.rfind("Excel ", 0) == 0) return false;
    if (name.find("yy") == std::string::npos) return false;  // a time alone
    if (name.find('f') != std::string::npos) return false;   // fractions of a second
    if (name.find("TZR") != std::string::npos || name.find("GMT") != std::string::npos ||
        name.find("UTC") != std::string::npos || name.back() == 'Z')
        return false;
    return true;
}

const std::vector<std::uint16_t>& DateLayouts() {
    static const std::vector<std::uint16_t> layouts = [] {
        std::vector<std::uint16_t> out;
        const auto& names = TDateFormatDetector::FormatNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (IsDateLayout(names[i])) out.push_back(static_cast<std::uint16_t>(i));
        return out;
    }();
    return layouts;
}

std::size_t NumericLimit(TDBFFormat f) {
    using enum TDBFFormat;
    return f == dfAuto || f == dfdBaseIII || f == dfClipper || f == dfHiPerSix ? 19 : 20;
}

std::string DialectName(TDBFFormat f) {
    using enum TDBFFormat;
    switch (f) {
        case dfdBaseIV: return "dBase IV";
        case dfdBaseV: return "dBase V";
        case dfdBaseVII: return "dBase VII";
        case dfFoxPro2: return "FoxPro 2";
        case dfVisualFoxPro: return "Visual FoxPro";
        case dfHiPerSix: return "HiPer-Six";
        case dfCodebase: return "Codebase";
        case dfClipper: return "Clipper";
        default: return "dBase III";
    }
}

}  // namespace

struct TColumnTypeScan::TColumn {
    std::size_t TextWidth = 0;  // bytes of the longest value a text field would store

    bool NumberAlive = true;
    bool NumberSeen = false;
    bool Whole = true;             // no value with decimals
    bool FitsInt32 = true;         // every value is a whole number of 32 bits
    bool HasInt32Min = false;      // -2147483648, which dBase VII's integer field refuses
    std::size_t IntWidth = 0;      // widest sign and integer part
    std::size_t Decimals = 0;      // most decimals

    bool LogicalAlive = true;
    bool LogicalSeen = false;
    bool LogicalWordSeen = false;  // a word, not only 1 and 0

    bool DateAlive = true;
    bool DateSeen = false;
    bool HasTime = false;          // some value with a time of day other than midnight
    // The layouts (indexes into the detector's table, in table order) that read every value so
    // far, each with a parser of its own so that each keeps its layout resolved.
    std::vector<std::uint16_t> Layouts;
    std::vector<std::unique_ptr<TDBFDateFormatParser>> Parsers;
};

TColumnTypeScan::TColumnTypeScan(std::size_t columnCount) : FColumns(columnCount) {}

TColumnTypeScan::~TColumnTypeScan() = default;

std::size_t TColumnTypeScan::ColumnCount() const { return FColumns.size(); }

void TColumnTypeScan::AddValue(std::size_t column, std::string_view value) {
    if (column >= FColumns.size()) return;
    TColumn& c = FColumns[column];
    if (value == "null" || value == "(null)") return;  // null in every field
    c.TextWidth = std::max(c.TextWidth, value.size());
    if (!c.NumberAlive && !c.LogicalAlive && !c.DateAlive) return;

    const std::string_view t = TrimView(value);
    if (t.empty() || SameText(t, "N/A")) return;  // empty in number, date and logical fields

    if (c.LogicalAlive) {
        const int word = LogicalWord(t);
        if (word < 0) {
            c.LogicalAlive = false;
        } else {
            c.LogicalSeen = true;
            c.LogicalWordSeen = c.LogicalWordSeen || word != 2;
        }
    }
    if (t == "-" || t == "--") return;  // empty in number and date fields

    if (c.NumberAlive) {
        std::size_t i = 0;
        const bool negative = t[0] == '-';
        if (negative) ++i;
        const std::size_t intStart = i;
        while (i < t.size() && IsDigit(t[i])) ++i;
        const std::size_t intDigits = i - intStart;
        std::size_t decimals = 0;
        bool ok = intDigits > 0 && (intDigits == 1 || t[intStart] != '0');
        if (ok && i < t.size() && t[i] == '.') {
            const std::size_t fracStart = ++i;
            while (i < t.size() && IsDigit(t[i])) ++i;
            decimals = i - fracStart;
            ok = decimals > 0;
        }
        ok = ok && i == t.size();
        if (!ok) {
            c.NumberAlive = false;
        } else {
            c.NumberSeen = true;
            c.IntWidth = std::max(c.IntWidth, (negative ? 1 : 0) + intDigits);
            if (decimals > 0) {
                c.Whole = false;
                c.FitsInt32 = false;
                c.Decimals = std::max(c.Decimals, decimals);
            } else if (c.FitsInt32) {
                if (intDigits > 10) {
                    c.FitsInt32 = false;
                } else {
                    std::int64_t n = 0;
                    for (std::size_t k = intStart; k < intStart + intDigits; ++k) n = n * 10 + (t[k] - '0');
                    if (negative) n = -n;
                    c.FitsInt32 = n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
                    c.HasInt32Min = c.HasInt32Min || n == std::numeric_limits<std::int32_t>::min();
                }
            }
        }
    }
    if (c.DateAlive) ScanDate(c, t);
}

void TColumnTypeScan::ScanDate(TColumn& c, std::string_view trimmed) {
    // The detector's patterns are written for upper-cased text.
    FPrepared.assign(trimmed);
    for (char& ch : FPrepared)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');

    // True when the layout's parser reads the value as a valid date; notes a time of day.
    auto reads = [&](TDBFDateFormatParser& parser, std::uint16_t layout) {
        try {
            const std::string& out = parser.ConvertTextRef(trimmed, TDateFormatDetector::FormatNames()[layout]);
            // A value that matches its layout comes back as yyyy-mm-dd[ hh:mm:ss].
            if (out.size() != 10 && out.size() != 19) return false;
            if (out.size() == 19 && out.compare(11, 8, "00:00:00") != 0) c.HasTime = true;
            return true;
        } catch (const EConvertError&) {
            return false;  // matches the pattern but names no real date or time
        }
    };

    if (!c.DateSeen) {
        // The first value: every layout that reads it stays a candidate.
        for (const std::uint16_t layout : DateLayouts()) {
            if (!FDetector.MatchesFormat(layout, FPrepared)) continue;
            auto parser = std::make_unique<TDBFDateFormatParser>();
            if (!reads(*parser, layout)) continue;
            c.Layouts.push_back(layout);
            c.Parsers.push_back(std::move(parser));
        }
        c.DateSeen = true;
    } else {
        std::size_t kept = 0;
        for (std::size_t k = 0; k < c.Layouts.size(); ++k) {
            if (!FDetector.MatchesFormat(c.Layouts[k], FPrepared) || !reads(*c.Parsers[k], c.Layouts[k])) continue;
            if (kept != k) {
                c.Layouts[kept] = c.Layouts[k];
                c.Parsers[kept] = std::move(c.Parsers[k]);
            }
            ++kept;
        }
        c.Layouts.resize(kept);
        c.Parsers.resize(kept);
    }
    if (c.Layouts.empty()) {
        c.DateAlive = false;
        c.Parsers.clear();
    }
}

std::vector<TColumnProposal> TColumnTypeScan::Propose(TDBFFormat format) const {
    using enum TDBFFormat;
    std::vector<TColumnProposal> out(FColumns.size());
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& c = FColumns[i];
        TColumnProposal& p = out[i];
        const std::size_t width = std::max<std::size_t>(c.TextWidth, 1);
        auto text = [&] { p.Type = width > kMaxCharWidth ? "memo" : "char(" + std::to_string(width) + ")"; };

        if (c.LogicalAlive && c.LogicalSeen && c.LogicalWordSeen) {
            p.Type = "logical";
        } else if (c.NumberAlive && c.NumberSeen) {
            const bool hasInteger = format == dfVisualFoxPro || format == dfdBaseVII;
            const std::size_t w = c.IntWidth + (c.Whole ? 0 : 1 + c.Decimals);
            if (c.FitsInt32 && hasInteger && !(format == dfdBaseVII && c.HasInt32Min)) {
                p.Type = "integer";
            } else if (w <= NumericLimit(format)) {
                p.Type = "numeric(" + std::to_string(w) + "," + std::to_string(c.Whole ? 0 : c.Decimals) + ")";
            } else {
                text();
                p.Note = "numbers up to " + std::to_string(w) + " characters wide do not fit a numeric field of " +
                         DialectName(format) + " (at most " + std::to_string(NumericLimit(format)) + "); stored as text";
            }
        } else if (c.DateAlive && c.DateSeen && !c.Layouts.empty()) {
            p.DateFormat = TDateFormatDetector::FormatNames()[c.Layouts.front()];
            if (!c.HasTime) {
                p.Type = "date";
            } else if (format == dfVisualFoxPro) {
                p.Type = "datetime";
            } else if (format == dfdBaseVII) {
                p.Type = "timestamp";
            } else {
                p.DateFormat.clear();
                text();
                p.Note = "dates with times of day (" + TDateFormatDetector::FormatNames()[c.Layouts.front()] +
                         ") have no date-time field in " + DialectName(format) + "; stored as text";
            }
        } else {
            text();
        }
    }
    return out;
}

}  // namespace dalvera
