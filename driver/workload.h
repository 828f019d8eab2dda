#pragma once

// The copy workload, written once: its numbers, its files and its console
// output. The driver runs it; the programs in bench/ run the same workload
// through other ways of buffering with these.

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>

#include <torvane/strings/bounded_string.h>
#include <torvane/strings/number_text.h>
#include <torvane/timer/tick_timer.h>

namespace torvane::workload {

inline constexpr int passes = 80;
inline constexpr int records_per_pass = 5000;
inline constexpr int32_t record_size = 32;
inline constexpr const char* input_name = "ZEL.LIB";
inline constexpr const char* scratch_name = "TORVA.TST";

// A terminal sees each dot as its pass begins; a file or pipe gets one write.
// Standard output stays in text mode: a line break is the platform's line end.
inline char console_buffer[512];

inline bool console_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

/// Sets the console's buffering, prints the banner and starts timer slot 0.
inline void console_begin() {
    if (console_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
    }
    std::puts("Torvane activated!");
    timer_start(0);
}

/// The dot of a pass, as it begins.
inline void console_pass() {
    std::putc('.', stdout);
}

/// The ticks since console_begin, as the last line.
inline void console_end() {
    const BoundedString<40> line = long_to_text(timer_ticks(0)) + " ticks";
    std::puts(line.text);
}

}  // namespace torvane::workload
