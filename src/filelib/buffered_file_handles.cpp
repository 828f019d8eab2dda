// The file object over a handle the program already holds, and over copies of
// the process's standard streams.

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/block_internal.h"
#include "src/filelib/platform_file.h"

namespace torvane {

// The block is released without its file: the handle stays the caller's.
void BufferedFile::take_handle(int32_t handle, uint16_t access) {
    if (!owns_block()) {
        return;
    }
    const auto code = static_cast<uint8_t>(access & 0xFF);
    block_reset(block_);
    // Only the two low access bits choose the mode, stored one higher: access 0 gives mode 1,
    // access 2 gives mode 3.
    block_->mode = static_cast<uint8_t>((code & 3) + 1);
    // The reason for a handle that never reaches block_take_handle: -1 gives EBADF, 40000 gives
    // EMFILE because it exceeds the block's 16-bit handle.
    int reason = handle < 0 ? EBADF : EMFILE;
    if (handle >= 0 && handle <= INT16_MAX) {
        if (block_take_handle(block_, static_cast<int16_t>(handle)) == 0) {
            return;
        }
        reason = errno;
    }
    // close() may change errno, so the reason is put back after it.
    close();
    errno = reason;
}

BufferedFile BufferedFile::from_handle(int32_t handle, uint16_t access, int32_t buffer_size) {
    BufferedFile file(factory_size(buffer_size));
    file.take_handle(handle, access);
    return file;
}

BufferedFile BufferedFile::standard_stream(int32_t stream, uint16_t access, int32_t buffer_size) {
    BufferedFile file(factory_size(buffer_size));
    // Tested before the duplicate, so a file without a block leaves no copy to close.
    if (!file.owns_block()) {
        return file;
    }
    const int16_t copy = platform_file.duplicate(stream);
    if (copy < 0) {
        const int reason = errno;
        file.close();
        errno = reason;
        return file;
    }
    file.take_handle(copy, access);
    // take_handle returns nothing: a missing block is the sign that it failed. The copy was made
    // here and no caller knows its number, so it is closed here, with errno kept across the close.
    if (!file.owns_block()) {
        const int reason = errno;
        platform_file.close(copy);
        errno = reason;
    }
    return file;
}

BufferedFile BufferedFile::standard_input(int32_t buffer_size) {
    return standard_stream(0, FB_ACCESS_READ, buffer_size);
}

BufferedFile BufferedFile::standard_output(int32_t buffer_size) {
    return standard_stream(1, FB_ACCESS_WRITE, buffer_size);
}

BufferedFile BufferedFile::standard_error(int32_t buffer_size) {
    return standard_stream(2, FB_ACCESS_WRITE, buffer_size);
}

}  // namespace torvane
