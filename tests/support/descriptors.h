#pragma once

#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace torvane::testing {

#ifdef _WIN32

/// A figure that moves when a descriptor leaks: the C runtime cannot list the
/// descriptors it holds, but hands out the lowest free number, as POSIX does.
inline int open_descriptors() {
    int fd = -1;
    if (_sopen_s(&fd, "NUL", _O_RDONLY, _SH_DENYNO, 0) != 0) {
        return -1;
    }
    _close(fd);
    return fd;
}

inline int close_descriptor(int fd) {
    return _close(fd);
}

inline int64_t descriptor_position(int fd) {
    return _lseeki64(fd, 0, SEEK_CUR);
}

#else

/// The descriptors this process holds open now, to show that none leaked.
inline int open_descriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
    return count;
}

inline int close_descriptor(int fd) {
    return ::close(fd);
}

inline int64_t descriptor_position(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

#endif

}  // namespace torvane::testing
