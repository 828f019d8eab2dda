// Moving bytes between the caller, the buffer and the file.

#include <cstring>

#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"
#include "src/filelib/platform_file.h"

namespace torvane {
namespace {

int16_t fill_buffer(FileBlock* block) {
    block_empty(block);
    int32_t got = platform_file.read(block->handle, block_buffer(block), block->size);
    if (got < 0) {
        block->flags |= FB_ERROR;
        got = 0;
    } else if (got == 0) {
        block->flags |= FB_EOF;
    }
    block->count = static_cast<int16_t>(got);
    block->avail = static_cast<int16_t>(got);
    block->flags |= FB_FILLED;
    return static_cast<int16_t>(got);
}

}  // namespace

void block_empty(FileBlock* block) {
    block->cursor = detail::block_buffer_start;
    block->avail = 0;
    block->count = 0;
    block->flags &= static_cast<uint8_t>(~(FB_FILLED | FB_PENDING));
}

int16_t block_drain(FileBlock* block, int16_t n) {
    // The bytes leave the buffer whatever the outcome.
    block_empty(block);
    block->avail = block->size;
    const int32_t put = platform_file.write(block->handle, block_buffer(block), n);
    if (put < 0) {
        block->flags |= FB_ERROR;
        return 0;
    }
    if (put < n) {
        block->flags |= FB_EOF;
        return 0;
    }
    return n;
}

int16_t block_give_back(FileBlock* block) {
    if (block->avail > 0 && block_lseek(block, FB_SEEK_CURRENT, -block->avail) < 0) {
        return -1;
    }
    block_empty(block);
    block->flags &= static_cast<uint8_t>(~FB_EOF);
    return 0;
}

int16_t block_flush(FileBlock* block) {
    if ((block->flags & FB_PENDING) != 0 && block_drain(block, block->count) == 0) {
        return -1;
    }
    block_empty(block);
    return 0;
}

int16_t block_fill(FileBlock* block) {
    // A fill over pending bytes would lose them; they go to the file first.
    if ((block->flags & FB_PENDING) != 0 && block_flush(block) != 0) {
        return 0;
    }
    return fill_buffer(block);
}

namespace detail {

int16_t block_read_refill(FileBlock* block, void* dest, int16_t n) {
    if (n < 0) {
        return 0;
    }
    // Coming from the write side, the pending bytes go out first.
    if ((block->flags & FB_FILLED) == 0 && block_flush(block) != 0) {
        return 0;
    }
    auto* to = static_cast<unsigned char*>(dest);
    int16_t delivered = block->avail;  // at most n here
    if (delivered > 0) {
        std::memcpy(to, block_data(block), static_cast<std::size_t>(delivered));
    }
    int16_t wanted = static_cast<int16_t>(n - delivered);
    for (;;) {
        const int16_t got = fill_buffer(block);
        if (got == 0) {
            return delivered;
        }
        if (got > wanted) {
            if (wanted > 0) {
                std::memcpy(to + delivered, block_buffer(block), static_cast<std::size_t>(wanted));
                block->cursor = static_cast<uint16_t>(block_buffer_start + wanted);
                block->avail = static_cast<int16_t>(got - wanted);
            }
            return static_cast<int16_t>(delivered + wanted);
        }
        std::memcpy(to + delivered, block_buffer(block), static_cast<std::size_t>(got));
        delivered = static_cast<int16_t>(delivered + got);
        wanted = static_cast<int16_t>(wanted - got);
    }
}

int16_t block_write_drain(FileBlock* block, const void* src, int16_t n) {
    if (n <= 0) {
        return 0;  // a zero-length write changes nothing
    }
    // The write lands at the logical position. Like a seek, the switch clears
    // FB_EOF: from here on it means only that the medium took no more.
    if ((block->flags & FB_FILLED) != 0 && block_give_back(block) != 0) {
        return 0;
    }
    const int16_t room = static_cast<int16_t>(block->size - block->count);
    if (n <= room) {
        block_store(block, src, n);
        return n;
    }
    const auto* from = static_cast<const unsigned char*>(src);
    if (room > 0) {
        std::memcpy(block_data(block), from, static_cast<std::size_t>(room));
    }
    from += room;
    int16_t left = static_cast<int16_t>(n - room);
    for (;;) {
        if (block_drain(block, block->size) == 0) {
            return 0;
        }
        if (left < block->size) {
            if (left > 0) {
                block_store(block, from, left);
            }
            return n;
        }
        std::memcpy(block_buffer(block), from, static_cast<std::size_t>(block->size));
        from += block->size;
        left = static_cast<int16_t>(left - block->size);
    }
}

}  // namespace detail
}  // namespace torvane
