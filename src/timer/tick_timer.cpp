#include <torvane/timer/tick_timer.h>

#include <cstdint>

#include "src/timer/system_tick_clock.h"

namespace torvane {
namespace {

int32_t timer_slots[8];
TickClock tick_clock = system_tick_count;

bool valid_slot(int16_t slot) {
    return slot >= 0 && slot < 8;
}

}  // namespace

int32_t read_tick_count() {
    return tick_clock();
}

void timer_set_clock(TickClock clock) {
    tick_clock = clock == nullptr ? system_tick_count : clock;
}

void timer_start(int16_t slot) {
    if (valid_slot(slot)) {
        timer_slots[slot] = read_tick_count();
    }
}

int32_t timer_ticks(int16_t slot) {
    if (!valid_slot(slot)) {
        return 0;
    }
    const int32_t reading = read_tick_count();
    const int32_t start = timer_slots[slot];
    // Past midnight: one day's ticks plus one. Wrapping arithmetic keeps a
    // clock that gives values outside the day from overflowing.
    const uint32_t elapsed = static_cast<uint32_t>(reading) - static_cast<uint32_t>(start);
    return static_cast<int32_t>(reading < start ? elapsed + timer_ticks_per_day + 1 : elapsed);
}

// timer_ticks gives 0 for a slot outside the table, so 0.0 follows.
double timer_seconds(int16_t slot) {
    return static_cast<double>(timer_ticks(slot)) / timer_ticks_per_second;
}

}  // namespace torvane
