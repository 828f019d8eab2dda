// The system clock behind the tick timer: local time of day, scaled to ticks.
// The C runtime turns the time into local time, honouring TZ as it does.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <ctime>

#include "src/timer/system_tick_clock.h"

namespace torvane {

int32_t system_tick_count() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    // 100-nanosecond units since 1601, which lies 11,644,473,600 s before 1970.
    const int64_t units =
        static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
    const __time64_t seconds = units / 10000000 - 11644473600LL;
    tm local{};
    _localtime64_s(&local, &seconds);
    return tick_count_at(local, units % 10000000 / 10);
}

}  // namespace torvane
