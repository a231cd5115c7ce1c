/*
 * Holds the rows that map the columns of a source file to fields of a table. It fills them from
 * the source columns, guesses fields and date formats for them, and checks them before an import.
 * FillRows starts the rows, AutoMap and ChooseField set the fields and their suggested formats,
 * and Check finds the first problem, which ValidateFor reports through Fail.
 */
#include "ui/UTableFieldMap.h"

#include "destination/UDateFormatMatcher.h"
#include "platform/UStrUtil.h"

namespace dalvera {

void TTableFieldMapView::FillRows(const std::vector<std::string>& sourceColumns) {
    Rows.clear();
    for (const std::string& column : sourceColumns) {
        TFieldMapRow row;
        row.FileColumn = column;
        // Each new row starts with the text "NULL" as its null marker.
        row.NullIf = "NULL";
        Rows.push_back(row);
    }
}

std::string TTableFieldMapView::SuggestedFormat(const std::string& field, std::size_t row) const {
    // With no matcher or no sample rows, no format is suggested and an empty one is used.
    if (FMatcher == nullptr || FSamples == nullptr) return {};
    return FMatcher->MatchColumn(field, row, *FSamples);
}

void TTableFieldMapView::AutoMap(std::size_t sourceColumnCount) {
    // Nothing is guessed when there are no fields to choose from, or when there are fewer source
    // columns than rows.
    if (FieldChoices.empty() || Rows.empty() || sourceColumnCount < Rows.size()) return;
    auto find = [this](const std::string& name) -> const std::string* {
        for (const std::string& field : FieldChoices)
            if (SameText(field, name)) return &field;
        return nullptr;
    };
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        TFieldMapRow& row = Rows[i];
        row.TableField.clear();
        row.Format.clear();
        row.NullIf.clear();
        const std::string name = Trim(row.FileColumn);
        const std::string* field = find(name);
        // Only an exact name match, trimmed and compared without regard to case, keeps the "NULL"
        // marker. Rows matched in the other ways are left with an empty one.
        if (field != nullptr) {
            row.NullIf = "NULL";
        } else {
            std::string underscored = name;
            for (char& c : underscored)
                if (c == '.' || c == ':' || c == '\\' || c == '/') c = '_';
            field = find(underscored);
        }
        // When no name matches and there are as many fields as rows, the row falls back to the
        // field at its own position.
        if (field == nullptr && FieldChoices.size() == Rows.size()) field = &FieldChoices[i];
        if (field == nullptr) continue;
        row.TableField = *field;
        row.Format = SuggestedFormat(*field, i);
    }
}

void TTableFieldMapView::ChooseField(std::size_t row, const std::string& field) {
    // A row index outside the rows is ignored.
    if (row >= Rows.size()) return;
    Rows[row].TableField = field;
    Rows[row].Format = SuggestedFormat(field, row);
}

void TTableFieldMapView::SelectAll(bool include) {
    for (TFieldMapRow& row : Rows) row.Include = include;
}

std::optional<TTableFieldMapView::TProblem> TTableFieldMapView::Check(const std::string& updateKey) const {
    bool any = false;
    for (const TFieldMapRow& row : Rows) any = any || row.Include;
    // A row of -1 means the problem belongs to no single row. Checks stop at the first problem
    // found.
    if (!any) return TProblem{"please select table fields.", -1};
    for (std::size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].Include && Rows[i].TableField.empty())
            return TProblem{"please config field #" + std::to_string(i + 1), static_cast<int>(i)};
    // Fields are compared exactly, with case, and only between included rows. If rows 1 and 3 both
    // use "id", the message names field #3, and row index 2 is returned.
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        if (!Rows[i].Include) continue;
        for (std::size_t j = i + 1; j < Rows.size(); ++j)
            if (Rows[j].Include && Rows[j].TableField == Rows[i].TableField)
                return TProblem{"field #" + std::to_string(j + 1) + " should not same as field #" + std::to_string(i + 1) +
                                    " please change it.",
                                static_cast<int>(j)};
    }
    if (!updateKey.empty()) {
        bool loaded = false;
        for (const TFieldMapRow& row : Rows) loaded = loaded || (row.Include && row.TableField == updateKey);
        // The update key must be the field of at least one included row.
        if (!loaded) return TProblem{"Please check Update Key: " + updateKey, -1};
    }
    return std::nullopt;
}

bool TTableFieldMapView::ValidateFor(const std::string& updateKey) {
    const std::optional<TProblem> problem = Check(updateKey);
    // With no problem the result is true. Otherwise it is whatever Fail returns for the message,
    // the grid "grdFields" and the row.
    return !problem || Fail(problem->Message, "grdFields", problem->Row);
}

}  // namespace dalvera
