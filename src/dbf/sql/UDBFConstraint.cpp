#include "dbf/sql/UDBFConstraint.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

TDBFCheckClass CheckClassOf(const TDBFDBase& h, int fieldNo) {
    switch (h.GetFieldType(fieldNo)) {
        case 'C':
        case 'V': return TDBFCheckClass::ccText;
        case 'N':
        case 'F':
        case 'I':
        case '+':
        case 'Y':
        case 'O':
        case 'L': return TDBFCheckClass::ccNumber;
        case 'B': return h.Format() == TDBFFormat::dfVisualFoxPro ? TDBFCheckClass::ccNumber : TDBFCheckClass::ccNone;
        case 'D':
        case 'T':
        case '@': return TDBFCheckClass::ccDateText;
        default: return TDBFCheckClass::ccNone;
    }
}

namespace {

// Sign of (i - r), exact for every 64-bit integer (SQLite compares the same way).
int CompareIntFloat(std::int64_t i, double r) {
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    const auto y = static_cast<std::int64_t>(r);
    if (i < y) return -1;
    if (i > y) return 1;
    const double s = static_cast<double>(i);
    if (s < r) return -1;
    if (s > r) return 1;
    return 0;
}

int CompareBytes(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// SQLite's order across storage classes: numbers < texts < blobs (nulls never get here).
int ClassRank(TSqlCell::TKind k) {
    switch (k) {
        case TSqlCell::TKind::Integer:
        case TSqlCell::TKind::Real: return 1;
        case TSqlCell::TKind::Text: return 2;
        default: return 3;
    }
}

bool IsDigits(const std::string& s, std::size_t from, std::size_t count) {
    for (std::size_t k = from; k < from + count; ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    return true;
}

// "yyyy-mm-dd" (and, when withTime, " hh:mm:ss") with plausible ranges: the form in which a date
// text orders like the date itself.
bool IsCanonicalDateText(const std::string& s, bool withTime) {
    if (s.size() != (withTime ? 19u : 10u)) return false;
    if (!IsDigits(s, 0, 4) || s[4] != '-' || !IsDigits(s, 5, 2) || s[7] != '-' || !IsDigits(s, 8, 2)) return false;
    const int month = (s[5] - '0') * 10 + (s[6] - '0'), day = (s[8] - '0') * 10 + (s[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (!withTime) return true;
    return s[10] == ' ' && IsDigits(s, 11, 2) && s[13] == ':' && IsDigits(s, 14, 2) && s[16] == ':' &&
           IsDigits(s, 17, 2);
}

}  // namespace

int CompareNumbers(const TSqlCell& a, const TSqlCell& b) {
    using K = TSqlCell::TKind;
    if (a.kind == K::Integer && b.kind == K::Integer) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.kind == K::Integer) return CompareIntFloat(a.i, b.r);
    if (b.kind == K::Integer) return -CompareIntFloat(b.i, a.r);
    return a.r < b.r ? -1 : (a.r > b.r ? 1 : 0);
}

bool OpAccepts(TDBFSearchOp op, int cmp) {
    switch (op) {
        case TDBFSearchOp::soEqual: return cmp == 0;
        case TDBFSearchOp::soGreater: return cmp > 0;
        case TDBFSearchOp::soLess: return cmp < 0;
        case TDBFSearchOp::soGreaterEqual: return cmp >= 0;
        case TDBFSearchOp::soLessEqual: return cmp <= 0;
        case TDBFSearchOp::soNotEqual: return cmp != 0;
    }
    return true;
}

double FloatTolerance(double a, double b) { return std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b))); }

