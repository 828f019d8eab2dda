#pragma once

/// @file
/// Eight timer slots that measure elapsed clock ticks (about 18.2 a second)
/// across one midnight.

#include <cstdint>

#include <torvane/common/export.h>

namespace torvane {

/// Ticks from one midnight to the next; the count starts again at 0.
inline constexpr int32_t timer_ticks_per_day = 1573040;
/// Ticks a second: timer_ticks_per_day / 86,400.
inline constexpr double timer_ticks_per_second = 18.206481481481482;

/// Records the current tick count in slot 0 to 7; other slot numbers are ignored.
TORVANE_API void timer_start(int16_t slot);
/// Ticks since the slot's start, across at most one midnight; 0 for a slot
/// number outside 0 to 7.
TORVANE_API int32_t timer_ticks(int16_t slot);
/// timer_ticks in seconds; 0.0 for a slot number outside 0 to 7.
TORVANE_API double timer_seconds(int16_t slot);
/// Ticks since local midnight, 0 to 1,573,039.
TORVANE_API int32_t read_tick_count();

/// A clock that gives ticks since midnight, 0 to 1,573,039.
using TickClock = int32_t (*)();
/// Replaces the clock behind read_tick_count; nullptr restores the system clock.
TORVANE_API void timer_set_clock(TickClock clock);

}  // namespace torvane
