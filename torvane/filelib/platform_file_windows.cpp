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

#include <torvane/common/heap.h>
#include <torvane/filelib/platform_file.h>
#include <torvane/filelib/platform_rules.h>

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
        return -1;
    }
    *position = after;
    return 0;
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

}  // namespace

constexpr PlatformFileCalls platform_file_windows = {
    windows_open,  windows_create, windows_read,   windows_write, windows_seek,
    windows_close, windows_exists, windows_remove, windows_sync,  windows_is_directory,
};

PlatformFileCalls platform_file = platform_file_windows;

}  // namespace torvane
