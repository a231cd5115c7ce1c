/*
 * MatchColumn checks three virtual conditions (enabled, applies to the field, has a parser) before
 * it calls the virtual DetectColumn. A subclass therefore only supplies those checks and the
 * detection itself.
 */
#include "destination/UDateFormatMatcher.h"

#include "destination/UTableStruct.h"
#include "values/UDateFormatParser.h"

namespace dalvera {

std::string TDateFormatMatcher::MatchColumn(const std::string& field, std::size_t column,
                                            const TSampleRows& rows) const {
    if (!Enabled() || !AppliesTo(field) || !HasParser()) return {};
    return DetectColumn(column, rows);
}

bool TTableDateFormatMatcher::AppliesTo(const std::string& field) const {
    return FStruct != nullptr && FStruct->IsDateField(field);
}

std::vector<std::string> TTableDateFormatMatcher::FormatChoices() const {
    if (FStruct == nullptr) return {};
    return FStruct->DateParser().FormatChoices();
}

// FStruct is used without a null test here; MatchColumn only reaches this call after HasParser has
// found FStruct non-null.
std::string TTableDateFormatMatcher::DetectColumn(std::size_t column, const TSampleRows& rows) const {
    return FStruct->DateParser().DetectColumnFormatOrDefault(rows, column);
}

}  // namespace dalvera
