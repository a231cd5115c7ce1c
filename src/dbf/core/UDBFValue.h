// A value crossing the handler's interface: a kind plus the value.
//
// Dates and date-times read from a table are vkFloat day numbers (days since 1899-12-30, the
// fraction is the time of day); as text they are "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
// A value is present unless its kind is vkNone or it is an empty text or blob.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace dalvera {

enum class TDBFValueKind : std::uint8_t { vkNone, vkInteger, vkFloat, vkText, vkBlob };

struct TDBFValue {
    TDBFValueKind kind = TDBFValueKind::vkNone;
    std::int64_t i = 0;
    double f = 0;
    std::string s;  // text (UTF-8) or blob bytes

    static TDBFValue Null() { return {}; }
    static TDBFValue Integer(std::int64_t v) {
        TDBFValue r;
        r.kind = TDBFValueKind::vkInteger;
        r.i = v;
        return r;
    }
    static TDBFValue Float(double v) {
        TDBFValue r;
        r.kind = TDBFValueKind::vkFloat;
        r.f = v;
        return r;
    }
    static TDBFValue Text(std::string v) {
        TDBFValue r;
        r.kind = TDBFValueKind::vkText;
        r.s = std::move(v);
        return r;
    }
    static TDBFValue Blob(std::string v) {
        TDBFValue r;
        r.kind = TDBFValueKind::vkBlob;
        r.s = std::move(v);
        return r;
    }

    bool Present() const {
        switch (kind) {
            case TDBFValueKind::vkNone: return false;
            case TDBFValueKind::vkText:
            case TDBFValueKind::vkBlob: return !s.empty();
            default: return true;
        }
    }
    void Clear() {
        kind = TDBFValueKind::vkNone;
        s.clear();
    }
};

}  // namespace dalvera
