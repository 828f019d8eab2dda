// Opening, creating, syncing and closing a file block.

#include <cerrno>

#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"
#include "src/filelib/platform_file.h"

namespace torvane {

void block_reset(FileBlock* block) {
    block_empty(block);
    block->mode = 0;
    block->flags = 0;
}

namespace {

// An open or create on a block that still has a file is refused (EBUSY, the
// block as it was): a reset would drop the pending bytes and lose the
// descriptor.
bool block_refuse_busy(const FileBlock* block) {
    if (block->handle == -1) {
        return false;
    }
    errno = EBUSY;
    return true;
}

}  // namespace

int16_t block_open(FileBlock* block, const char* path, uint8_t access) {
    if (block_refuse_busy(block)) {
        return -1;
    }
    block_reset(block);
    block->mode = static_cast<uint8_t>((access & 3) + 1);
    // Append opens for reading and writing, then moves to the end.
    const uint8_t platform_access = (access & 3) == 3 ? static_cast<uint8_t>(access & ~1) : access;
    const int16_t handle = platform_file.open(block_path(path), platform_access);
    if (handle < 0) {
        block->handle = -1;
        return -1;
    }
    block->handle = handle;
    if (block->mode == FB_MODE_APPEND && block_lseek(block, FB_SEEK_END, 0) < 0) {
        const int reason = errno;  // the caller learns why the move failed, not the close
        platform_file.close(handle);
        errno = reason;
        block->handle = -1;
        return -1;
    }
    return 0;
}

int16_t block_create_file(FileBlock* block, const char* path, uint8_t access, bool truncate) {
    if (block_refuse_busy(block)) {
        return -1;
    }
    block_reset(block);
    return block_adopt(block, platform_file.create(block_path(path), truncate), access);
}

int16_t block_adopt(FileBlock* block, int16_t handle, uint8_t access) {
    if (handle < 0) {
        return -1;
    }
    block->handle = handle;
    block->mode = static_cast<uint8_t>(access + 1);
    return 0;
}

int16_t block_create(FileBlock* block, const char* path, uint8_t access) {
    return block_create_file(block, path, access, true);
}

int16_t block_close(FileBlock* block) {
    if (block_flush(block) != 0) {
        return -1;
    }
    // A failed platform close leaves nothing to close: the block forgets the
    // handle either way, so that no later close hits a number reused since.
    const int16_t closed = platform_file.close(block->handle);
    // The flush left the buffer empty; the rest is cleared here, not through
    // block_reset, whose call would make the DOS program larger.
    block->handle = -1;
    block->mode = 0;
    block->flags = 0;
    return closed == 0 ? 0 : -1;
}

int16_t block_sync(FileBlock* block) {
    if (block_flush(block) != 0) {
        return -1;
    }
    return block_sync_file(block);
}

int16_t block_sync_file(FileBlock* block) {
    return platform_file.sync(block->handle) == 0 ? 0 : -1;
}

}  // namespace torvane
