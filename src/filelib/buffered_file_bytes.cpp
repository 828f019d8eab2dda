// The file object a byte and a line at a time: what the inline get(), put()
// and read_line() pass on when the buffer does not serve them.

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"

namespace torvane {

// No unread byte is left, or the buffer is on the write side (the fill writes
// the pending bytes first): one fill, and its first byte.
int BufferedFile::get_refill() {
    if (!owns_block()) {
        return no_block();
    }
    if (!write_pending()) {
        return -1;
    }
    return block_fill(block_) == 0 ? -1 : detail::block_get_buffered(block_);
}

// The buffer is full or holds read data.
bool BufferedFile::put_drain(unsigned char byte) {
    if (!owns_block()) {
        no_block();
        return false;
    }
    if (detail::block_write_drain(block_, &byte, 1) == 1) {
        return true;
    }
    record_loss(errno);
    return false;
}

// A fill only when no unread byte is left (peek, which writes pending bytes
// first), so a line whose delimiter the buffer holds never waits for more
// input. A bufferful without the delimiter is taken whole and the next one
// scanned.
int32_t BufferedFile::read_line_rest(void* buffer, int32_t count, unsigned char delimiter) {
    if (!owns_block()) {
        return no_block();
    }
    if (count <= 0) {
        return 0;
    }
    auto* to = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const unsigned char* unread = nullptr;
        if (peek(&unread) <= 0) {
            break;  // the end of the file, or a failure: the bytes so far
        }
        const int32_t line =
            detail::block_line_buffered(block_, to + done, count - done, delimiter);
        if (line > 0) {
            return done + line;
        }
        // No delimiter among the next bytes: they all go, up to the count.
        const int32_t left = count - done;
        const auto take = static_cast<int16_t>(block_->avail < left ? block_->avail : left);
        std::memcpy(to + done, block_data(block_), static_cast<std::size_t>(take));
        block_take(block_, take);
        done += take;
    }
    return done;
}

}  // namespace torvane
