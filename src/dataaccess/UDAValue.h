// A value crossing the data-access layer: null, a whole number, a floating number, a text or a
// byte string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace dalvera {

class TDAValue {
public:
    TDAValue() = default;  // null
    static TDAValue Null() { return {}; }
    static TDAValue Int(std::int64_t v) { return TDAValue(TKind::Int, v, 0.0, {}); }
    static TDAValue Float(double v) { return TDAValue(TKind::Float, 0, v, {}); }
    static TDAValue Text(std::string v) { return TDAValue(TKind::Text, 0, 0.0, std::move(v)); }
    static TDAValue Blob(std::string v) { return TDAValue(TKind::Blob, 0, 0.0, std::move(v)); }

    // In-place forms of the factories: a text value keeps its storage from value to value.
    void SetNull() { Set(TKind::Null, 0, 0.0, {}); }
    void SetInt(std::int64_t v) { Set(TKind::Int, v, 0.0, {}); }
    void SetText(std::string_view v) { Set(TKind::Text, 0, 0.0, v); }

    enum class TKind { Null, Int, Float, Text, Blob };
    TKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == TKind::Null; }
    std::int64_t AsInt() const { return FInt; }
    double AsFloat() const { return FFloat; }
    // Text and blob values as they are; numbers in their shortest exact decimal form; "" for null.
    std::string AsText() const;
    const std::string& Bytes() const { return FText; }

    bool operator==(const TDAValue& o) const {
        return FKind == o.FKind && FInt == o.FInt && FFloat == o.FFloat && FText == o.FText;
    }

private:
    void Set(TKind kind, std::int64_t i, double f, std::string_view t) {
        FKind = kind;
        FInt = i;
        FFloat = f;
        FText.assign(t.data(), t.size());
    }
    TDAValue(TKind kind, std::int64_t i, double f, std::string t) : FKind(kind), FInt(i), FFloat(f), FText(std::move(t)) {}
    TKind FKind = TKind::Null;
    std::int64_t FInt = 0;
    double FFloat = 0.0;
    std::string FText;
};

}  // namespace dalvera
