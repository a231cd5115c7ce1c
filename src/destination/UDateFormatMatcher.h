// Suggested date formats for the column map: for a destination field and a source column, the
// layout of the column's sample values, when the field holds dates.
//
// The base matcher is disabled and suggests nothing. The table matcher (table destinations) is
// enabled, applies to the fields the destination structure types as date or time fields, and
// detects with that structure's date parser: the display name of the layout of the column's last
// value that is neither empty nor "N/A", or of "yyyy-mm-dd hh24:mi:ss" when none can be detected.
#pragma once

#include <string>
#include <vector>

#include "model/UDataReader.h"

namespace dalvera {

class TTableStruct;

class TDateFormatMatcher {
public:
    virtual ~TDateFormatMatcher() = default;
    virtual bool Enabled() const { return false; }
    virtual bool AppliesTo(const std::string& field) const {
        (void)field;
        return false;
    }
    // Empty unless enabled, applying to the field, and with a parser.
    std::string MatchColumn(const std::string& field, std::size_t column, const TSampleRows& rows) const;
    // The parser's choices for the format column; empty without a parser.
    virtual std::vector<std::string> FormatChoices() const { return {}; }

protected:
    virtual std::string DetectColumn(std::size_t column, const TSampleRows& rows) const {
        (void)column;
        (void)rows;
        return {};
    }
    virtual bool HasParser() const { return false; }
};

class TTableDateFormatMatcher : public TDateFormatMatcher {
public:
    // structure: the destination table's structure (not owned); its types and parser are used.
    explicit TTableDateFormatMatcher(TTableStruct* structure) : FStruct(structure) {}
    bool Enabled() const override { return true; }
    bool AppliesTo(const std::string& field) const override;
    std::vector<std::string> FormatChoices() const override;

protected:
    std::string DetectColumn(std::size_t column, const TSampleRows& rows) const override;
    bool HasParser() const override { return FStruct != nullptr; }

private:
    TTableStruct* FStruct;
};

}  // namespace dalvera
