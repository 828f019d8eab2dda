// The file object, block allocation and deletion by name.

#include <torvane/filelib/buffered_file.h>

#include <cerrno>
#include <cstdint>

#include <torvane/common/fatal_error.h>
#include <torvane/strings/bounded_string.h>
#include "src/common/heap.h"
#include "src/filelib/block_internal.h"
#include "src/filelib/block_prefix.h"
#include "src/filelib/platform_file.h"

namespace torvane {

// NOLINTNEXTLINE(bugprone-sizeof-expression): the pointer's own size is meant
static_assert(sizeof(BufferedFile) == sizeof(FileBlock*), "the file object is one pointer");

// No file, no room (size 0) and no read data: the inline read finds no unread
// bytes and the inline write no free room.
const FileBlock detail::block_none = {-1, 0, detail::block_buffer_start, 0, 0, 0, 0};

FileBlock* block_alloc(uint16_t size) {
    if (size == 0 || size > INT16_MAX) {
        errno = EINVAL;
        return nullptr;
    }
    void* allocation = heap_allocate(detail::block_allocation_size(size));
    if (allocation == nullptr) {
        return nullptr;
    }
    FileBlock* block = detail::block_place(allocation);
    block->handle = -1;
    block->size = static_cast<int16_t>(size);
    block_reset(block);
    return block;
}

FileBlock* block_free(FileBlock* block) {
    if (block == nullptr) {
        return nullptr;
    }
    // A failed flush would keep the file open through the close; flushing
    // first drops those bytes and lets the close release the descriptor.
    if (block->handle != -1) {
        block_flush(block);
        block_close(block);
    }
    heap_release(detail::block_allocation(block));
    return nullptr;
}

BufferedFile::BufferedFile(uint16_t buffer_size)
    : block_(block_alloc(buffer_size == 0 ? 4096 : buffer_size)) {
    if (block_ == nullptr) {
        block_ = none();
    }
}

// A size the block cannot take is refused whole, never cut to 16 bits: it
// becomes 32,768, which block_alloc refuses (EINVAL).
uint16_t BufferedFile::factory_size(int32_t buffer_size) {
    return static_cast<uint32_t>(buffer_size) > INT16_MAX ? 32768
                                                          : static_cast<uint16_t>(buffer_size);
}

BufferedFile::BufferedFile(const char* name, uint16_t access, uint16_t buffer_size)
    : BufferedFile(buffer_size) {
    if (!owns_block()) {
        return;
    }
    const auto code = static_cast<uint8_t>(access & 0xFF);
    if (!platform_file.exists(block_path(name))) {
        if (access == 0) {
            const BoundedString<120> message = BoundedString<120>(name) + " missing";
            fatal_error(message.text);
        }
        // Without truncation, so that a file another process made meanwhile
        // keeps its bytes; a dangling link gets its target made.
        if (block_create_file(block_, name, code, false) != 0 || block_close(block_) != 0) {
            close();
            return;
        }
    }
    if (block_open(block_, name, code) != 0) {
        close();
    }
}

BufferedFile BufferedFile::create(const char* name, uint16_t access, int32_t buffer_size) {
    BufferedFile file(factory_size(buffer_size));
    if (file.owns_block() &&
        block_create(file.block_, name, static_cast<uint8_t>(access & 0xFF)) != 0) {
        file.close();
    }
    return file;
}

BufferedFile BufferedFile::open(const char* name, uint16_t access, int32_t buffer_size) {
    BufferedFile file(factory_size(buffer_size));
    if (!file.owns_block()) {
        return file;
    }
    if (block_open(file.block_, name, static_cast<uint8_t>(access & 0xFF)) != 0) {
        file.close();
    } else if (platform_file.is_directory(file.block_->handle)) {
        file.close();
        errno = EISDIR;
    }
    return file;
}

BufferedFile::~BufferedFile() {
    close();
}

BufferedFile::BufferedFile(BufferedFile&& other) noexcept : block_(other.block_) {
    other.block_ = none();
}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
    if (this != &other) {
        close();
        block_ = other.block_;
        other.block_ = none();
    }
    return *this;
}

// One chunk that the inline read or write found the buffer cannot serve goes
// straight on to the block call's own rest.
// Pending bytes are written first by the object, so that a loss there is
// recorded and not taken for the end of the file.
bool BufferedFile::read_refill(void* buffer, int32_t count) {
    return owns_block() && write_pending() &&
           detail::block_read_refill(block_, buffer, static_cast<int16_t>(count)) > 0;
}

void BufferedFile::write_drain(const void* buffer, int32_t count) {
    if (owns_block() &&
        detail::block_write_drain(block_, buffer, static_cast<int16_t>(count)) == 0) {
        record_loss(errno);
    }
}

bool BufferedFile::read_chunks(void* buffer, int32_t count) {
    if (!owns_block() || (count > 0 && !write_pending())) {
        return false;
    }

    auto* to = static_cast<unsigned char*>(buffer);
    bool result = true;
    while (result && count > 0) {
        const int32_t chunk = next_chunk(count);
        result = block_read(block_, to, static_cast<int16_t>(chunk)) > 0;
        count -= chunk;
        to += chunk;
    }
    return result;
}

void BufferedFile::write_chunks(const void* buffer, int32_t count) {
    if (!owns_block()) {
        return;
    }

    const auto* from = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        const int32_t chunk = next_chunk(count);
        if (block_write(block_, from, static_cast<int16_t>(chunk)) == 0) {
            record_loss(errno);
        }
        count -= chunk;
        from += chunk;
    }
}

void BufferedFile::close() {
    if (owns_block()) {
        block_free(block_);
        block_ = none();
    }
}

