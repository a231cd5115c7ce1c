// TVirtualDBFIndex: a local sort index over one column of a DBF table, built in memory on first
// use when a connection reads with IndexOnReading = ikLocal, and searched for the records that
// may satisfy a pushed-down constraint.
//
// Invariants:
// - Items hold the values SQLite sees for the column (the same decoding as the column reads),
//   sorted ascending: texts by bytes, numbers as doubles, dates by their "yyyy-mm-dd" text.
//   Null and deleted records are left out (a null never satisfies a comparison; deleted records
//   are never handed out).
// - A search answers a superset of the matching records: numbers are searched with a tolerance
//   window around the value; records whose value cannot be decoded, and (for order comparisons
//   on text columns) texts SQLite might read as numbers, are always among the answers. Callers
//   check every answer against the constraints.
// - An index describes the table as it was when built (record count, file size and time, and the
//   owner's write counter); its owner rebuilds it when any of these changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/sql/UDBFConstraint.h"

namespace dalvera {

class TDBFDBase;

class TVirtualDBFIndex {
public:
    // Reads the field from every record of the handler's table.
    TVirtualDBFIndex(TDBFDBase& handler, int fieldNo, TDBFCheckClass cls);

    // Appends the 0-based record numbers that may satisfy the constraint, in ascending order;
    // false (out untouched) when a sorted search does not narrow this comparison.
    bool Search(const TDBFConstraint& constraint, std::vector<std::int64_t>& out) const;

    std::size_t ItemCount() const { return FItems.size(); }

private:
    struct TItem {
        std::int64_t recNo = 0;
        double number = 0;
        std::string text;
    };
    TDBFCheckClass FClass;
    std::vector<TItem> FItems;                // non-null values, sorted
    std::vector<std::int64_t> FUnreadable;    // records whose value could not be decoded
    std::vector<std::int64_t> FNumericTexts;  // texts SQLite may order as numbers
};

}  // namespace dalvera
