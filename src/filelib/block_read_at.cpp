// A read at any position through a fill that starts on a bufferful boundary.

#include <cstdint>

#include <torvane/filelib/file_block.h>

namespace torvane {

// The steps are the public calls themselves, so that the bytes, the result, the
// logical position and the flags are theirs.
int16_t block_read_at(FileBlock* block, int64_t position, void* dest, int16_t n) {
    // A position before the start fails in the first seek, as it is.
    const int64_t within = position > 0 ? position % block->size : 0;
    if (block_seek64(block, position - within, FB_SEEK_START) != 0) {
        return 0;
    }
    block_fill(block);
    // Past a fill that fell short of the position, this move goes to the file;
    // should it fail there, the fill's bytes are not the ones asked for.
    if (block_seek64(block, within, FB_SEEK_CURRENT) != 0) {
        return 0;
    }
    return block_read(block, dest, n);
}

}  // namespace torvane
