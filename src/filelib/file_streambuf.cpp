// The std::streambuf over a file object: the stream works in the block's own
// buffer, and the block's fields catch up at each hand-back.

#include <torvane/filelib/file_streambuf.h>

#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

namespace torvane {

namespace {

char* address_of(FileBlock* block, uint16_t offset) {
    return reinterpret_cast<char*>(block) + offset;
}

}  // namespace

FileStreamBuf::FileStreamBuf(BufferedFile& file) : file_(file) {}

FileStreamBuf::~FileStreamBuf() {
    hand_back();
}

// The get area spans the fill (from its start, for a put-back), so the cursor
// is where the stream's next byte is; the put area starts at the cursor, so
// its bytes are pending as block_write would have stored them.
void FileStreamBuf::hand_back() {
    FileBlock* block = file_.block();
    if (block == nullptr) {  // the file was closed under the stream: nothing to keep
        setg(nullptr, nullptr, nullptr);
        setp(nullptr, nullptr);
        return;
    }
    if (gptr() != nullptr) {
        block->cursor = static_cast<uint16_t>(gptr() - address_of(block, 0));
        block->avail = static_cast<int16_t>(egptr() - gptr());
        setg(nullptr, nullptr, nullptr);
    }
    if (pbase() != nullptr) {
        const auto put = static_cast<int16_t>(pptr() - pbase());
        if (put > 0) {
            block->cursor = static_cast<uint16_t>(block->cursor + put);
            block->count = static_cast<int16_t>(block->count + put);
            block->avail = static_cast<int16_t>(block->avail - put);
            block->flags |= FB_PENDING;
        }
        setp(nullptr, nullptr);
    }
}

FileStreamBuf::int_type FileStreamBuf::underflow() {
    hand_back();
    const unsigned char* unread = nullptr;
    const int32_t n = file_.peek(&unread);  // pending bytes first
    if (n <= 0) {
        return traits_type::eof();
    }
    FileBlock* block = file_.block();
    char* next = address_of(block, block->cursor);
    setg(address_of(block, detail::block_buffer_start), next, next + n);
    return traits_type::to_int_type(*next);
}

FileStreamBuf::int_type FileStreamBuf::overflow(int_type c) {
    hand_back();
    FileBlock* block = file_.block();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    if (block == nullptr) {
        return traits_type::eof();
    }
    // A full buffer goes to the file inside put(), which records a loss.
    if (!file_.put(static_cast<unsigned char>(traits_type::to_char_type(c)))) {
        return traits_type::eof();
    }
    if ((block->flags & FB_FILLED) == 0 && block->count < block->size) {
        setp(address_of(block, block->cursor),
             address_of(block, static_cast<uint16_t>(detail::block_buffer_start + block->size)));
    }
    return c;
}

int FileStreamBuf::sync() {
    hand_back();
    if (!file_.is_open()) {
        return -1;
    }
    return file_.flush() == 0 ? 0 : -1;
}

FileStreamBuf::pos_type FileStreamBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                               std::ios_base::openmode /*which*/) {
    hand_back();
    const uint8_t whence = direction == std::ios_base::beg   ? FB_SEEK_START
                           : direction == std::ios_base::cur ? FB_SEEK_CURRENT
                                                             : FB_SEEK_END;
    if (file_.seek(offset, whence) != 0) {
        return pos_type(off_type(-1));
    }
    const int64_t position = file_.tell();
    return pos_type(off_type(position));
}

FileStreamBuf::pos_type FileStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace torvane
