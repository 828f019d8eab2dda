// Transfers at a position that keep the logical position: the bytes go between
// the caller and the file in one platform call, past the buffer.

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"
#include "src/filelib/platform_file.h"

namespace torvane {
namespace {

enum class Ready { go, nothing, refused };

// What both transfers check and do first. Pending bytes are written, which
// empties the buffer and brings the file position to the logical one.
Ready ready(FileBlock* block, int64_t position, int16_t n) {
    if (n <= 0) {
        return Ready::nothing;
    }
    if (block->handle == -1) {
        block->flags |= FB_ERROR;
        errno = EBADF;
        return Ready::nothing;
    }
    if (position < 0) {
        errno = EINVAL;  // before anything is written
        return Ready::refused;
    }
    if ((block->flags & FB_PENDING) != 0 && block_flush(block) != 0) {
        return Ready::nothing;
    }
    return Ready::go;
}

int16_t moved(FileBlock* block, int32_t result) {
    if (result == platform_position_refused) {
        return -1;
    }
    if (result < 0) {
        block->flags |= FB_ERROR;
        return 0;
    }
    return static_cast<int16_t>(result);
}

}  // namespace

int16_t block_pread_or_refuse(FileBlock* block, int64_t position, void* dest, int16_t n) {
    const Ready state = ready(block, position, n);
    if (state != Ready::go) {
        return state == Ready::refused ? -1 : 0;
    }
    return moved(block, platform_file.pread(block->handle, dest, n, position));
}

int16_t block_pwrite_or_refuse(FileBlock* block, int64_t position, const void* src, int16_t n) {
    const Ready state = ready(block, position, n);
    if (state != Ready::go) {
        return state == Ready::refused ? -1 : 0;
    }
    const int32_t put = platform_file.pwrite(block->handle, src, n, position);
    if (put == platform_position_refused) {
        return -1;
    }
    // The read data could hold bytes this write changed. Given up after the
    // write, which needs no file position, so that a refused one keeps it.
    if ((block->flags & FB_FILLED) != 0) {
        block_give_back(block);
    }
    if (put >= 0 && put < n) {
        block->flags |= FB_EOF;  // the medium took only part
    }
    return moved(block, put);
}

int16_t block_pread(FileBlock* block, int64_t position, void* dest, int16_t n) {
    const int16_t got = block_pread_or_refuse(block, position, dest, n);
    return got < 0 ? int16_t{0} : got;
}

int16_t block_pwrite(FileBlock* block, int64_t position, const void* src, int16_t n) {
    const int16_t put = block_pwrite_or_refuse(block, position, src, n);
    return put < 0 ? int16_t{0} : put;
}

}  // namespace torvane
