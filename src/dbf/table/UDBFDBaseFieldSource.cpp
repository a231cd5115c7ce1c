/*
 * Presents the table's current record to key expressions. Names resolve to field numbers, with
 * system fields hidden. Types come from the field's codec, and values come from the record. A
 * value set with SetPending overrides the stored one until ClearPending is called.
 */
#include "dbf/table/UDBFDBaseFieldSource.h"

#include "dbf/core/UDBFFieldCodec.h"
#include "dbf/table/UDBFDBase.h"

namespace dalvera {

int TDBFDBaseFieldSource::FieldIndex(std::string_view name) const {
    const int no = FTable.GetFieldNo(std::string(name));
    // A system field is reported as -1, just as an unknown name is.
    return no >= 0 && FTable.IsSystemField(no) ? -1 : no;
}

TDBFResultType TDBFDBaseFieldSource::FieldResultType(int fieldNo) const {
    using R = TDBFResultType;
    switch (ResolveFieldCodec(FTable.GetFieldType(fieldNo), FTable.Format())) {
        case TDBFCodecKind::ckChar:
        case TDBFCodecKind::ckVarchar:
        case TDBFCodecKind::ckMemo: return R::rtString;
        case TDBFCodecKind::ckNumeric: return FTable.GetFieldNumDecimal(fieldNo) == 0 ? R::rtInteger : R::rtFloat;
        case TDBFCodecKind::ckDB7Integer:
        case TDBFCodecKind::ckDB7AutoInc:
        case TDBFCodecKind::ckVfpInteger: return R::rtInteger;
        case TDBFCodecKind::ckDB7Double:
        case TDBFCodecKind::ckVfpDouble:
        case TDBFCodecKind::ckVfpCurrency: return R::rtFloat;
        case TDBFCodecKind::ckDate:
        case TDBFCodecKind::ckDB7Timestamp:
        case TDBFCodecKind::ckVfpDateTime: return R::rtDate;
        case TDBFCodecKind::ckLogical: return R::rtBoolean;
        default: return R::rtNone;
    }
}

TDBFValue TDBFDBaseFieldSource::FieldValue(int fieldNo) const {
    // A pending value is returned as given, with no padding.
    if (const auto it = FPending.find(fieldNo); it != FPending.end()) return it->second;
    TDBFValue v = FTable.GetFieldValue(fieldNo);
    // Character fields read without their trailing blanks; in a key they take their full width,
    // as other xBase programs compute the same key.
    if (v.kind == TDBFValueKind::vkText &&
        ResolveFieldCodec(FTable.GetFieldType(fieldNo), FTable.Format()) == TDBFCodecKind::ckChar) {
        std::size_t chars = 0;
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx); "é" is two bytes but
        // counts once.
        for (const char c : v.s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        const std::size_t width = FTable.GetFieldLength(fieldNo);
        // Pads to the field width in characters: "abc" in a width-5 field becomes "abc  ".
        if (chars < width) v.s.append(width - chars, ' ');
    }
    return v;
}

}  // namespace dalvera
