// The file object, block allocation and deletion by name.

#include <torvane/filelib/buffered_file.h>

#include <cerrno>
#include <cstdint>

#include <torvane/common/fatal_error.h>
#include <torvane/strings/bounded_string.h>
#include "src/common/heap.h"
#include "src/filelib/block_internal.h"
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
    auto* block = static_cast<FileBlock*>(heap_allocate(sizeof(FileBlock) + size));
    if (block == nullptr) {
        return nullptr;
    }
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
    heap_release(block);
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
bool BufferedFile::read_refill(void* buffer, int32_t count) {
    return owns_block() &&
           detail::block_read_refill(block_, buffer, static_cast<int16_t>(count)) > 0;
}

void BufferedFile::write_drain(const void* buffer, int32_t count) {
    if (owns_block()) {
        detail::block_write_drain(block_, buffer, static_cast<int16_t>(count));
    }
}

bool BufferedFile::read_chunks(void* buffer, int32_t count) {
    if (!owns_block()) {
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
        block_write(block_, from, static_cast<int16_t>(chunk));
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

namespace {

// The loss the flags show when the file is closed: a failed call (EIO), or a
// write that fell short, which leaves FB_EOF on a buffer without read data.
int loss_in(uint8_t flags) {
    if ((flags & FB_ERROR) != 0) {
        return EIO;
    }
    if ((flags & FB_EOF) != 0 && (flags & FB_FILLED) == 0) {
        return ENOSPC;
    }
    return 0;
}

}  // namespace

// A move inside the unread bytes was served inline (block_skip_buffered); one
// back over bytes already taken, up to the fill's start, is served here. The
// object knows the fill's extent but not its file position, so a move from the
// start or the end still asks the system.
int16_t BufferedFile::seek_moving(int64_t offset, uint8_t whence) {
    if (!owns_block()) {
        return no_block();
    }
    const int64_t taken = block_->cursor - detail::block_buffer_start;
    if (whence == FB_SEEK_CURRENT && (block_->flags & FB_FILLED) != 0 && offset >= -taken &&
        offset <= block_->avail) {
        block_->cursor = static_cast<uint16_t>(block_->cursor + offset);
        block_->avail = static_cast<int16_t>(block_->avail - offset);
        block_->flags &= static_cast<uint8_t>(~FB_EOF);
        return 0;
    }
    return detail::block_seek64_moving(block_, offset, whence);
}

// Provisional: the loss record replaces both.
bool BufferedFile::write_pending() {
    return (block_->flags & FB_PENDING) == 0 || block_flush(block_) == 0;
}

// Provisional: nothing is recorded yet.
void BufferedFile::record_loss(int /*reason*/) {}

int64_t BufferedFile::tell() {
    return !owns_block() ? no_block() : block_tell64(block_);
}

// Read data stays: block_flush would skip the unread bytes.
int16_t BufferedFile::flush() {
    if (!owns_block()) {
        return no_block();
    }
    if ((block_->flags & FB_FILLED) == 0 && block_flush(block_) != 0) {
        return -1;
    }
    const int loss = loss_in(block_->flags);
    if (loss != 0) {
        errno = loss;
        return -1;
    }
    return 0;
}

int16_t BufferedFile::sync() {
    if (flush() != 0) {
        return -1;  // also without a block
    }
    return block_sync_file(block_);
}

int16_t BufferedFile::close_checked() {
    if (!owns_block()) {
        return no_block();
    }
    const int loss = loss_in(block_->flags);
    // As block_free: a failed flush drops the bytes, so that the close still
    // releases the descriptor; the first failing call gives the reason.
    const bool flushed = block_flush(block_) == 0;
    const int flush_reason = errno;
    const bool closed = block_close(block_) == 0;
    const int close_reason = errno;
    close();
    if (!flushed || !closed || loss != 0) {
        errno = !flushed ? flush_reason : !closed ? close_reason : loss;
        return -1;
    }
    return 0;
}

int32_t BufferedFile::read_at(int64_t position, void* buffer, int32_t count) {
    if (!owns_block()) {
        return no_block();
    }
    if (count <= 0) {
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

int32_t BufferedFile::pwrite(int64_t position, const void* buffer, int32_t count) {
    return chunks_at(position, static_cast<const unsigned char*>(buffer), count,
                     [](FileBlock* block, int64_t at, const unsigned char* from, int16_t n) {
                         return block_pwrite_or_refuse(block, at, from, n);
                     });
}

void delete_if_exists(const char* name) {
    name = block_path(name);
    if (platform_file.exists(name)) {
        platform_file.remove(name);
    }
}

}  // namespace torvane
