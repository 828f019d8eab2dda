#pragma once

#include <cstdint>

namespace torvane {

inline constexpr int32_t timer_ticks_per_day = 1573040;
inline constexpr double timer_ticks_per_second = 18.206481481481482;

/// Records the current tick count in slot 0 to 7; other slot numbers are ignored.
void timer_start(int16_t slot);
/// Ticks since the slot's start, across at most one midnight; 0 for a slot
/// number outside 0 to 7.
int32_t timer_ticks(int16_t slot);
/// timer_ticks in seconds; 0.0 for a slot number outside 0 to 7.
double timer_seconds(int16_t slot);
/// Ticks since local midnight, 0 to 1,573,039.
int32_t read_tick_count();

using TickClock = int32_t (*)();
/// Replaces the clock behind read_tick_count; nullptr restores the system clock.
void timer_set_clock(TickClock clock);

}  // namespace torvane
