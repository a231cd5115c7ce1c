// How a session item ended. The run keeps the enumeration; ItemStatusText gives the word that
// every outputer shows and every caller compares against, so the words live in one place.
#pragma once

#include <cstdint>
#include <string_view>

namespace dalvera {

enum class TItemStatus : std::uint8_t {
    Success,  // every row reached the destination
    Partly,   // the item ran but was stopped or skipped rows with errors
    Failed,   // the item could not be configured or its conversion raised
};

constexpr std::string_view ItemStatusText(TItemStatus status) {
    switch (status) {
        case TItemStatus::Success: return "Success";
        case TItemStatus::Partly: return "Partly";
        case TItemStatus::Failed: return "Failed";
    }
    return "Failed";
}

}  // namespace dalvera
