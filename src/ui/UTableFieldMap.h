// The rules of the wizard's "Columns Map" grid, without the grid: one row per source column with
// Include, File Column, Table Field, Date/Number Format and NULLIF, filled, auto-mapped and
// checked here; the grid only shows the rows. Plain C++.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/UDataReader.h"
#include "ui/UConvertView.h"

namespace dalvera {

class TDateFormatMatcher;

struct TFieldMapRow {
    bool Include = true;
    std::string FileColumn;
    std::string TableField;
    std::string Format;
    std::string NullIf;
    bool operator==(const TFieldMapRow&) const = default;
};

class TTableFieldMapView : public TDataConvertView {
public:
    std::vector<TFieldMapRow> Rows;
    std::vector<std::string> FieldChoices;  // the destination table's fields

    // The matcher that suggests date formats and the source's sample rows it reads (not owned;
    // either may be absent, and then no format is suggested).
    void SetMatcher(const TDateFormatMatcher* matcher, const TSampleRows* samples) {
        FMatcher = matcher;
        FSamples = samples;
    }

    // One row per source column, in order: included, no field, NULLIF "NULL".
    void FillRows(const std::vector<std::string>& sourceColumns);
    void FillFieldChoices(const std::vector<std::string>& fields) { FieldChoices = fields; }
    // Maps every row to a field: the field of the column's name (ignoring case; NULLIF "NULL"),
    // else of the name with ".", ":", "\" and "/" as "_", else, when there are as many fields as
    // rows, the field at the row's position; a mapped row gets the matcher's format. Runs only
    // with fields, rows, and at least as many source columns as rows.
    void AutoMap(std::size_t sourceColumnCount);
    // A field chosen by hand for a row, with its suggested format.
    void ChooseField(std::size_t row, const std::string& field);
    void SelectAll(bool include);

    struct TProblem {
        std::string Message;
        int Row = -1;  // the row to focus (from 0); -1: the grid itself
    };
    // The first problem the Next button finds, in order: nothing included, an included row
    // without a field, two included rows on one field, an update key no included row loads.
    std::optional<TProblem> Check(const std::string& updateKey) const;
    // Check, reported as a failure of the grid "grdFields".
    bool ValidateFor(const std::string& updateKey);

private:
    std::string SuggestedFormat(const std::string& field, std::size_t row) const;

    const TDateFormatMatcher* FMatcher = nullptr;
    const TSampleRows* FSamples = nullptr;
};

}  // namespace dalvera
