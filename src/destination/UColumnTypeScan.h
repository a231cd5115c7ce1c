// Chooses the DBF field type of every column of a delimited text file from all its values.
//
// The import of a text file into a new DBF table feeds every value of the file to a scan, then
// asks it for one proposal per column: a type for CREATE TABLE of the chosen dialect under which
// the loader stores every value of the column without losing or changing what it holds.
//
// Each value is judged as the loader would write it (UDBWriteExecutor, the DBF field codec):
//   - "null" and "(null)" are stored as null whatever the field; they decide nothing.
//   - A number or date field stores an empty field for a value that is "", "-", "--" or "N/A"
//     (any case) after trimming blanks and control characters; such a value decides nothing for
//     those types. A logical field does so only for "" and "N/A": "-" is no logical value.
//   - A text field stores every other value as it is, so every value counts for the text width.
// The proposal, first that applies:
//   - logical: every value that is not empty is a yes/no word the loader reads (true, t, yes, y,
//     .t., false, f, no, n, .f., 1, 0 in any case, and the Chinese yes/no) and at least one is a
//     word, not 1 or 0 (a column of 0 and 1 is a number column);
//   - number: every value is -?digits(.digits)? without a leading zero ("007" is text), "+",
//     separators or exponent. Whole numbers of 32 bits give "integer" in Visual FoxPro and
//     dBase VII (whose integer field cannot hold -2147483648); otherwise "numeric(w,d)" with w
//     the widest sign and integer part plus, when any value has decimals, 1 + the most decimals.
//     Numbers wider than the dialect's numeric field (19 for dBase III, Clipper and HiPer-Six,
//     whose readers stop there; 20 for the others, the width their own programs create) are
//     text, with a Note;
//   - date: every value is a valid date of one layout of the date detector's table, read by the
//     DBF date parser the loader uses. The layout is the first in table order that read every
//     value. Layouts of digits only (yyyymmdd, yymmdd, yyyymm, yyyymmddhh24miss), spreadsheet
//     serials, times without a date, "yyyy-mm" (no day), ISODate wrappers and layouts with
//     fractions of a second or a time zone (which the parser drops) never make a date column.
//     A value with a time of day other than 00:00:00 makes it "datetime" in Visual FoxPro,
//     "timestamp" in dBase VII and text with a Note in the other dialects;
//   - text: "char(w)" with w the longest value in bytes (at least 1), "memo" beyond 254 bytes. A
//     value's bytes as read are never fewer than a single-byte code page needs for it.
//
// AddValue costs no allocation once a column's first value has been seen; a column stops being
// tested for a type as soon as a value rules that type out. A scan must not be used by two
// threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/core/UDBFTypes.h"
#include "values/UDateFormatDetector.h"

namespace dalvera {

struct TColumnProposal {
    std::string Type;        // the CREATE TABLE type: "char(12)", "numeric(8,2)", "integer", "date",
                             // "datetime", "timestamp", "logical" or "memo"
    std::string DateFormat;  // date, datetime and timestamp: the layout name the loader reads with
    std::string Note;        // empty, or one sentence for the log on why a column of numbers or dates
                             // is text
};

class TColumnTypeScan {
public:
    explicit TColumnTypeScan(std::size_t columnCount);
    ~TColumnTypeScan();
    TColumnTypeScan(const TColumnTypeScan&) = delete;
    TColumnTypeScan& operator=(const TColumnTypeScan&) = delete;

    std::size_t ColumnCount() const;

    // Takes one value of column (below ColumnCount; a column beyond is ignored).
    void AddValue(std::size_t column, std::string_view value);

    // One proposal per column for a table of format (dfAuto counts as dBase III, the narrowest).
    std::vector<TColumnProposal> Propose(TDBFFormat format) const;

private:
    struct TColumn;
    void ScanDate(TColumn& c, std::string_view trimmed);

    std::vector<TColumn> FColumns;
    TDateFormatDetector FDetector;
    std::string FPrepared;  // the upper-cased value matched against the date patterns, reused
};

}  // namespace dalvera
