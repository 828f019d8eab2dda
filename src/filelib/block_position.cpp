// Positioning a block in its file, and writing its read buffer back.

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"
#include "src/filelib/platform_file.h"

namespace torvane {

int64_t block_lseek(FileBlock* block, uint8_t whence, int64_t offset) {
    int64_t position = 0;
    if (platform_file.seek(block->handle, offset, whence, &position) != 0) {
        block->flags |= FB_ERROR;
        return -1;
    }
    return position;
}

namespace {

constexpr int64_t any_position = INT64_MAX;

int16_t refuse(FileBlock* block, int reason) {
    block->flags |= FB_ERROR;
    errno = reason;
    return -1;
}

// Moves the file position for a caller that can take positions up to `limit`:
// a result beyond it is refused and the file position goes back to where it
// was. From the end the result does not tell where that was, so that move asks
// for it first; from the start a 32-bit offset never lands beyond.
int16_t move_within(FileBlock* block, uint8_t whence, int64_t offset, int64_t limit) {
    if (limit == any_position) {
        return block_lseek(block, whence, offset) < 0 ? -1 : 0;
    }
    int64_t before = 0;
    if (whence == FB_SEEK_END && (before = block_lseek(block, FB_SEEK_CURRENT, 0)) < 0) {
        return -1;
    }
    const int64_t after = block_lseek(block, whence, offset);
    if (after < 0) {
        return -1;
    }
    if (after > limit) {
        const int64_t back = whence == FB_SEEK_CURRENT ? after - offset : before;
        if (back != after) {
            block_lseek(block, FB_SEEK_START, back);
        }
        return refuse(block, EOVERFLOW);
    }
    return 0;
}

int16_t seek_within(FileBlock* block, int64_t offset, uint8_t whence, int64_t limit) {
    if (whence > FB_SEEK_END) {
        return refuse(block, EINVAL);  // before anything is written or moved
    }
    block->flags &= static_cast<uint8_t>(~FB_EOF);
    if ((block->flags & FB_FILLED) == 0) {
        // Pending bytes go out first, which brings the file position to the logical one.
        if (block_flush(block) != 0) {
            return -1;
        }
        return move_within(block, whence, offset, limit);
    }
    // A move inside the unread bytes was served inline (block_skip_buffered).
    int64_t move = offset;
    if (whence == FB_SEEK_CURRENT) {
        if (offset < INT64_MIN + block->avail) {
            return refuse(block, EINVAL);  // lands before the start of the file
        }
        // The file position lies `avail` bytes beyond the logical position.
        move -= block->avail;
    }
    // The unread bytes are given up only once the move is made, so a move that
    // fails leaves the logical position where it was. Read data holds nothing to
    // write: the flush only empties the buffer.
    if (move_within(block, whence, move, limit) != 0) {
        return -1;
    }
    return block_flush(block);
}

}  // namespace

// Afterwards both flags report only this call: the seek clears FB_EOF.
int16_t block_rewind(FileBlock* block) {
    block->flags &= static_cast<uint8_t>(~FB_ERROR);
    return block_seek64(block, 0, FB_SEEK_START);
}

namespace detail {

int16_t block_seek_moving(FileBlock* block, int32_t offset, uint8_t whence) {
    return seek_within(block, offset, whence, INT32_MAX);
}

int16_t block_seek64_moving(FileBlock* block, int64_t offset, uint8_t whence) {
    return seek_within(block, offset, whence, any_position);
}

}  // namespace detail

int32_t block_tell(FileBlock* block) {
    const int64_t position = block_tell64(block);
    if (position > INT32_MAX) {
        return refuse(block, EOVERFLOW);
    }
    return static_cast<int32_t>(position);
}

int64_t block_tell64(FileBlock* block) {
    int64_t position = block_lseek(block, FB_SEEK_CURRENT, 0);
    if (position < 0 || block->count == 0) {
        return position;
    }
    if ((block->flags & FB_FILLED) != 0) {
        position -= block->count;
    }
    return position + (block->cursor - detail::block_buffer_start);
}

int16_t block_writeback(FileBlock* block) {
    const int16_t count = block->count;
    // Nothing filled, or bytes pending that belong elsewhere: refused, unchanged.
    if (count == 0 || (block->flags & FB_FILLED) == 0) {
        return 0;
    }
    if (block_lseek(block, FB_SEEK_CURRENT, -count) < 0) {
        return 0;
    }
    block->flags &= static_cast<uint8_t>(~FB_FILLED);
    return block_drain(block, count);
}

}  // namespace torvane
