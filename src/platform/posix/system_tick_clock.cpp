// The system clock behind the tick timer: local time of day, scaled to ticks.

#include <ctime>

#include <torvane/timer/tick_timer.h>
#include "src/timer/system_tick_clock.h"

namespace torvane {

int32_t system_tick_count() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return tick_count_at(local, now.tv_nsec / 1000);
}

}  // namespace torvane
