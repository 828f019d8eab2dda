#pragma once

// What every program that does the driver's copy workload shares: the
// workload itself (driver/workload.h: the fixed numbers, the files, the console
// output) and the file steps around the copy made with the same system calls
// as the library's (existence test, create, delete).
//
// Built with TORVANE_BENCH_CHECK, a program compares the scratch file with the
// input's first 160,000 bytes before each delete and fails unless all 80 passes
// left that copy behind.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/workload.h"

namespace bench {

using torvane::workload::console_begin;
using torvane::workload::console_end;
using torvane::workload::console_pass;
using torvane::workload::input_name;
using torvane::workload::passes;
using torvane::workload::record_size;
using torvane::workload::records_per_pass;
using torvane::workload::scratch_name;

constexpr int buffer_size = 4096;

inline unsigned char record[record_size];

inline bool file_exists(const char* name) {
    return ::access(name, F_OK) == 0;
}

// As the file object's constructor: a missing file is made empty first.
inline void create_if_missing(const char* name) {
    if (!file_exists(name)) {
        const int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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
