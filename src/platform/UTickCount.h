// A millisecond tick counter for measuring elapsed times (monotonic: never goes back when the
// wall clock is changed).
#pragma once

#include <cstdint>

namespace dalvera {

std::uint64_t GetTickCount();

}  // namespace dalvera
