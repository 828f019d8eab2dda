// The system clock behind the tick timer: local time of day, scaled to ticks.

#include <ctime>

#include <torvane/timer/system_tick_clock.h>
#include <torvane/timer/tick_timer.h>

namespace torvane {

int32_t system_tick_count() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const int64_t second = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int64_t micros = second * 1000000 + now.tv_nsec / 1000;
    // 1,573,040 / 86,400 = 98,315 / 5,400; the product stays below 2^53.
    const int64_t ticks = micros * 98315 / (5400 * int64_t{1000000});
    // A leap second would otherwise reach a whole day.
    return ticks < timer_ticks_per_day ? static_cast<int32_t>(ticks) : timer_ticks_per_day - 1;
}

}  // namespace torvane
