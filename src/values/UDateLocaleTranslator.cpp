#include "values/UDateLocaleTranslator.h"

#include <utility>

#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

const std::array<const char*, 12> kEnglishMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};

// Replaces the first occurrence of what (non-empty) in text by with.
void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    const std::size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

TDateLocaleTranslator::TDateLocaleTranslator()
    : TDateLocaleTranslator({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}, "AM",
                            "PM") {}

TDateLocaleTranslator::TDateLocaleTranslator(TMonthNames shortMonths, std::string am, std::string pm)
    : FShortMonths(std::move(shortMonths)), FAm(std::move(am)), FPm(std::move(pm)) {}

bool TDateLocaleTranslator::HasLocalAmPm(std::string_view text) const {
    return (!FAm.empty() && text.find(FAm) != std::string_view::npos) ||
           (!FPm.empty() && text.find(FPm) != std::string_view::npos);
}

std::string TDateLocaleTranslator::TranslateAmPm(std::string_view text) const {
    std::string out(text);
    ReplaceFirst(out, FAm, "AM");
    ReplaceFirst(out, FPm, "PM");
    return out;
}

bool TDateLocaleTranslator::HasLocalMonth(std::string_view text) const {
    for (const std::string& m : FShortMonths)
        if (!m.empty() && text.find(m) != std::string_view::npos) return true;
    return false;
}

std::string TDateLocaleTranslator::TranslateMonths(std::string_view text) const {
    std::string out(text);
    for (std::size_t i = 0; i < 12; ++i) ReplaceFirst(out, FShortMonths[i], kEnglishMonths[i]);
    return out;
}

int TDateLocaleTranslator::MonthNumber(std::string_view word, int defaultMonth) const {
    const std::string w = LowerCase(Trim(TranslateMonths(Trim(word))));
    // A month word starts with its abbreviation ("mar", "march"); the local short names were
    // translated above. Full local names that do not start with their short name are not known.
    for (std::size_t i = 0; i < 12; ++i)
        if (w.rfind(kEnglishMonths[i], 0) == 0) return static_cast<int>(i) + 1;
    long long n = 0;
    if (TryStrToInt(w, n) && n >= 1 && n <= 12) return static_cast<int>(n);
    return defaultMonth;
}

}  // namespace dalvera
