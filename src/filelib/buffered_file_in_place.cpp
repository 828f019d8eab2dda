// The file object's unread bytes in place: peek() shows them, consume() takes them.

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"

namespace torvane {

int32_t BufferedFile::peek(const unsigned char** bytes) {
    *bytes = nullptr;
    if (!owns_block()) {
        return no_block();
    }
    if ((block_->flags & FB_FILLED) == 0 || block_->avail == 0) {
        if (!write_pending()) {
            return -1;
        }
        // A fill that gives nothing is the end unless it set FB_ERROR now.
        const bool failed_before = (block_->flags & FB_ERROR) != 0;
        if (block_fill(block_) == 0) {
            return (block_->flags & FB_ERROR) != 0 && !failed_before ? -1 : 0;
        }
    }
    *bytes = block_data(block_);
    return block_->avail;
}

int16_t BufferedFile::consume(int32_t count) {
    if (!owns_block()) {
        return no_block();
    }
    const int32_t unread = (block_->flags & FB_FILLED) != 0 ? block_->avail : 0;
    if (count < 0 || count > unread) {
        errno = EINVAL;
        return -1;
    }
    block_take(block_, count);
    return 0;
}

}  // namespace torvane
