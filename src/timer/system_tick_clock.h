#pragma once

#include <cstdint>
#include <ctime>

#include <torvane/timer/tick_timer.h>

namespace torvane {

/// The local time of day as ticks since midnight, 0 to 1,573,039.
int32_t system_tick_count();

/// The tick count at a local time: the whole seconds of `local` since midnight
/// plus `micros` (0 to 999,999), scaled to 1,573,040 ticks a day. Each
/// platform's clock reads the time its own way and ends here.
inline int32_t tick_count_at(const std::tm& local, int64_t micros) {
    const int64_t second = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // 1,573,040 / 86,400 = 98,315 / 5,400; the product stays below 2^53.
    const int64_t ticks = (second * 1000000 + micros) * 98315 / (5400 * int64_t{1000000});
    // A leap second would otherwise reach a whole day.
    return ticks < timer_ticks_per_day ? static_cast<int32_t>(ticks) : timer_ticks_per_day - 1;
}

}  // namespace torvane
