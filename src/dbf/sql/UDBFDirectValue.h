// The value of a parameter as the statements the table-file handler runs without SQLite
// (UDBFDirectInsert, UDBFDirectUpdate) store it in a field.
#pragma once

#include "dataaccess/UDAValue.h"
#include "dbf/core/UDBFValue.h"

namespace dalvera {

// Sets out to v in place: the text buffer of out is reused from row to row.
inline void AssignDirectValue(TDBFValue& out, const TDAValue& v) {
    out.Clear();
    switch (v.Kind()) {
        case TDAValue::TKind::Int:
            out.kind = TDBFValueKind::vkInteger;
            out.i = v.AsInt();
            break;
        case TDAValue::TKind::Float:
            out.kind = TDBFValueKind::vkFloat;
            out.f = v.AsFloat();
            break;
        case TDAValue::TKind::Text:
            out.kind = TDBFValueKind::vkText;
            out.s.assign(v.Bytes());
            break;
        case TDAValue::TKind::Blob:
            out.kind = TDBFValueKind::vkBlob;
            out.s.assign(v.Bytes());
            break;
        case TDAValue::TKind::Null: break;
    }
}

}  // namespace dalvera
