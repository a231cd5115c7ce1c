// TVirtualDBFIndex: a local sort index over one column of a DBF table, built in memory on first
// use when a connection reads with IndexOnReading = ikLocal, and searched for the records that
// may satisfy a pushed-down constraint. An index describes the table as it was when built; its
// owner (TDBFData::LocalIndex) rebuilds it when the table changed.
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
    // false (out untouched) when a sorted search does not narrow this comparison. The answer is a
    // superset of the matches (numbers are searched with a tolerance window around the value,
    // and FUnreadable and FNumericTexts join it): callers check every record it holds.
    // REQUIRES: constraint.cls is the class the index was built with
    bool Search(const TDBFConstraint& constraint, std::vector<std::int64_t>& out) const;

    std::size_t ItemCount() const { return FItems.size(); }

private:
    struct TItem {
        std::int64_t recNo = 0;
        double number = 0;
        std::string text;
    };
    TDBFCheckClass FClass;
    // I1: the values SQLite sees for the column (decoded as the column reads), sorted ascending:
    // numbers as doubles, texts and dates ("yyyy-mm-dd" texts) by bytes. Null values and deleted
    // records are left out: a null never satisfies a comparison, a deleted record is never handed out.
    std::vector<TItem> FItems;
    std::vector<std::int64_t> FUnreadable;    // I2: records whose value could not be decoded; in every answer
    std::vector<std::int64_t> FNumericTexts;  // I3: texts SQLite may order as numbers; in every order answer
};

}  // namespace dalvera
