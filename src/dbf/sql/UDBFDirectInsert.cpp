/*
 * Parses the plain parameterised INSERT and stores its rows through the table's handler without
 * SQLite. ParseSimpleInsert walks the statement with a cursor to collect the table, any column
 * list and the placeholder names. InsertRowsDirect then loads the table if needed, maps each
 * placeholder to a column index and a parameter index, and writes one record per row from a reused
 * value buffer. Every mismatch returns false before the first record is written, so SQLite can run
 * the statement instead.
 */
#include "dbf/sql/UDBFDirectInsert.h"

#include <cassert>

#include "dataaccess/UUniQuery.h"
#include "dbf/sql/UDBFDatabase.h"
#include "dbf/sql/UDBFDirectValue.h"
#include "dbf/sql/USqlCursor.h"
#include "platform/UStrUtil.h"

namespace dalvera {

bool ParseSimpleInsert(const std::string& sql, TDBFInsertShape& shape) {
    TSqlCursor c(sql);
    // Cleared first so that no names from an earlier call are left over.
    shape = TDBFInsertShape();
    if (!c.Word("insert") || !c.Word("into") || !c.Name(shape.Table)) return false;
    if (c.Symbol('(')) {
        do {
            std::string column;
            if (!c.Name(column)) return false;
            shape.Columns.push_back(column);
        } while (c.Symbol(','));
        if (!c.Symbol(')')) return false;
    }
    if (!c.Word("values") || !c.Symbol('(')) return false;
    do {
        std::string p;
        if (!c.Placeholder(p)) return false;
        for (const std::string& q : shape.Placeholders)
            if (SameText(q, p)) return false;  // a parameter used twice: not the plain form
        shape.Placeholders.push_back(p);
    } while (c.Symbol(','));
    if (!c.Symbol(')') || !c.AtEnd()) return false;
    // With a column list, the counts must match: (a, b) VALUES (:x) gives 2 against 1, so false.
    // Without one, the count is checked later against the table.
    return shape.Columns.empty() || shape.Columns.size() == shape.Placeholders.size();
}

bool InsertRowsDirect(TDBFDatabase& database, const std::string& sql, const std::vector<TDAParam>& params, int first,
                      int count) {
    assert(first >= 0 && count >= 0);
    for ([[maybe_unused]] const TDAParam& p : params) assert(p.Values.size() >= static_cast<size_t>(first + count));
    TDBFInsertShape shape;
    if (!ParseSimpleInsert(sql, shape)) return false;
    TDBFData* data = database.Data(shape.Table);
    if (data == nullptr) {
        // Data is asked again after Acquire, which reports only success.
        if (!database.Acquire(shape.Table)) return false;
        data = database.Data(shape.Table);
        if (data == nullptr) return false;
    }
    // Column of each placeholder, and parameter of each placeholder.
    const size_t n = shape.Placeholders.size();
    // Without a column list, placeholder k fills column k, so the counts must match.
    if (shape.Columns.empty() && n != static_cast<size_t>(data->ColumnCount())) return false;
    std::vector<int> column(n), param(n);
    for (size_t k = 0; k < n; ++k) {
        column[k] = -1;
        if (shape.Columns.empty()) {
            column[k] = static_cast<int>(k);
        } else {
            for (int c = 0; c < data->ColumnCount(); ++c)
                if (SameText(data->ColumnName(c), shape.Columns[k])) column[k] = c;
        }
        param[k] = -1;
        for (size_t p = 0; p < params.size(); ++p)
            if (SameText(params[p].Name, shape.Placeholders[k])) param[k] = static_cast<int>(p);
        // An unknown column or an unmatched parameter leaves the statement to SQLite.
        if (column[k] < 0 || param[k] < 0) return false;
    }
    // Columns without a placeholder stay null; the others are set in place for every row.
    std::vector<TDBFValue> values(static_cast<size_t>(data->ColumnCount()));
    TDBFDBase& handler = data->Handler();
    for (int row = first; row < first + count; ++row) {
        for (size_t k = 0; k < n; ++k)
            AssignDirectValue(values[static_cast<size_t>(column[k])], params[static_cast<size_t>(param[k])].Values[static_cast<size_t>(row)]);
        try {
            handler.InsertRecord(values);
        } catch (const std::exception& e) {
            // The index is the number of rows already stored: first 10 with failing row 13 gives
            // 3.
            throw EArrayExecuteError(e.what(), row - first);
        }
    }
    return true;
}

}  // namespace dalvera
