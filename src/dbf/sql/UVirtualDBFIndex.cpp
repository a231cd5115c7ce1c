/*
 * Builds a sorted in-memory copy of one column's decoded values and answers constraint searches
 * with binary searches over it. The constructor walks every record through the handler (SetRecno,
 * ReadRecord, then the field getters), so it reads the whole table and leaves the handler's
 * current record moved. Decoded values go to FItems, records whose value fails to decode go to
 * FUnreadable, and texts that may look numeric also go to FNumericTexts. Search turns the
 * constraint's operator into a range of FItems, adds both side lists, and returns the record
 * numbers sorted and without duplicates.
 */
#include "dbf/sql/UVirtualDBFIndex.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

TVirtualDBFIndex::TVirtualDBFIndex(TDBFDBase& h, int fieldNo, TDBFCheckClass cls) : FClass(cls) {
    const std::int64_t count = h.GetRecordCount();
    // Reserves one slot per record even though deleted, null and unreadable records are left out,
    // so the build allocates once.
    FItems.reserve(static_cast<std::size_t>(count));
    TDBFValue value;
    for (std::int64_t r = 0; r < count; ++r) {
        h.SetRecno(r);
        // The walk stops at the first record that cannot be read, and no record past it enters any
        // of the three lists.
        if (!h.ReadRecord()) break;  // the file ends early
        if (h.GetRecordDeleted()) continue;
        // Any std::exception from the getters or from the throws below files the record under
        // FUnreadable instead of failing the whole build.
        try {
            if (h.GetFieldNull(fieldNo)) continue;
            TItem item;
            item.recNo = r;
            // Date texts use the field's string form ("yyyy-mm-dd") rather than its decoded value,
            // so they sort by bytes like other texts.
            if (cls == TDBFCheckClass::ccDateText) {
                item.text = h.GetFieldAsString(fieldNo);
            } else {
                h.GetFieldValue(fieldNo, value);
                // A value that decodes to nothing after the null test is skipped as a null.
                if (value.kind == TDBFValueKind::vkNone) continue;
                if (cls == TDBFCheckClass::ccNumber) {
                    if (value.kind == TDBFValueKind::vkInteger) item.number = static_cast<double>(value.i);
                    else if (value.kind == TDBFValueKind::vkFloat) item.number = value.f;
                    else throw std::runtime_error("not a number");
                    if (std::isnan(item.number)) continue;  // SQLite reads NaN as null
                } else if (value.kind == TDBFValueKind::vkText) {
                    // The swap moves the decoded text out of the reused value without copying;
                    // GetFieldValue clears the value again on the next record.
                    item.text.swap(value.s);
                } else {
                    throw std::runtime_error("not a text");
                }
            }
            // A numeric-looking text stays in FItems at its byte position and is also listed here,
            // so ordered searches hand it out whatever its place in the byte order.
            if (cls != TDBFCheckClass::ccNumber && MayLookNumeric(item.text)) FNumericTexts.push_back(r);
            FItems.push_back(std::move(item));
        } catch (const std::exception&) {
            FUnreadable.push_back(r);
        }
    }
    // Records were appended in ascending record number, and stable_sort keeps that order among
    // equal values.
    if (cls == TDBFCheckClass::ccNumber)
        std::stable_sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) { return a.number < b.number; });
    else
        std::stable_sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) { return a.text < b.text; });
}

bool TVirtualDBFIndex::Search(const TDBFConstraint& c, std::vector<std::int64_t>& out) const {
    assert(c.cls == FClass);
    // A not-equal test is not one contiguous range of the sorted values, so it is refused just
    // like constraints that never match or cannot be checked.
    if (c.never || !c.checkable || c.op == TDBFSearchOp::soNotEqual) return false;
    using It = std::vector<TItem>::const_iterator;
    It from = FItems.begin(), to = FItems.end();
    // Only ordered comparisons add FNumericTexts, because an equality on bytes cannot be met by a
    // text that sorts elsewhere.
    const bool ordered = c.op != TDBFSearchOp::soEqual;
    if (FClass == TDBFCheckClass::ccNumber) {
        if (!c.value.IsNumber()) return false;
        // A window around the value: integers beyond 2^53 and floats within the tolerance may
        // compare either way as doubles; the check settles them.
        const double v = c.value.AsDouble();
        // The window grows with the value. For v = 5, tol = 2 * max(1e-12, 5e-12) = 1e-11; for v =
        // 1e6, tol = 2 * max(1e-12, 1e-6) = 2e-6.
        const double tol = 2 * std::max(1e-12, 1e-12 * std::fabs(v));
        // lo is the first item not below v - tol.
        const It lo = std::lower_bound(FItems.begin(), FItems.end(), v - tol,
                                       [](const TItem& i, double x) { return i.number < x; });
        // hi is the first item above v + tol.
        const It hi = std::upper_bound(FItems.begin(), FItems.end(), v + tol,
                                       [](double x, const TItem& i) { return x < i.number; });
        switch (c.op) {
            case TDBFSearchOp::soEqual: from = lo, to = hi; break;
            case TDBFSearchOp::soGreater:
            // Both greater forms start at lo, so values just below v and equal to v are included;
            // the caller's check drops the ones that fail.
            case TDBFSearchOp::soGreaterEqual: from = lo; break;
            // Both less forms end at hi, so values equal to v and just above it are included as
            // well.
            default: to = hi; break;  // less, less-or-equal
        }
    } else {
        if (c.value.kind != TSqlCell::TKind::Text) return false;
        const std::string& v = c.value.s;
        const It lo = std::lower_bound(FItems.begin(), FItems.end(), v, [](const TItem& i, const std::string& x) { return i.text < x; });
        const It hi = std::upper_bound(FItems.begin(), FItems.end(), v, [](const std::string& x, const TItem& i) { return x < i.text; });
        switch (c.op) {
            case TDBFSearchOp::soEqual: from = lo, to = hi; break;
            // Texts compare exactly: greater starts past every text equal to v (hi), and less ends
            // before them (lo).
            case TDBFSearchOp::soGreater: from = hi; break;
            case TDBFSearchOp::soGreaterEqual: from = lo; break;
            case TDBFSearchOp::soLess: to = lo; break;
            default: to = hi; break;  // less-or-equal
        }
    }
    // Entries already in out are left as they are; only the part appended here is sorted and
    // deduplicated.
    const std::size_t start = out.size();
    for (It i = from; i != to; ++i) out.push_back(i->recNo);
    out.insert(out.end(), FUnreadable.begin(), FUnreadable.end());
    if (ordered) out.insert(out.end(), FNumericTexts.begin(), FNumericTexts.end());
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    // A numeric text that also falls inside the range was pushed twice, and unique removes the
    // second copy.
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(start), out.end()), out.end());
    return true;
}

}  // namespace dalvera
