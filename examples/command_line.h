#pragma once

// What the examples need of their command line and console: numbers read
// strictly, a file's type checked before it is opened, and a report that
// counts as part of the result.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace examples {

/// A whole decimal number from `min` to `max`: digits only, nothing before or
/// after them (no sign, blank or exponent). False leaves `value` as it was.
inline bool read_number(const char* text, unsigned long min, unsigned long max,
                        unsigned long* value) {
    const char* const end = text + std::strlen(text);
    unsigned long number = 0;
    const std::from_chars_result result = std::from_chars(text, end, number);
    if (result.ec != std::errc() || result.ptr != end || number < min || number > max) {
        return false;
    }
    *value = number;
    return true;
}

/// One line on standard error: the program, the file, what failed and, when
/// `error` is not 0, the system's reason (an errno value).
inline void say_failed(const char* program, const char* file, const char* what, int error = 0) {
    if (error != 0) {
        std::fprintf(stderr, "%s: %s: %s: %s\n", program, file, what, std::strerror(error));
    } else {
        std::fprintf(stderr, "%s: %s: %s\n", program, file, what);
    }
}

/// True, after a message "<verb>: a FIFO" or "<verb>: not a regular file",
/// when `name` exists and is not a regular file: a FIFO would wait at the
/// open, and a device such as /dev/zero might never end. A missing file is
/// left for the open to refuse.
inline bool not_a_regular_file(const char* program, const char* name, const char* verb) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    const bool fifo = std::filesystem::is_fifo(status);
    if (!fifo && (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status))) {
        return false;
    }
    const std::string what = std::string(verb) + (fifo ? ": a FIFO" : ": not a regular file");
    say_failed(program, name, what.c_str());
    return true;
}

/// Writes out what the report's stream (standard output unless said) still
/// holds. A report that cannot be written (a full medium, a closed pipe with
/// SIGPIPE ignored) is a failure of the program, said on standard error.
inline bool report_written(const char* program, std::FILE* stream = stdout) {
    const char* const name = stream == stdout ? "standard output" : "standard error";
    if (std::fflush(stream) != 0) {
        say_failed(program, name, "write failed", errno);
        return false;
    }
    if (std::ferror(stream) != 0) {  // an earlier write failed; its reason is gone
        say_failed(program, name, "write failed");
        return false;
    }
    return true;
}

}  // namespace examples
