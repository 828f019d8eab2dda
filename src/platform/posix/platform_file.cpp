// POSIX file services behind the platform table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/filelib/platform_file.h"
#include "src/filelib/platform_rules.h"

namespace torvane {
namespace {

static_assert(sizeof(off_t) >= sizeof(int64_t), "file positions need a 64-bit off_t");

int16_t keep_handle(int fd) {
    return platform_rules::keep_handle(fd, [](int extra) { ::close(extra); });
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

// Never exclusive: O_EXCL refuses a dangling symbolic link instead of making
// its target, as every other create through such a name does.
int16_t posix_create(const char* path, bool truncate) {
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    return keep_handle(open_retrying(path, flags, 0666));
}

// A read cut short by a signal before any byte came is made again.
template <typename ReadOnce>
int32_t read_retrying(ReadOnce read_once) {
    for (;;) {
        const ssize_t got = read_once();
        if (got >= 0) {
            return static_cast<int32_t>(got);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int32_t posix_read(int16_t handle, void* buffer, int32_t n) {
    return read_retrying([=] { return ::read(handle, buffer, static_cast<size_t>(n)); });
}

// A write limit (EFBIG, with SIGXFSZ ignored) is a full medium too.
int32_t posix_write(int16_t handle, const void* buffer, int32_t n) {
    return platform_rules::write_whole(buffer, n, [handle](const char* bytes, int32_t count) {
        return static_cast<int32_t>(::write(handle, bytes, static_cast<size_t>(count)));
    });
}

int16_t posix_seek(int16_t handle, int64_t offset, uint8_t whence, int64_t* position) {
    static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (platform_rules::whence_refused(whence)) {
        return -1;  // Linux gives 3 and 4 other meanings
    }
    const off_t after = ::lseek(handle, static_cast<off_t>(offset), kWhence[whence]);
    if (after < 0) {
        return -1;
    }
    *position = after;
    return 0;
}

// The end of the transfer must be a position too (Linux refuses it otherwise).
bool transfer_refused(int64_t position, int32_t n) {
    return platform_rules::position_refused(position, INT64_MAX - n);
}

int32_t posix_pread(int16_t handle, void* buffer, int32_t n, int64_t position) {
    if (transfer_refused(position, n)) {
        return platform_position_refused;
    }
    return read_retrying([=] { return ::pread(handle, buffer, static_cast<size_t>(n), position); });
}

int32_t posix_pwrite(int16_t handle, const void* buffer, int32_t n, int64_t position) {
    if (transfer_refused(position, n)) {
        return platform_position_refused;
    }
    const char* start = static_cast<const char*>(buffer);
    return platform_rules::write_whole(buffer, n, [=](const char* bytes, int32_t count) {
        return static_cast<int32_t>(
            ::pwrite(handle, bytes, static_cast<size_t>(count), position + (bytes - start)));
    });
}

// Linux releases the descriptor whatever close reports; retrying after EINTR
// could close a descriptor that another file has since been given.
int16_t posix_close(int16_t handle) {
    return ::close(handle) == 0 || errno == EINTR ? 0 : -1;
}

bool posix_exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

void posix_remove(const char* path) {
    ::unlink(path);
}

// The folder's descriptor may lie beyond the 16-bit handle.
int fsync_retrying(int fd) {
    int result = 0;
    while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    return result;
}

int16_t posix_sync(int16_t handle) {
    return fsync_retrying(handle) == 0 ? 0 : -1;
}

bool posix_is_directory(int16_t handle) {
    struct stat status {};
    return ::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode);
}

// O_EXCL makes the file or fails, and never follows a symbolic link.
int16_t posix_create_new(const char* path, uint16_t mode) {
    return keep_handle(open_retrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
}

PlatformKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return PlatformKind::regular;
    }
    return S_ISDIR(mode) ? PlatformKind::directory : PlatformKind::other;
}

// A name that stat cannot follow but lstat finds is a dangling link.
int16_t posix_status(const char* path, PlatformFileStatus* status) {
    struct stat found {};
    if (::stat(path, &found) != 0) {
        if (errno != ENOENT || ::lstat(path, &found) == 0) {
            errno = ENOENT;
            return -1;
        }
        *status = PlatformFileStatus{PlatformKind::missing, 0, 0, 0};
        return 0;
    }
    *status = PlatformFileStatus{kind_of(found.st_mode), found.st_mode & 07777U, found.st_uid,
                                 found.st_gid};
    return 0;
}

int16_t posix_set_mode(int16_t handle, uint32_t mode) {
    return ::fchmod(handle, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

int16_t posix_set_owner(int16_t handle, uint32_t owner, uint32_t group) {
    return ::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : -1;
}

int16_t posix_rename(const char* from, const char* to) {
    return ::rename(from, to) == 0 ? 0 : -1;
}

// Some file systems cannot sync a folder and say so with EINVAL: nothing more
// can be done there, and the rename stands.
int16_t posix_sync_directory(const char* path) {
    const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int16_t synced = fsync_retrying(fd) == 0 || errno == EINVAL ? 0 : -1;
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return synced;
}

int32_t posix_resolve(const char* path, char* out, int32_t size) {
    char* const found = ::realpath(path, nullptr);
    if (found == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(found);
    const bool fits = length < static_cast<size_t>(size);
    if (fits) {
        std::memcpy(out, found, length + 1);
    }
    std::free(found);
    if (!fits) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return static_cast<int32_t>(length);
}

}  // namespace

constexpr PlatformFileCalls platform_file_posix = {
    posix_open,   posix_create, posix_read,   posix_write,  posix_seek, posix_pread,
    posix_pwrite, posix_close,  posix_exists, posix_remove, posix_sync, posix_is_directory,
};

constexpr PlatformReplaceCalls platform_replace_posix = {
    posix_create_new, posix_status,         posix_set_mode, posix_set_owner,
    posix_rename,     posix_sync_directory, posix_resolve,
};

PlatformFileCalls platform_file = platform_file_posix;
PlatformReplaceCalls platform_replace = platform_replace_posix;

}  // namespace torvane
