// Positioning a block in its file, and writing its read buffer back.

#include <cstdint>

#include "filelib/block_internal.h"
#include "filelib/file_block.h"
#include "filelib/platform_file.h"

namespace torvane {

int32_t block_lseek(FileBlock* block, uint8_t whence, int32_t offset) {
    int32_t position = 0;
    if (platform_file.seek(block->handle, offset, whence, &position) != 0) {
        block->flags |= FB_ERROR;
        return -1;
    }
    return position;
}

// Afterwards both flags report only this call: the seek clears FB_EOF.
int16_t block_rewind(FileBlock* block) {
    block->flags &= static_cast<uint8_t>(~FB_ERROR);
    return block_seek(block, 0, 0);
}

int16_t block_seek(FileBlock* block, int32_t offset, uint8_t whence) {
    if (whence > 2) {
        block->flags |= FB_ERROR;  // refused before anything is written or moved
        return -1;
    }
    block->flags &= static_cast<uint8_t>(~FB_EOF);
    if ((block->flags & FB_FILLED) == 0) {
        // Pending bytes go out first, which brings the file position to the logical one.
        if (block_flush(block) != 0) {
            return -1;
        }
        return block_lseek(block, whence, offset) < 0 ? -1 : 0;
    }
    int64_t move = offset;
    if (whence == 1) {
        if (offset >= 0 && offset < block->avail) {
            block->avail = static_cast<int16_t>(block->avail - offset);
            block->cursor = static_cast<uint16_t>(block->cursor + offset);
            return 0;
        }
        // The file position lies `avail` bytes beyond the logical position.
        move -= block->avail;
    }
    // The unread bytes are given up only once the move is made, so a move that
    // fails leaves the logical position where it was. Read data holds nothing to
    // write: the flush only empties the buffer.
    if (move < INT32_MIN) {
        block->flags |= FB_ERROR;  // lands before the start of the file
        return -1;
    }
    if (block_lseek(block, whence, static_cast<int32_t>(move)) < 0) {
        return -1;
    }
    return block_flush(block);
}

int32_t block_tell(FileBlock* block) {
    int64_t position = block_lseek(block, 1, 0);
    if (position < 0) {
        return -1;
    }
    if (block->count == 0) {
        return static_cast<int32_t>(position);
    }
    if ((block->flags & FB_FILLED) != 0) {
        position -= block->count;
    }
    position += block->cursor - detail::block_buffer_start;
    if (position > INT32_MAX) {
        block->flags |= FB_ERROR;  // pending bytes reach past a 32-bit position
        return -1;
    }
    return static_cast<int32_t>(position);
}

int16_t block_writeback(FileBlock* block) {
    const int16_t count = block->count;
    // Nothing filled, or bytes pending that belong elsewhere: refused, unchanged.
    if (count == 0 || (block->flags & FB_FILLED) == 0) {
        return 0;
    }
    if (block_lseek(block, 1, -count) < 0) {
        return 0;
    }
    block->flags &= static_cast<uint8_t>(~FB_FILLED);
    return block_drain(block, count);
}

}  // namespace torvane
