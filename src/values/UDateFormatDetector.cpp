#define PCRE2_CODE_UNIT_WIDTH 8
#include "values/UDateFormatDetector.h"

#include <pcre2.h>

#include <utility>

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

struct TCandidate {
    const char* Format;
    const char* Pattern;  // with the tokens below
};

// Tokens of the table, expanded once when the table is compiled.
const std::pair<const char*, const char*> kTokens[] = {
    {"{Y4}", R"((\d{4}))"},
    {"{Y2}", R"((\d{2}))"},
    {"{M2}", R"((1[0-2]|0[0-9]))"},
    {"{M}", R"((1[0-2]|0?[0-9]))"},
    {"{W}", R"(([^\d\s\-\\]*))"},
    {"{D2}", R"(([1|2][0-9]|3[0-1]|0[0-9]))"},
    {"{D}", R"(([1|2][0-9]|3[0-1]|0?[0-9]))"},
    {"{H}", R"((2[0-4]|1[0-9]|0?[0-9]))"},
    {"{N}", R"(([0-5]?[0-9]))"},
    {"{S}", R"((0?[0-9]|[1-5][0-9]))"},
    {"{A}", R"(([^\d\s]*))"},
    {"{F1}", R"((\d))"},
    {"{F2}", R"((\d{2}))"},
    {"{F3}", R"((\d{3}))"},
    {"{F6}", R"((\d{6}))"},
    {"{F7}", R"((\d{7}))"},
    {"{F9}", R"((\d{9}))"},
    {"{Z}", R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?)"},
    {"{E}", R"((\d{1,5}))"},
    {"{R}", R"((\d*))"},
    {"~", R"(\s+)"},
};

