// Windows file services behind the platform table, over the C runtime's
// descriptors: binary mode, not inherited by child processes, shared with
// every other opener.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they rely on.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/common/heap.h"
#include "src/filelib/platform_file.h"
#include "src/filelib/platform_rules.h"

namespace torvane {
namespace {

// A UTF-8 path as the UTF-16 that Windows takes, for the length of one call.
// Null when there is none: errno EILSEQ for bytes that are not UTF-8.
class WidePath {
public:
    explicit WidePath(const char* path) {
        const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
        if (n <= 0) {
            errno = GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? EILSEQ : EINVAL;
            return;
        }
        text_ = static_cast<wchar_t*>(heap_allocate(sizeof(wchar_t) * static_cast<size_t>(n)));
        if (text_ == nullptr) {
            errno = ENOMEM;
            return;
        }
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, text_, n);
    }
    ~WidePath() { heap_release(text_); }
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;

    const wchar_t* get() const { return text_; }

private:
    wchar_t* text_ = nullptr;
};

int16_t keep_handle(int fd) {
    return platform_rules::keep_handle(fd, [](int extra) { _close(extra); });
}

int open_path(const char* path, int flags) {
    const WidePath name(path);
    if (name.get() == nullptr) {
        return -1;
    }
    int fd = -1;
    const errno_t failed = _wsopen_s(&fd, name.get(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                                     _S_IREAD | _S_IWRITE);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return fd;
}

// The C runtime may end the program on a descriptor that it never handed out
// (its invalid-parameter handler); -1, a block without a file, stops here.
bool not_a_handle(int16_t handle) {
    if (handle < 0) {
        errno = EBADF;
        return true;
    }
    return false;
}

int16_t windows_open(const char* path, uint8_t access) {
    static constexpr int kFlags[4] = {_O_RDONLY, _O_WRONLY, _O_RDWR, _O_RDWR};
    return keep_handle(open_path(path, kFlags[access & 3]));
}

// Never exclusive, as on Linux: the file object's create of a missing file
// keeps whatever appeared in the meantime instead of failing on it.
int16_t windows_create(const char* path, bool truncate) {
    return keep_handle(open_path(path, _O_RDWR | _O_CREAT | (truncate ? _O_TRUNC : 0)));
}

int32_t windows_read(int16_t handle, void* buffer, int32_t n) {
    if (not_a_handle(handle)) {
        return -1;
    }
    return _read(handle, buffer, static_cast<unsigned>(n));
}

// The C runtime reports a full medium as ENOSPC once no byte fits.
int32_t windows_write(int16_t handle, const void* buffer, int32_t n) {
    if (not_a_handle(handle)) {
        return -1;
    }
    return platform_rules::write_whole(buffer, n, [handle](const char* bytes, int32_t count) {
        return static_cast<int32_t>(_write(handle, bytes, static_cast<unsigned>(count)));
    });
}

int16_t windows_seek(int16_t handle, int64_t offset, uint8_t whence, int64_t* position) {
    static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (not_a_handle(handle)) {
        return -1;
    }
    if (platform_rules::whence_refused(whence)) {
        return -1;
    }
    const int64_t after = _lseeki64(handle, offset, kWhence[whence]);
    if (after < 0) {
        // The C runtime gives EINVAL on a pipe or console; POSIX systems give
        // ESPIPE, as for a FIFO: a file that cannot be positioned.
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime hands the handle out as a number
        auto* const os_handle = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
        if (os_handle != INVALID_HANDLE_VALUE && GetFileType(os_handle) != FILE_TYPE_DISK) {
            errno = ESPIPE;
        }
        return -1;
    }
    *position = after;
    return 0;
}

// The reason for a failed transfer, as the C runtime gives it for its own.
int windows_reason(DWORD code) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_HANDLE:
        case ERROR_ACCESS_DENIED:  // as _read and _write give it: not open for that transfer
            return EBADF;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

OVERLAPPED overlapped_at(int64_t position) {
    OVERLAPPED at{};
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): where the system reads the offset
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    return at;
}

// The C runtime has no positional call. ReadFile and WriteFile take an offset
// on the descriptor's system handle, but on a handle made for synchronous use
// they leave the file pointer after the bytes moved: it is asked for first and
// put back after, three calls in all.
template <typename Transfer>
int32_t at_position(int16_t handle, int64_t position, int32_t n, Transfer transfer) {
    if (not_a_handle(handle)) {
        return -1;
    }
    if (platform_rules::position_refused(position, INT64_MAX - n)) {
        return platform_position_refused;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime hands the handle out as a number
    auto* const file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    LARGE_INTEGER saved{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &saved, FILE_CURRENT)) {
        errno = windows_reason(GetLastError());
        return -1;
    }
    const int32_t moved = transfer(file);
    const int reason = errno;
    if (!SetFilePointerEx(file, saved, nullptr, FILE_BEGIN)) {
        errno = windows_reason(GetLastError());
        return -1;
    }
    errno = reason;
    return moved;
}

int32_t windows_pread(int16_t handle, void* buffer, int32_t n, int64_t position) {
    return at_position(handle, position, n, [=](HANDLE file) {
        DWORD got = 0;
        OVERLAPPED at = overlapped_at(position);
        if (ReadFile(file, buffer, static_cast<DWORD>(n), &got, &at) != 0) {
            return static_cast<int32_t>(got);
        }
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) {
            return int32_t{0};  // at or past the end
        }
        errno = windows_reason(code);
        return int32_t{-1};
    });
}

