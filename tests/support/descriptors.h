#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

/// Opens an existing file with `flags`, in binary and not inherited; the
/// descriptor or -1.
inline int open_for(const char* path, int flags) {
    int fd = -1;
    return _sopen_s(&fd, path, flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) == 0 ? fd : -1;
}

inline int open_descriptor(const char* path) {
    return open_for(path, _O_RDWR);
}

// Windows has no positioned read or write: the descriptor's position moves.
inline int64_t read_at(int fd, void* bytes, std::size_t n, int64_t at) {
    return _lseeki64(fd, at, SEEK_SET) < 0 ? -1 : _read(fd, bytes, static_cast<unsigned>(n));
}

inline int64_t write_at(int fd, const void* bytes, std::size_t n, int64_t at) {
    return _lseeki64(fd, at, SEEK_SET) < 0 ? -1 : _write(fd, bytes, static_cast<unsigned>(n));
}

inline int64_t descriptor_length(int fd) {
    return _filelengthi64(fd);
}

inline int open_reading(const char* path) {
    return open_for(path, _O_RDONLY);
}

inline int open_appending(const char* path) {
    return open_for(path, _O_WRONLY | _O_APPEND);
}

inline bool open_pipe(int fds[2]) {
    return _pipe(fds, 4096, _O_BINARY) == 0;
}

inline int put_descriptor(int fd, int stream) {
    return _dup2(fd, stream) == 0 ? stream : -1;
}

inline int64_t write_descriptor(int fd, const void* bytes, std::size_t n) {
    return _write(fd, bytes, static_cast<unsigned>(n));
}

inline int64_t read_descriptor(int fd, void* bytes, std::size_t n) {
    return _read(fd, bytes, static_cast<unsigned>(n));
}

inline bool descriptor_is_open(int fd) {
    return _get_osfhandle(fd) != -1;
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

/// Opens an existing file for reading and writing; the descriptor or -1.
inline int open_descriptor(const char* path) {
    return ::open(path, O_RDWR | O_CLOEXEC);
}

/// Reads or writes up to n bytes at `at`, behind the library's back; the
/// count or -1.
inline int64_t read_at(int fd, void* bytes, std::size_t n, int64_t at) {
    return ::pread(fd, bytes, n, at);
}

inline int64_t write_at(int fd, const void* bytes, std::size_t n, int64_t at) {
    return ::pwrite(fd, bytes, n, at);
}

/// The file's length, or -1.
inline int64_t descriptor_length(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

/// Opens an existing file to read, or to append; the descriptor or -1.
inline int open_reading(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

inline int open_appending(const char* path) {
    return ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
}

/// A pipe of binary bytes: fds[0] reads what fds[1] writes.
inline bool open_pipe(int fds[2]) {
    return ::pipe(fds) == 0;
}

/// Puts `fd` in place of descriptor `stream` (dup2); `stream`, or -1.
inline int put_descriptor(int fd, int stream) {
    return ::dup2(fd, stream);
}

inline int64_t write_descriptor(int fd, const void* bytes, std::size_t n) {
    return ::write(fd, bytes, n);
}

inline int64_t read_descriptor(int fd, void* bytes, std::size_t n) {
    return ::read(fd, bytes, n);
}

inline bool descriptor_is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

#endif

}  // namespace torvane::testing
