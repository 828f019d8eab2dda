#pragma once

// The rules every platform file keeps, written once: each platform file holds
// its system's calls and hands them to these.

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace torvane::platform_rules {

/// Handles are 16-bit signed in the block; a handle beyond that range cannot be
/// stored, so it is given back (`give_back(handle)`) and the open fails with
/// EMFILE. A negative handle is a failed open: -1, errno as the system left it.
template <typename Handle, typename GiveBack>
int16_t keep_handle(Handle handle, GiveBack give_back) {
    if (handle < 0) {
        return -1;
    }
    if (handle > INT16_MAX) {
        give_back(handle);
        errno = EMFILE;  // no handle the block can hold is free
        return -1;
    }
    return static_cast<int16_t>(handle);
}

/// True, with errno EINVAL, for a whence other than start, current or end.
inline bool whence_refused(uint8_t whence) {
    if (whence > 2) {
        errno = EINVAL;
        return true;
    }
    return false;
}

/// True when a target position lies outside 0 to `limit`, the positions the
/// system can reach: EINVAL before the start, EOVERFLOW beyond the limit.
inline bool position_refused(int64_t target, int64_t limit) {
    if (target < 0) {
        errno = EINVAL;
        return true;
    }
    if (target > limit) {
        errno = EOVERFLOW;
        return true;
    }
    return false;
}

/// A full medium: the system's reasons for taking no more bytes.
inline bool medium_full(int reason) {
#ifdef EDQUOT
    if (reason == EDQUOT) {
        return true;
    }
#endif
    return reason == ENOSPC || reason == EFBIG;
}

/// Writes all n bytes through `write_once(bytes, count)`, which returns the bytes
/// the system took (possibly fewer), or -1 with errno. A full medium shows as a
/// short count, so the caller tells it from a failure: a call that takes nothing
/// (ENOSPC) or gives a full-medium reason ends the loop with the bytes written.
/// -1 on any other failure; a call cut short by a signal is made again. n = 0
/// makes no call (DOS would cut the file at the position).
template <typename WriteOnce>
int32_t write_whole(const void* buffer, int32_t n, WriteOnce write_once) {
    const char* bytes = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        const int32_t put = write_once(bytes + done, n - done);
        if (put > 0) {
            done += put;
            continue;
        }
        if (put == 0) {
            errno = ENOSPC;  // no progress, and no reason given: the medium takes no more
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (medium_full(errno)) {
            break;
        }
        return -1;
    }
    return done;
}

/// The resolve of a system without symbolic links: the path as it is, into
/// `out` (`size` bytes, the zero included). Its length, or -1 with
/// ENAMETOOLONG when it does not fit.
inline int32_t path_as_it_is(const char* path, char* out, int32_t size) {
    const std::size_t length = std::strlen(path);
    if (length >= static_cast<std::size_t>(size)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(out, path, length + 1);
    return static_cast<int32_t>(length);
}

}  // namespace torvane::platform_rules
