// The record of an open table as the field source of key expressions: field numbers and types
// from the table's descriptors, values from its current record, and, while a field is being
// written, that field's new value in place of the stored one.
#pragma once

#include <map>

#include "dbf/expr/UDBFExpression.h"

namespace dalvera {

class TDBFDBase;

class TDBFDBaseFieldSource : public TDBFFieldSource {
public:
    explicit TDBFDBaseFieldSource(TDBFDBase& table) : FTable(table) {}

    int FieldIndex(std::string_view name) const override;
    // C, V, memo: string; N/F without decimals, I, +: integer; N/F with decimals, B, O, Y: float;
    // D, T, @: date; L: Boolean.
    TDBFResultType FieldResultType(int fieldNo) const override;
    // Character fields are padded with blanks to their width (in characters).
    TDBFValue FieldValue(int fieldNo) const override;

    // The value a field is about to be given; it replaces the record's value until cleared.
    void SetPending(int fieldNo, TDBFValue value) { FPending[fieldNo] = std::move(value); }
    void ClearPending() { FPending.clear(); }

private:
    TDBFDBase& FTable;
    std::map<int, TDBFValue> FPending;
};

}  // namespace dalvera
