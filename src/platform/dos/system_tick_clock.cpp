// The system clock behind the tick timer on DOS: the BIOS tick count
// (dos_bios_ticks). A count that runs past a day (DOSBox's never wraps) is
// kept to the day's range.

#include <cstdint>

#include <dos_call.h>
#include <torvane/timer/tick_timer.h>
#include "src/timer/system_tick_clock.h"

namespace torvane {

int32_t system_tick_count() {
    return static_cast<int32_t>(dos_bios_ticks() % static_cast<uint32_t>(timer_ticks_per_day));
}

}  // namespace torvane
