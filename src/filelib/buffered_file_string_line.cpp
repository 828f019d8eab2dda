// The file object a line of any length at a time, into a std::string.
//
// Built with exceptions, unlike the rest of the library: a string that cannot
// grow throws, and the throw must end here, as ENOMEM.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"

namespace torvane {

namespace {

// False when the string could not take the bytes (it is as it was). An
// append, not an assign: libstdc++'s append takes half the instructions.
bool append_to(std::string& line, const unsigned char* bytes, int32_t n) {
    if (line.size() > static_cast<std::size_t>(INT32_MAX - n)) {
        return false;  // beyond what the length's int32_t can give
    }
    try {
        line.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// The common case first: the whole line among the unread bytes, one memchr
// and one copy into the string.
int32_t BufferedFile::read_line(std::string& line, unsigned char delimiter) {
    if ((block_->flags & FB_FILLED) != 0 && block_->avail > 0) {  // never so without a block
        const unsigned char* unread = block_data(block_);
        const void* found = std::memchr(unread, delimiter, static_cast<std::size_t>(block_->avail));
        if (found != nullptr) {
            const auto n =
                static_cast<int32_t>(static_cast<const unsigned char*>(found) - unread) + 1;
            line.clear();
            if (!append_to(line, unread, n)) {
                errno = ENOMEM;
                return -1;
            }
            block_take(block_, n);
            return n;
        }
    }
    line.clear();
    return read_line_pieces(line, delimiter);
}

// A line across fills: each piece appended, a fill (peek) only when no unread
// byte is left.
int32_t BufferedFile::read_line_pieces(std::string& line, unsigned char delimiter) {
    if (!owns_block()) {
        return no_block();
    }
    for (;;) {
        const unsigned char* unread = nullptr;
        const int32_t n = peek(&unread);
        if (n <= 0) {
            return n < 0 ? -1 : static_cast<int32_t>(line.size());
        }
        const auto* found = static_cast<const unsigned char*>(
            std::memchr(unread, delimiter, static_cast<std::size_t>(n)));
        const int32_t take = found == nullptr ? n : static_cast<int32_t>(found - unread) + 1;
        if (!append_to(line, unread, take)) {
            errno = ENOMEM;
            return -1;
        }
        block_take(block_, take);
        if (found != nullptr) {
            return static_cast<int32_t>(line.size());
        }
    }
}

}  // namespace torvane