// The candidates in matching order: the first match wins, so the order settles ambiguous texts
// (01/02/2020 is month first, 13/02/2020 day first; plain numbers fall to the serial formats).
const TCandidate kCandidates[] = {
    {"dd/mon/yyyy:hh24:mi:ss TZR", R"(^{D}/{W}/{Y4}:{H}:{N}:{S}~{Z}$)"},
    {"mon dd yyyy hh:miAM", R"(^{W}~{D}~{Y4}~{H}:{N}{A}$)"},
    {"mm/dd/yyyy", R"(^{M}/{D}/{Y4}$)"},
    {"yyyy.mm.dd", R"(^{Y4}\.{M}\.{D}$)"},
    {"dd/mm/yyyy", R"(^{D}/{M}/{Y4}$)"},
    {"dd.mm.yyyy", R"(^{D}\.{M}\.{Y4}$)"},
    {"dd-mm-yyyy", R"(^{D}-{M}-{Y4}$)"},
    {"dd mon yyyy", R"(^{D}~{W}~{Y4}$)"},
    {"mon dd, yyyy", R"(^{W}~{D},~{Y4}$)"},
    {"hh24:mi:ss", R"(^{H}:{N}:{S}$)"},
    {"mon dd yyyy hh:mi:ss:fffAM", R"(^{W}~{D}~{Y4}~{H}:{N}:{S}:{F3}{A}$)"},
    {"mm-dd-yyyy", R"(^{M}-{D}-{Y4}$)"},
    {"yyyy/mm/dd", R"(^{Y4}/{M}/{D}$)"},
    {"yyyymmdd", R"(^(19|20){Y2}{M2}{D2}$)"},
    {"yyyymmddhh24miss", R"(^{Y4}{M2}{D2}{H}{N}{S}$)"},
    {"dd mon yyyy hh24:mi:ss:fff", R"(^{D}~{W}~{Y4}~{H}:{N}:{S}:{F3}$)"},
    {"hh24:mi:ss:fff", R"(^{H}:{N}:{S}:{F3}$)"},
    {"hh24:mi:ss AM", R"(^{H}:{N}:{S}~{A}$)"},
    {"yyyy-mm-dd hh24:mi:ss", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}$)"},
    {"yyyy-mm-dd hh24:mi", R"(^{Y4}-{M}-{D}~{H}:{N}$)"},
    {"yyyymmdd hh24:mi:ss", R"(^{Y4}{M2}{D2}~{H}:{N}:{S}$)"},
    {"yyyy-mm-dd hh24:mi:ss.f", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F1}$)"},
    {"yyyy-mm-dd hh24:mi:ss.ff", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F2}$)"},
    {"yyyy-mm-dd hh24:mi:ss.fff", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F3}$)"},
    {"yyyy-mm-ddThh24:mi:ss.fff", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}\.{F3}$)"},
    {"yyyy.mm.dd hh24:mi:ss.fff", R"(^{Y4}.{M}.{D}~{H}:{N}:{S}\.{F3}$)"},
    {"yyyy mm dd hh24:mi:ss", R"(^{Y4}~{M}~{D}~{H}:{N}:{S}$)"},
    {"mm/dd/yy", R"(^{M}/{D}/{Y2}$)"},
    {"yy.mm.dd", R"(^{Y2}\.{M}\.{D}$)"},
    {"dd/mm/yy", R"(^{D}/{M}/{Y2}$)"},
    {"dd.mm.yy", R"(^{D}\.{M}\.{Y2}$)"},
    {"dd-mm-yy", R"(^{D}-{M}-{Y2}$)"},
    {"dd mon yy", R"(^{D}~{W}~{Y2}$)"},
    {"mon dd, yy", R"(^{W}~{D},~{Y2}$)"},
    {"mm-dd-yy", R"(^{M}-{D}-{Y2}$)"},
    {"yy/mm/dd", R"(^{Y2}/{M}/{D}$)"},
    {"yymmdd", R"(^{Y2}{M2}{D2}$)"},
    {"yyyymm", R"(^{Y4}{M2}$)"},
    {"yyyy-mm", R"(^{Y4}-{M2}$)"},
    {"mm/dd/yy hh:mi:ss AM", R"(^{M}/{D}/{Y2}~{H}:{N}:{S}~{A}$)"},
    {"yyyy-mm-dd", R"(^{Y4}-{M}-{D}$)"},
    {"dd/mm/yyyy hh24:mi:ss", R"(^{D}/{M}/{Y4}~{H}:{N}:{S}$)"},
    {"mm.dd.yyyy hh24.mi.ss", R"(^{M}\.{D}\.{Y4}~{H}\.{N}\.{S}$)"},
    {"yyyy/mm/dd hh24:mi", R"(^{Y4}/{M}/{D}~{H}:{N}$)"},
    {"dd/mm/yyyy hh24:mi", R"(^{D}/{M}/{Y4}~{H}:{N}$)"},
    {"dd-mon-yy", R"(^{D}-{W}-{Y2}$)"},
    {"yyyy/mm/dd AM hh:mi:ss", R"(^{Y4}/{M}/{D}~{A}~{H}:{N}:{S}$)"},
    {"yyyy-mm-dd AM hh:mi:ss", R"(^{Y4}-{M}-{D}~{A}~{H}:{N}:{S}$)"},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", R"(^{Y4}-{M}-{D}-{H}\.{N}\.{S}\.{F6}$)"},
    {"yyyy-mm-dd hh24:mi:ss.ffffff", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F6}$)"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F7}$)"},
    {"yyyy-mm-dd hh24:mi:ss.fffffffff", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F9}$)"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F7}~{Z}$)"},
    {"yyyy-mm-dd hh24:mi:ss.ffffffTZR", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}\.{F6}{Z}$)"},
    {"dy, dd mon yyyy", R"(^\w{3},~{D}~{W}~{Y4}$)"},
    {"dy, dd mon yyyy hh24:mi:ss TZR", R"(^\w{3},~{D}~{W}~{Y4}~{H}:{N}:{S}~{Z}$)"},
    {"dy mon dd yyyy hh24:mi:ss GMTTZR", R"(^\w{3}~{W}~{D}~{Y4}~{H}:{N}:{S}~(GMT){Z}$)"},
    {"dy mon dd hh24:mi:ss TZR yyyy", R"(^\w{3}~{W}~{D}~{H}:{N}:{S}~{Z}~{Y4}$)"},
    {"ISODate", R"(^ISODATE)"},
    {"yyyy-mm-dd hh24:mi:ssTZR", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}{Z}$)"},
    {"yyyy-mm-dd hh24:mi:ssZ", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}Z$)"},
    {"yyyy-mm-ddThh24:mi:ssZ", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}Z$)"},
    {"yyyy-mm-ddThh24:mi:ss.fffZ", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}\.{F3}Z$)"},
    {"yyyy-mm-ddThh24:mi:ss.ffffffZ", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}\.{F6}Z$)"},
    {"yyyy-mm-ddThh24:mi:ss.ffffff", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}\.{F6}$)"},
    {"yyyy-mm-ddThh24:mi:ss", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}$)"},
    {"yyyy-mm-ddThh24:mi:ssTZR", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}{Z}$)"},
    {"yyyy-mm-ddThh24:mi:ss.fffTZR", R"(^{Y4}-{M}-{D}T{H}:{N}:{S}\.{F3}{Z}$)"},
    {"dd.mm.yyyy.", R"(^{D}\.{M}\.{Y4}\.$)"},
    {"dd.mm.yyyy. hh24:mi:ss", R"(^{D}\.{M}\.{Y4}\.~{H}:{N}:{S}$)"},
    {"dd.mm.yyyy hh24:mi:ss", R"(^{D}\.{M}\.{Y4}~{H}:{N}:{S}$)"},
    {"yyyy/mm/dd hh24:mi:ss", R"(^{Y4}/{M}/{D}~{H}:{N}:{S}$)"},
    {"mm/dd/yy hh24:mi:ss", R"(^{M}/{D}/{Y2}~{H}:{N}:{S}$)"},
    {"dd-mm-yy hh24:mi", R"(^{Y2}-{M}-{D}~{H}:{N}$)"},
    {"mm/dd/yyyy hh:mi:ss AM", R"(^{M}/{D}/{Y4}~{H}:{N}:{S}~{A}$)"},
    {"dd/mm/yyyy hh:mi:ss AM", R"(^{D}/{M}/{Y4}~{H}:{N}:{S}~{A}$)"},
    {"mm/dd/yy hh:mi AM", R"(^{M}/{D}/{Y2}~{H}:{N}~{A}$)"},
    {"dd/mm/yyyy hh24.mi", R"(^{D}/{M}/{Y4}~{H}\.{N}$)"},
    {"yyyy_mm_dd_hh24:mi:ss", R"(^{Y4}_{M}_{D}_{H}:{N}:{S}$)"},
    {"yyyy_mm_dd hh24:mi:ss", R"(^{Y4}_{M}_{D}~{H}:{N}:{S}$)"},
    {"yyyy_mm_dd hh24_mi_ss", R"(^{Y4}_{M}_{D}~{H}_{N}_{S}$)"},
    {"yyyy:mm:dd", R"(^{Y4}:{M}:{D}$)"},
    {"yyyy:mm:dd hh24:mi:ss", R"(^{Y4}:{M}:{D}~{H}:{N}:{S}$)"},
    {"yyyy:mm:dd hh24:mi:ssTZR", R"(^{Y4}:{M}:{D}~{H}:{N}:{S}{Z}$)"},
    {"yyyy-mm-dd hh24:mi:ss UTC", R"(^{Y4}-{M}-{D}~{H}:{N}:{S}~(UTC)$)"},
    {"Excel Time", R"(^0\.{R}$)"},
    {"Excel Date", R"(^{E}$)"},
    {"Excel DateTime", R"(^{E}\.{R}$)"},
};

