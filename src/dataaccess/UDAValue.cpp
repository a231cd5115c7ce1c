#include "dataaccess/UDAValue.h"

#include <charconv>

namespace dalvera {

std::string TDAValue::AsText() const {
    switch (FKind) {
        case TKind::Null: return {};
        case TKind::Int: return std::to_string(FInt);
        case TKind::Float: {
            char buffer[64];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, FFloat);
            return ec == std::errc() ? std::string(buffer, end) : std::string();
        }
        case TKind::Text:
        case TKind::Blob: return FText;
    }
    return {};
}

}  // namespace dalvera
