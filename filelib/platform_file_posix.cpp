// POSIX file services behind the platform table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "filelib/platform_file.h"

namespace torvane {
namespace {

// Handles are 16-bit signed in the block; a descriptor beyond that range
// cannot be stored, so it is given back and the open fails.
int16_t keep_handle(int fd) {
    if (fd < 0) {
        return -1;
    }
    if (fd > INT16_MAX) {
        ::close(fd);
        return -1;
    }
    return static_cast<int16_t>(fd);
}

// An open that waits (a FIFO until its other end opens) can be cut short by a
// signal; that is no failure of the file.
int open_retrying(const char* path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

int16_t posix_open(const char* path, uint8_t access) {
    static constexpr int kFlags[4] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR};
    return keep_handle(open_retrying(path, kFlags[access & 3] | O_CLOEXEC, 0));
}

int16_t posix_create(const char* path, bool exclusive) {
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = open_retrying(path, flags, 0666);
    if (fd < 0 && exclusive && errno == EEXIST) {
        return platform_exists;
    }
    return keep_handle(fd);
}

int32_t posix_read(int16_t handle, void* buffer, int32_t n) {
    for (;;) {
        const ssize_t got = ::read(handle, buffer, static_cast<size_t>(n));
        if (got >= 0) {
            return static_cast<int32_t>(got);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// A full medium shows as a short count, so the caller tells it from a failure;
// a write limit (EFBIG, with SIGXFSZ ignored) is a full medium too.
int32_t posix_write(int16_t handle, const void* buffer, int32_t n) {
    const char* bytes = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(handle, bytes + done, static_cast<size_t>(n - done));
        if (put > 0) {
            done += static_cast<int32_t>(put);
            continue;
        }
        if (put == 0) {
            break;  // no progress: the medium takes no more
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            break;
        }
        return -1;
    }
    return done;
}

// One lseek for a move from the start or the current position: the position
// to go back to when the result does not fit follows from the result. From the
// end it does not, so that move asks for the position first.
int16_t posix_seek(int16_t handle, int32_t offset, uint8_t whence, int32_t* position) {
    static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence > 2) {
        return -1;  // Linux gives 3 and 4 other meanings
    }
    off_t before = 0;
    if (whence == 2) {
        before = ::lseek(handle, 0, SEEK_CUR);
        if (before < 0) {
            return -1;
        }
    }
    const off_t after = ::lseek(handle, offset, kWhence[whence]);
    if (after < 0) {
        return -1;
    }
    if (after > INT32_MAX) {
        // Only relative and end moves get here: from the start the result is the offset.
        const off_t back = whence == 1 ? after - offset : before;
        if (back != after) {
            ::lseek(handle, back, SEEK_SET);
        }
        return -1;
    }
    *position = static_cast<int32_t>(after);
    return 0;
}

// Linux releases the descriptor whatever close reports, EBADF aside; retrying
// after EINTR could close a descriptor that another file has since been given.
int16_t posix_close(int16_t handle) {
    if (::close(handle) == 0 || errno == EINTR) {
        return 0;
    }
    return errno == EBADF ? -1 : platform_close_released;
}

bool posix_exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

void posix_remove(const char* path) {
    ::unlink(path);
}

}  // namespace

constexpr PlatformFileCalls platform_file_posix = {
    posix_open, posix_create, posix_read,   posix_write,
    posix_seek, posix_close,  posix_exists, posix_remove,
};

PlatformFileCalls platform_file = platform_file_posix;

}  // namespace torvane