std::string ExpandPattern(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        bool replaced = false;
        for (const auto& [token, text] : kTokens) {
            const std::string_view t(token);
            if (pattern.substr(i, t.size()) == t) {
                out += text;
                i += t.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += pattern[i++];
    }
    return out;
}

struct TCodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct TMatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// The compiled candidate table, built once per process.
struct TCompiledTable {
    std::vector<std::string> Names;
    std::vector<std::string> Patterns;
    std::vector<std::unique_ptr<pcre2_code, TCodeDeleter>> Codes;
    std::vector<bool> Jit;

    TCompiledTable() {
        for (const TCandidate& c : kCandidates) {
            Names.emplace_back(c.Format);
            Patterns.push_back(ExpandPattern(c.Pattern));
            int error = 0;
            PCRE2_SIZE offset = 0;
            pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Patterns.back().c_str()), PCRE2_ZERO_TERMINATED,
                                             0, &error, &offset, nullptr);
            if (code == nullptr) {
                PCRE2_UCHAR buffer[256];
                pcre2_get_error_message(error, buffer, sizeof buffer);
                throw EDalveraError("Invalid date pattern " + Patterns.back() + ": " + reinterpret_cast<char*>(buffer));
            }
            Codes.emplace_back(code);
            Jit.push_back(pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0);
        }
    }
};

const TCompiledTable& Table() {
    static const TCompiledTable table;
    return table;
}

