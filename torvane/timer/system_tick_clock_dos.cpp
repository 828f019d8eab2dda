// The system clock behind the tick timer on DOS: the BIOS tick count at
// 0040:006Ch, read with interrupts off so that the timer interrupt cannot
// change it halfway. INT 1Ah function 00h would clear the BIOS's midnight
// flag, which DOS needs to advance its date. A count that runs past a day
// (DOSBox's never wraps) is kept to the day's range.

#include <cstdint>

#include <torvane/timer/system_tick_clock.h>
#include <torvane/timer/tick_timer.h>

namespace torvane {

int32_t system_tick_count() {
    uint32_t count = 0;
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "movw $0x40, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "movl %%fs:0x6c, %%eax\n\t"
        "popfl"
        : "=a"(count)
        :
        : "memory");
    return static_cast<int32_t>(count % static_cast<uint32_t>(timer_ticks_per_day));
}

}  // namespace torvane
