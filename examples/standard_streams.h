#pragma once

// What the examples that change a user's file do with the standard
// descriptors, so that nothing of theirs lands in it: a closed one is taken by
// the null device before any file is opened, and the report leaves standard
// output when that writes to the file the program changes.

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "command_line.h"

namespace examples {

/// Opens the null device on each closed standard descriptor, so that no file
/// the program opens later is given 0, 1 or 2, where a message or the report
/// would be written into it. Each is opened the other way round (standard
/// input for writing, the two outputs for reading), so that a read or write on
/// it still fails as on a closed one. Call first.
inline void fill_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
#ifdef _WIN32
        if (_get_osfhandle(fd) == -1) {
            (void)_open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);  // the lowest free number: fd
        }
#else
        if (::fcntl(fd, F_GETFD) == -1) {
            (void)::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);  // the lowest free number: fd
        }
#endif
    }
}

/// Where the report goes: standard output, unless `file` is a regular file
/// that standard output writes to as well (`> file`, `>> file`), where the
/// report would land in it; then standard error. Null when standard error is
/// that file too, after saying so as "<verb>: standard output and standard
/// error write to it". Windows gives no file identity to compare: the report
/// stays on standard output there.
inline std::FILE* report_stream(const char* program, const char* file, const char* verb) {
#ifndef _WIN32
    struct stat target {};
    if (::stat(file, &target) != 0 || !S_ISREG(target.st_mode)) {
        return stdout;
    }
    const auto writes_to_target = [&target](int stream) {
        struct stat status {};
        return ::fstat(stream, &status) == 0 && status.st_dev == target.st_dev &&
               status.st_ino == target.st_ino;
    };
    if (writes_to_target(STDOUT_FILENO)) {
        if (!writes_to_target(STDERR_FILENO)) {
            return stderr;
        }
        const std::string what =
            std::string(verb) + ": standard output and standard error write to it";
        say_failed(program, file, what.c_str());
        return nullptr;
    }
#else
    (void)program;
    (void)file;
    (void)verb;
#endif
    return stdout;
}

}  // namespace examples