bool IsEmptyOrNa(const std::string& v) { return v.empty() || SameText(v, "N/A"); }

}  // namespace

struct TDateFormatDetector::TMatchData {
    std::unique_ptr<pcre2_match_data, TMatchDataDeleter> Data{pcre2_match_data_create(32, nullptr)};
};

std::string DequoteText(std::string_view text, char q) {
    if (text.empty() || text[0] != q) return std::string(text);
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != q) {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == q) {
            out += q;
            ++i;
        } else {
            return out;  // the closing quote; what follows is dropped
        }
    }
    // No closing quote. A text ending with q is a closed value whose last quote was read as
    // doubled with the one before it; take what follows the opening quote.
    if (text.back() == q) {
        std::string rest;
        const std::string_view body = text.substr(1);
        for (std::size_t i = 0; i < body.size(); ++i) {
            rest += body[i];
            if (body[i] == q && i + 1 < body.size() && body[i + 1] == q) ++i;
        }
        return rest;
    }
    return std::string(text);
}

TDateFormatDetector::TDateFormatDetector() : FMatch(std::make_unique<TMatchData>()) {
    Table();
    if (!FMatch->Data) throw std::bad_alloc();
}

TDateFormatDetector::~TDateFormatDetector() = default;

std::string TDateFormatDetector::DetectValueFormat(std::string_view text) const {
    const std::string prepared = DequoteText(DequoteText(UpperCase(Trim(text)), '"'), '\'');
    const TCompiledTable& table = Table();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(prepared.data());
    for (std::size_t i = 0; i < table.Codes.size(); ++i) {
        const int rc = table.Jit[i]
                           ? pcre2_jit_match(table.Codes[i].get(), subject, prepared.size(), 0, 0, FMatch->Data.get(), nullptr)
                           : pcre2_match(table.Codes[i].get(), subject, prepared.size(), 0, 0, FMatch->Data.get(), nullptr);
        if (rc >= 0) return table.Names[i];
    }
    return kCannotDetect;
}

std::string TDateFormatDetector::DetectColumnFormat(const TSampleRows& rows, std::size_t column,
                                                    const std::function<std::string(const std::string&)>& detect) const {
    std::string result = kCannotDetectColumn;
    if (rows.empty() || column >= rows.front().size()) return result;
    for (const auto& row : rows) {
        if (column >= row.size() || row[column].empty()) continue;
        result = detect ? detect(row[column]) : DetectValueFormat(row[column]);
    }
    return result;
}

std::string TDateFormatDetector::DetectColumnFormatOrDefault(const TSampleRows& rows, std::size_t column,
                                                             const TDisplayNameFunc& displayName) const {
    auto shown = [&](const std::string& format) { return displayName ? displayName(format) : format; };
    if (rows.empty() || column >= rows.front().size()) return shown(kDefaultDateFormat);
    std::string format;
    for (const auto& row : rows) {
        if (column >= row.size() || IsEmptyOrNa(row[column])) continue;
        format = DetectValueFormat(row[column]);
    }
    if (format.empty() || UpperCase(format) == kCannotDetectColumn) return shown(kDefaultDateFormat);
    return shown(format);
}

bool TDateFormatDetector::MatchesFormat(std::size_t index, std::string_view prepared) const {
    const TCompiledTable& table = Table();
    if (index >= table.Codes.size()) return false;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(prepared.data());
    const int rc = table.Jit[index]
                       ? pcre2_jit_match(table.Codes[index].get(), subject, prepared.size(), 0, 0, FMatch->Data.get(), nullptr)
                       : pcre2_match(table.Codes[index].get(), subject, prepared.size(), 0, 0, FMatch->Data.get(), nullptr);
    return rc >= 0;
}

const std::vector<std::string>& TDateFormatDetector::FormatNames() { return Table().Names; }

std::string TDateFormatDetector::PatternOfFormat(std::string_view formatName) {
    const TCompiledTable& table = Table();
    for (std::size_t i = 0; i < table.Names.size(); ++i)
        if (table.Names[i] == formatName) return table.Patterns[i];
    return {};
}

std::vector<std::string> FormatChoices(const TDisplayNameFunc& displayName) {
    std::vector<std::string> choices{"Auto Detect"};
    for (const std::string& name : TDateFormatDetector::FormatNames())
        choices.push_back(displayName ? displayName(name) : name);
    return choices;
}

}  // namespace dalvera
