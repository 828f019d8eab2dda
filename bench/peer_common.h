#pragma once

// What every program that does the driver's copy workload shares: the fixed
// numbers, the console output (the driver's buffering, banner, dots and ticks
// line) and the file steps around the copy made with the same system calls as
// the library's (existence test, exclusive create, delete).
//
// Built with TORVANE_BENCH_CHECK, a program compares the scratch file with the
// input's first 160,000 bytes before each delete and fails unless all 80 passes
// left that copy behind.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

inline bool file_exists(const char* name) {
    return ::access(name, F_OK) == 0;
}

// As the file object's constructor: a missing file is made empty first.
inline void create_if_missing(const char* name) {
    if (!file_exists(name)) {
        const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

inline int checked_passes = 0;

// Reads up to n bytes of the file named; the count read.
inline long read_prefix(const char* name, unsigned char* into, long n) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    long got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, into + got, static_cast<size_t>(n - got));
        if (r <= 0) {
            break;
        }
        got += r;
    }
    ::close(fd);
    return got;
}

// The scratch file must be an exact copy of the input's first 160,000 bytes.
inline void check_scratch() {
    constexpr long copied = static_cast<long>(records_per_pass) * record_size;
    static unsigned char expected[copied + 1];
    static unsigned char actual[copied + 1];
    const long want = read_prefix(input_name, expected, copied);
    const long have = read_prefix(scratch_name, actual, copied + 1);
    if (want != copied || have != copied || std::memcmp(expected, actual, copied) != 0) {
        std::fprintf(stderr, "after pass %d: scratch file of %ld bytes, input of %ld: no copy\n",
                     checked_passes + 1, have, want);
        std::exit(1);
    }
    ++checked_passes;
}

inline int check_result() {
    if (checked_passes != passes) {
        std::fprintf(stderr, "%d of %d passes checked\n", checked_passes, passes);
        return 1;
    }
    return 0;
}

inline void delete_scratch() {
    if (file_exists(scratch_name)) {
#ifdef TORVANE_BENCH_CHECK
        check_scratch();
#endif
        ::unlink(scratch_name);
    }
}

inline int finish() {
#ifdef TORVANE_BENCH_CHECK
    return check_result();
#else
    return 0;
#endif
}

}  // namespace bench
