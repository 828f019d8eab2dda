#pragma once

// Steps of the block layer shared by its source files; not for users.

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/file_block.h>

namespace torvane {

inline unsigned char* block_buffer(FileBlock* block) {
    return reinterpret_cast<unsigned char*>(block) + detail::block_buffer_start;
}

/// Empties the buffer: the cursor at its start, `count` and `avail` 0, neither
/// FB_FILLED nor FB_PENDING. The fill, the drain and the reset start with it.
void block_empty(FileBlock* block);

/// Empties the buffer and clears `mode` and `flags`; `handle` and `size` stay.
void block_reset(FileBlock* block);

/// Writes the first n buffer bytes at the file position and leaves the buffer
/// drained whatever the outcome. n, or 0 with FB_ERROR or (short) FB_EOF.
int16_t block_drain(FileBlock* block, int16_t n);

/// Gives read data up so that the file position is the logical one again: the
/// unread bytes go back to the file, the buffer is emptied and FB_EOF cleared,
/// as a seek clears it. 0, or -1 with FB_ERROR when the move back failed (the
/// buffer as it was).
int16_t block_give_back(FileBlock* block);

/// block_pread and block_pwrite with a refused position told apart: -1, errno
/// EINVAL or EOVERFLOW.
int16_t block_pread_or_refuse(FileBlock* block, int64_t position, void* dest, int16_t n);
int16_t block_pwrite_or_refuse(FileBlock* block, int64_t position, const void* src, int16_t n);

/// Platform seek on the block's handle; the buffer is not touched. The new
/// position, or -1 with FB_ERROR set.
int64_t block_lseek(FileBlock* block, uint8_t whence, int64_t offset);

/// Moves the cursor `n` bytes on over the read data (back, for n < 0), with
/// `avail` following: bytes taken, or given back to be read again.
inline void block_take(FileBlock* block, int32_t n) {
    block->cursor = static_cast<uint16_t>(block->cursor + n);
    block->avail = static_cast<int16_t>(block->avail - n);
}

/// What a file object's call gives without a block: -1 with errno EBADF.
inline int16_t no_block() {
    errno = EBADF;
    return -1;
}

/// A null name counts as the empty name, which names no file (ENOENT).
inline const char* block_path(const char* path) {
    return path == nullptr ? "" : path;
}

/// The platform's durability call on the block's file; the buffer and the
/// flags are not touched. 0, or -1 with errno.
int16_t block_sync_file(FileBlock* block);

/// Gives the block `handle`, its mode already set: an append moves to the end
/// once, as an open's does. -1 when that move failed, with the block again
/// without a file and the handle left open.
int16_t block_take_handle(FileBlock* block, int16_t handle);

/// A durability call that the file cannot take, as opposed to a write-back
/// that failed: EINVAL or EROFS (a pipe, a terminal, a socket, a file system
/// without it), and on Windows EBADF, which _commit gives on a read-only handle.
inline bool block_sync_refused(int reason) {
#if defined(_WIN32)
    if (reason == EBADF) {
        return true;
    }
#endif
    return reason == EINVAL || reason == EROFS;
}

/// block_create that, without `truncate`, keeps the bytes of an existing file.
int16_t block_create_file(FileBlock* block, const char* path, uint8_t access, bool truncate);

/// Gives a reset block without a file the handle a platform create returned,
/// with the FB_ACCESS_* code it was made for. 0, or -1 for a handle below 0.
int16_t block_adopt(FileBlock* block, int16_t handle, uint8_t access);

}  // namespace torvane
