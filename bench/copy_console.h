#pragma once

// The driver's copy workload as every program that does it shares it on every
// platform, DOS included: the fixed numbers and the console output (the
// driver's buffering, banner, dots and ticks line).

#include <unistd.h>

#include <cstdio>

#include <torvane/strings/bounded_string.h>
#include <torvane/strings/number_text.h>
#include <torvane/timer/tick_timer.h>

namespace bench {

constexpr int passes = 80;
constexpr int records_per_pass = 5000;
constexpr int record_size = 32;
constexpr int buffer_size = 4096;
constexpr const char* input_name = "ZEL.LIB";
constexpr const char* scratch_name = "TORVA.TST";

inline unsigned char record[record_size];
inline char console_buffer[512];

inline void console_begin() {
    if (isatty(STDOUT_FILENO) != 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
    }
    std::puts("Torvane activated!");
    torvane::timer_start(0);
}

inline void console_pass() {
    std::putc('.', stdout);
}

inline void console_end() {
    const torvane::BoundedString<40> line =
        torvane::long_to_text(torvane::timer_ticks(0)) + " ticks";
    std::puts(line.text);
}

}  // namespace bench
