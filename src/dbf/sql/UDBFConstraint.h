// A pushed-down constraint "column <op> value" of a scan over a DBF table, and the engine's own
// check of a record against it, made before SQLite builds any column value. SQLite still
// evaluates every constraint (none is omitted): accepting too much only costs time, while
// rejecting wrongly would lose rows.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/core/UDBFTypes.h"
#include "dbf/core/UDBFValue.h"

struct sqlite3_value;

namespace dalvera {

class TDBFDBase;

// How a column's values are compared.
enum class TDBFCheckClass : std::uint8_t {
    ccNone,      // not pushed down (memo, binary and unknown fields)
    ccText,      // C, V: text, TEXT affinity
    ccNumber,    // N, F, I, +, Y, B (double), O, L: numbers, numeric affinity
    ccDateText,  // D, T, @: "yyyy-mm-dd[ hh:mm:ss]" texts, numeric affinity
};

TDBFCheckClass CheckClassOf(const TDBFDBase& handler, int fieldNo);

// A value as SQLite holds it for a comparison.
struct TSqlCell {
    enum class TKind : std::uint8_t { Null, Integer, Real, Text, Blob };
    TKind kind = TKind::Null;
    std::int64_t i = 0;
    double r = 0;
    std::string s;

    bool IsNumber() const { return kind == TKind::Integer || kind == TKind::Real; }
    double AsDouble() const { return kind == TKind::Integer ? static_cast<double>(i) : r; }
};

// Three-way comparison of two numbers, exact for every pair of 64-bit integers and doubles.
int CompareNumbers(const TSqlCell& a, const TSqlCell& b);
// Whether a comparison result satisfies the operator.
bool OpAccepts(TDBFSearchOp op, int cmp);
// The tolerance within which two floats count as equal: max(1e-12, 1e-12 * smaller |value|).
double FloatTolerance(double a, double b);
// Whether SQLite's numeric affinity might turn the text into a number (leading blanks, then a
// digit, sign or point).
bool MayLookNumeric(const std::string& text);

struct TDBFConstraint {
    int column = 0;   // column of the virtual table
    int fieldNo = 0;  // field of the handler
    TDBFSearchOp op = TDBFSearchOp::soEqual;
    // I1: the comparison follows SQLite's rules for the column's declared type: ccNumber and
    // ccDateText under numeric affinity (numbers below texts), ccText by bytes (BINARY collation);
    // a null on either side never matches.
    TDBFCheckClass cls = TDBFCheckClass::ccNone;
    char fieldType = 'C';
    TSqlCell value;  // the right-hand value after the comparison's affinity
    // I2: set only when the engine decides this comparison exactly as SQLite would; Accepts never
    // rejects a record SQLite would accept (unchecked, or undecided within, it accepts).
    bool checkable = false;
    bool never = false;  // I3: the value is null: no record can match

    // Builds the constraint from the value SQLite passes to xFilter.
    // REQUIRES: v != nullptr; cls is set (the value takes the comparison's affinity from it)
    void SetValue(sqlite3_value* v);
    // Checks the handler's current record; scratch is reused between calls.
    // REQUIRES: the current record is read; fieldNo is a field of the handler (also for Decide)
    bool Accepts(TDBFDBase& handler, TDBFValue& scratch) const;
    // SQLite's own verdict on the current record where the engine can give it exactly (floats
    // compared without tolerance); tdUnknown wherever Accepts would let SQLite decide.
    enum class TDecision : std::uint8_t { tdNo, tdYes, tdUnknown };
    TDecision Decide(TDBFDBase& handler, TDBFValue& scratch) const;
    // The value as the table handler's indexes take it; false when an index cannot be trusted to
    // order this comparison the way SQLite does (then no index is asked).
    bool IndexValue(TDBFValue& out) const;
};

}  // namespace dalvera