bool MayLookNumeric(const std::string& text) {
    std::size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
    if (k == text.size()) return false;
    const char c = text[k];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

void TDBFConstraint::SetValue(sqlite3_value* v) {
    assert(v != nullptr);
    using K = TSqlCell::TKind;
    never = false;
    checkable = false;
    value.kind = K::Null;
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        never = true;  // "x <op> NULL" is never true
        return;
    }
    std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> copy(nullptr, sqlite3_value_free);
    int type = sqlite3_value_type(v);
    if (cls == TDBFCheckClass::ccNumber || cls == TDBFCheckClass::ccDateText) {
        // The column's numeric affinity decides the comparison: a text that reads as a number is
        // compared as that number. The copy keeps SQLite's own register unchanged.
        copy.reset(sqlite3_value_dup(v));
        if (!copy) return;  // out of memory: leave the constraint to SQLite
        v = copy.get();
        type = sqlite3_value_numeric_type(v);
    }
    switch (type) {
        case SQLITE_INTEGER:
            value.kind = K::Integer;
            value.i = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            value.kind = K::Real;
            value.r = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT:
            value.kind = K::Text;
            value.s.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                           static_cast<std::size_t>(sqlite3_value_bytes(v)));
            break;
        default:
            value.kind = K::Blob;
            value.s.assign(static_cast<const char*>(sqlite3_value_blob(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
            break;
    }
    switch (cls) {
        case TDBFCheckClass::ccNumber:
        case TDBFCheckClass::ccDateText: checkable = true; break;
        // Against a number the comparison affinity depends on the right-hand expression, which
        // the engine cannot see (a literal compares as text, another table's numeric column as a
        // number): SQLite alone decides.
        case TDBFCheckClass::ccText: checkable = value.kind == K::Text; break;
        case TDBFCheckClass::ccNone: checkable = false; break;
    }
}

namespace {

// A numeric column's value as SQLite reads it from the table.
enum class TNumberRead { nrNumber, nrNull, nrOther };
TNumberRead ReadNumber(TDBFDBase& h, int fieldNo, TDBFValue& scratch, TSqlCell& field) {
    h.GetFieldValue(fieldNo, scratch);
    if (scratch.kind == TDBFValueKind::vkInteger) {
        field.kind = TSqlCell::TKind::Integer;
        field.i = scratch.i;
        return TNumberRead::nrNumber;
    }
    if (scratch.kind == TDBFValueKind::vkFloat) {
        if (std::isnan(scratch.f)) return TNumberRead::nrNull;  // SQLite reads NaN as null
        field.kind = TSqlCell::TKind::Real;
        field.r = scratch.f;
        return TNumberRead::nrNumber;
    }
    return scratch.kind == TDBFValueKind::vkNone ? TNumberRead::nrNull : TNumberRead::nrOther;
}

}  // namespace

bool TDBFConstraint::Accepts(TDBFDBase& h, TDBFValue& scratch) const {
    assert(fieldNo >= 0 && fieldNo < h.GetFieldCount());
    using K = TSqlCell::TKind;
    if (never) return false;
    if (!checkable) return true;
    try {
        if (h.GetFieldNull(fieldNo)) return false;
        switch (cls) {
            case TDBFCheckClass::ccNumber: {
                TSqlCell field;
                switch (ReadNumber(h, fieldNo, scratch, field)) {
                    case TNumberRead::nrNumber: break;
                    case TNumberRead::nrNull: return false;
                    case TNumberRead::nrOther: return true;  // not a number: SQLite decides
                }
                if (!value.IsNumber()) return OpAccepts(op, ClassRank(field.kind) - ClassRank(value.kind));
                const int cmp = CompareNumbers(field, value);
                if (OpAccepts(op, cmp)) return true;
                // Floats within the tolerance count as equal for the inclusive operators; SQLite
                // then keeps only the exact matches.
                if ((field.kind == K::Real || value.kind == K::Real) &&
                    (op == TDBFSearchOp::soEqual || op == TDBFSearchOp::soGreaterEqual || op == TDBFSearchOp::soLessEqual)) {
                    const double a = field.AsDouble(), b = value.AsDouble();
                    return std::fabs(a - b) <= FloatTolerance(a, b);
                }
                return false;
            }
            case TDBFCheckClass::ccText: {
                h.GetFieldValue(fieldNo, scratch);
                if (scratch.kind != TDBFValueKind::vkText) return scratch.kind != TDBFValueKind::vkNone;
                // Compared with a number-typed expression SQLite reads a numeric text as a number,
                // which orders below every text; equality is the same either way, order is not.
                if (op != TDBFSearchOp::soEqual && op != TDBFSearchOp::soNotEqual && MayLookNumeric(scratch.s)) return true;
                return OpAccepts(op, CompareBytes(scratch.s, value.s));
            }
            case TDBFCheckClass::ccDateText: {
                scratch.kind = TDBFValueKind::vkText;
                scratch.s = h.GetFieldAsString(fieldNo);
                if (MayLookNumeric(scratch.s)) return true;  // never a date text; SQLite decides
                if (value.kind != K::Text) return OpAccepts(op, ClassRank(K::Text) - ClassRank(value.kind));
                return OpAccepts(op, CompareBytes(scratch.s, value.s));
            }
            case TDBFCheckClass::ccNone: return true;
        }
    } catch (const std::exception&) {
        return true;  // a value that cannot be read: reading the column reports it (or gives null)
    }
    return true;
}

TDBFConstraint::TDecision TDBFConstraint::Decide(TDBFDBase& h, TDBFValue& scratch) const {
    assert(fieldNo >= 0 && fieldNo < h.GetFieldCount());
    using K = TSqlCell::TKind;
    using D = TDecision;
    if (never) return D::tdNo;
    if (!checkable) return D::tdUnknown;
    const auto verdict = [this](int cmp) { return OpAccepts(op, cmp) ? D::tdYes : D::tdNo; };
    try {
        if (h.GetFieldNull(fieldNo)) return D::tdNo;
        switch (cls) {
            case TDBFCheckClass::ccNumber: {
                TSqlCell field;
                switch (ReadNumber(h, fieldNo, scratch, field)) {
                    case TNumberRead::nrNumber: break;
                    case TNumberRead::nrNull: return D::tdNo;
                    case TNumberRead::nrOther: return D::tdUnknown;
                }
                if (!value.IsNumber()) return verdict(ClassRank(field.kind) - ClassRank(value.kind));
                return verdict(CompareNumbers(field, value));
            }
            case TDBFCheckClass::ccText: {
                h.GetFieldValue(fieldNo, scratch);
                if (scratch.kind == TDBFValueKind::vkNone) return D::tdNo;
                if (scratch.kind != TDBFValueKind::vkText) return D::tdUnknown;
                if (op != TDBFSearchOp::soEqual && op != TDBFSearchOp::soNotEqual && MayLookNumeric(scratch.s))
                    return D::tdUnknown;
                return verdict(CompareBytes(scratch.s, value.s));
            }
            case TDBFCheckClass::ccDateText: {
                scratch.kind = TDBFValueKind::vkText;
                scratch.s = h.GetFieldAsString(fieldNo);
                if (MayLookNumeric(scratch.s)) return D::tdUnknown;
                if (value.kind != K::Text) return verdict(ClassRank(K::Text) - ClassRank(value.kind));
                return verdict(CompareBytes(scratch.s, value.s));
            }
            case TDBFCheckClass::ccNone: return D::tdUnknown;
        }
    } catch (const std::exception&) {
        return D::tdUnknown;  // reading the column reports it (or gives null)
    }
    return D::tdUnknown;
}

bool TDBFConstraint::IndexValue(TDBFValue& out) const {
    using K = TSqlCell::TKind;
    if (never || !checkable) return false;
    switch (cls) {
        case TDBFCheckClass::ccNumber:
            if (value.kind == K::Integer) out = TDBFValue::Integer(value.i);
            else if (value.kind == K::Real) out = TDBFValue::Float(value.r);
            else return false;
            return true;
        case TDBFCheckClass::ccText:
            // Index keys order by the table's code page and may hold numeric-looking texts that
            // SQLite orders as numbers: only equality is asked.
            if (op != TDBFSearchOp::soEqual && op != TDBFSearchOp::soNotEqual) return false;
            out = TDBFValue::Text(value.s);
            return true;
        case TDBFCheckClass::ccDateText:
            // Only a text in the field's own canonical form orders like the date it names.
            if (value.kind != K::Text || !IsCanonicalDateText(value.s, fieldType != 'D')) return false;
            out = TDBFValue::Text(value.s);
            return true;
        case TDBFCheckClass::ccNone: return false;
    }
    return false;
}

}  // namespace dalvera