// A move inside the unread bytes was served inline (block_skip_buffered); one
// back over bytes already taken, up to the fill's start, is served here (read
// data: nothing pending). The object knows the fill's extent but not its file
// position, so a move from the start or the end still asks the system.
// A refused whence writes nothing, as block_seek64 refuses it; otherwise the
// seek clears FB_EOF first, as block_seek64 does, and the pending bytes go out
// here, where their loss is recorded.
int16_t BufferedFile::seek_moving(int64_t offset, uint8_t whence) {
    if (!owns_block()) {
        return no_block();
    }
    const int64_t taken = block_->cursor - detail::block_buffer_start;
    if (whence == FB_SEEK_CURRENT && (block_->flags & FB_FILLED) != 0 && offset >= -taken &&
        offset <= block_->avail) {
        block_take(block_, static_cast<int32_t>(offset));
        block_->flags &= static_cast<uint8_t>(~FB_EOF);
        return 0;
    }
    if (whence <= FB_SEEK_END) {
        block_->flags &= static_cast<uint8_t>(~FB_EOF);
        if (!write_pending()) {
            return -1;
        }
    }
    return detail::block_seek64_moving(block_, offset, whence);
}

int64_t BufferedFile::tell() {
    return !owns_block() ? no_block() : block_tell64(block_);
}

// Read data stays: block_flush would skip the unread bytes.
int16_t BufferedFile::flush() {
    if (!owns_block()) {
        return no_block();
    }
    write_pending();
    return report_loss();
}

// A failed durability call stays recorded: the system reports a failed
// write-back once, so its next call may succeed with the bytes gone.
int16_t BufferedFile::sync() {
    if (!owns_block()) {
        return no_block();
    }
    write_pending();
    if (block_sync_file(block_) != 0) {
        const int reason = errno;
        if (!block_sync_refused(reason)) {
            record_loss(reason);
        } else if (report_loss() == 0) {
            errno = reason;
            return -1;
        }
    }
    return report_loss();
}

// As block_free: a failed write of the pending bytes drops them, so that the
// close still releases the descriptor.
int16_t BufferedFile::close_checked() {
    if (!owns_block()) {
        return no_block();
    }
    write_pending();
    const bool closed = block_close(block_) == 0;
    const int close_reason = errno;
    const int16_t reported = report_loss();
    const int loss_reason = errno;
    close();
    if (reported != 0 || !closed) {
        errno = reported != 0 ? loss_reason : close_reason;
        return -1;
    }
    return 0;
}

int32_t BufferedFile::read_at(int64_t position, void* buffer, int32_t count) {
    if (!owns_block()) {
        return no_block();
    }
    if (count <= 0 || !write_pending()) {
        return 0;
    }
    auto* to = static_cast<unsigned char*>(buffer);
    const int32_t chunk = next_chunk(count);
    const int32_t got = block_read_at(block_, position, to, static_cast<int16_t>(chunk));
    return got < chunk ? got : got + read_count(to + got, count - got);
}

int32_t BufferedFile::read_count_chunks(void* buffer, int32_t count) {
    if (!owns_block()) {
        return no_block();
    }
    if (count <= 0 || !write_pending()) {
        return 0;
    }
    auto* to = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const int32_t chunk = next_chunk(count - done);
        const int32_t got = block_read(block_, to + done, static_cast<int16_t>(chunk));
        done += got;
        if (got < chunk) {
            break;
        }
    }
    return done;
}

template <typename Bytes, typename Transfer>
int32_t BufferedFile::chunks_at(int64_t position, Bytes* bytes, int32_t count, Transfer transfer) {
    if (!owns_block()) {
        return no_block();
    }
    // Pending bytes go out first, after the refusal of a position before the
    // start, which writes nothing.
    if (count > 0 && position >= 0 && !write_pending()) {
        return 0;
    }
    // One chunk, the common case: its result is the call's, a refusal's -1 too.
    if (static_cast<uint32_t>(count) - 1U < uint32_t{chunk_size}) {
        return transfer(block_, position, bytes, static_cast<int16_t>(count));
    }
    int32_t done = 0;
    while (done < count) {
        const int32_t chunk = next_chunk(count - done);
        const int16_t moved =
            transfer(block_, position + done, bytes + done, static_cast<int16_t>(chunk));
        if (moved < 0) {
            return done > 0 ? done : -1;
        }
        done += moved;
        if (moved < chunk) {
            break;
        }
    }
    return done;
}

// Direct calls through lambdas: taking a function's address makes an unoptimised
// build refer to the GOT, which the check of the wrapped system calls counts.
int32_t BufferedFile::pread(int64_t position, void* buffer, int32_t count) {
    return chunks_at(position, static_cast<unsigned char*>(buffer), count,
                     [](FileBlock* block, int64_t at, unsigned char* to, int16_t n) {
                         return block_pread_or_refuse(block, at, to, n);
                     });
}

// A chunk the medium took only part of, or none, is a loss.
int32_t BufferedFile::pwrite(int64_t position, const void* buffer, int32_t count) {
    return chunks_at(position, static_cast<const unsigned char*>(buffer), count,
                     [this](FileBlock* block, int64_t at, const unsigned char* from, int16_t n) {
                         const int16_t put = block_pwrite_or_refuse(block, at, from, n);
                         if (put >= 0 && put < n) {
                             record_loss(errno);
                         }
                         return put;
                     });
}

void delete_if_exists(const char* name) {
    name = block_path(name);
    if (platform_file.exists(name)) {
        platform_file.remove(name);
    }
}

}  // namespace torvane