int32_t windows_pwrite(int16_t handle, const void* buffer, int32_t n, int64_t position) {
    return at_position(handle, position, n, [=](HANDLE file) {
        const char* start = static_cast<const char*>(buffer);
        return platform_rules::write_whole(buffer, n, [=](const char* bytes, int32_t count) {
            DWORD put = 0;
            OVERLAPPED at = overlapped_at(position + (bytes - start));
            if (WriteFile(file, bytes, static_cast<DWORD>(count), &put, &at) != 0) {
                return static_cast<int32_t>(put);
            }
            errno = windows_reason(GetLastError());
            return int32_t{-1};
        });
    });
}

// The C runtime releases the descriptor whatever CloseHandle reports.
int16_t windows_close(int16_t handle) {
    if (not_a_handle(handle)) {
        return -1;
    }
    return _close(handle) == 0 ? 0 : -1;
}

bool windows_exists(const char* path) {
    const WidePath name(path);
    return name.get() != nullptr && _waccess(name.get(), 0) == 0;
}

void windows_remove(const char* path) {
    const WidePath name(path);
    if (name.get() != nullptr) {
        _wunlink(name.get());
    }
}

// _commit flushes the system's buffers of the file (FlushFileBuffers).
int16_t windows_sync(int16_t handle) {
    if (not_a_handle(handle)) {
        return -1;
    }
    return _commit(handle) == 0 ? 0 : -1;
}

// The open of a directory already failed (EACCES).
bool windows_is_directory(int16_t /*handle*/) {
    return false;
}

// The C runtime keeps text or binary mode per descriptor: the copy of a
// standard stream starts in text mode, which would turn "\n" into CR LF.
int16_t windows_duplicate(int32_t handle) {
    const int copy = _dup(handle);
    if (copy >= 0) {
        _setmode(copy, _O_BINARY);
    }
    return keep_handle(copy);
}

// _O_EXCL makes the file or fails; Windows has no permission bits to give.
int16_t windows_create_new(const char* path, uint16_t /*mode*/) {
    return keep_handle(open_path(path, _O_RDWR | _O_CREAT | _O_EXCL));
}

int16_t windows_status(const char* path, PlatformFileStatus* status) {
    const WidePath name(path);
    if (name.get() == nullptr) {
        return -1;
    }
    struct _stat64 found {};
    if (_wstat64(name.get(), &found) != 0) {
        if (errno != ENOENT) {
            return -1;
        }
        *status = PlatformFileStatus{PlatformKind::missing, 0, 0, 0};
        return 0;
    }
    const PlatformKind kind = (found.st_mode & _S_IFMT) == _S_IFREG   ? PlatformKind::regular
                              : (found.st_mode & _S_IFMT) == _S_IFDIR ? PlatformKind::directory
                                                                      : PlatformKind::other;
    *status = PlatformFileStatus{kind, 0, 0, 0};
    return 0;
}

// Files carry no POSIX mode or owner here.
int16_t windows_set_mode(int16_t /*handle*/, uint32_t /*mode*/) {
    return 0;
}

int16_t windows_set_owner(int16_t /*handle*/, uint32_t /*owner*/, uint32_t /*group*/) {
    return 0;
}

// The target open elsewhere without FILE_SHARE_DELETE (every C runtime open
// among them) refuses the replacement: EACCES.
int rename_reason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Written through: the call returns once the move is on the disk.
int16_t windows_rename(const char* from, const char* to) {
    const WidePath source(from);
    const WidePath target(to);
    if (source.get() == nullptr || target.get() == nullptr) {
        return -1;
    }
    if (MoveFileExW(source.get(), target.get(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        errno = rename_reason(GetLastError());
        return -1;
    }
    return 0;
}

// Windows has no call that syncs a folder; the rename was written through.
int16_t windows_sync_directory(const char* /*path*/) {
    return 0;
}

}  // namespace

constexpr PlatformFileCalls platform_file_windows = {
    windows_open,  windows_create,       windows_read,      windows_write,  windows_seek,
    windows_pread, windows_pwrite,       windows_close,     windows_exists, windows_remove,
    windows_sync,  windows_is_directory, windows_duplicate,
};

constexpr PlatformReplaceCalls platform_replace_windows = {
    windows_create_new,
    windows_status,
    windows_set_mode,
    windows_set_owner,
    windows_rename,
    windows_sync_directory,
    platform_rules::path_as_it_is,
};

PlatformFileCalls platform_file = platform_file_windows;
PlatformReplaceCalls platform_replace = platform_replace_windows;

}  // namespace torvane
