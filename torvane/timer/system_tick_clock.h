#pragma once

#include <cstdint>

namespace torvane {

/// The local time of day as ticks since midnight, 0 to 1,573,039.
int32_t system_tick_count();

}  // namespace torvane
