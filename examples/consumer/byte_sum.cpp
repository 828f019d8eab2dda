#include "byte_sum.h"

#include <memory>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

bool byte_sum(const char* path, int64_t* length, uint64_t* sum) {
    const std::unique_ptr<torvane::FileBlock, torvane::FileBlock* (*)(torvane::FileBlock*)> block(
        torvane::block_alloc(4096), torvane::block_free);
    if (!block || torvane::block_open(block.get(), path, torvane::FB_ACCESS_READ) != 0) {
        return false;
    }
    *length = 0;
    *sum = 0;
    // One byte a call: the inline fast path serves most, the library's refill
    // the rest.
    unsigned char byte = 0;
    while (torvane::block_read(block.get(), &byte, 1) == 1) {
        ++*length;
        *sum += byte;
    }
    return (block->flags & torvane::FB_ERROR) == 0;
}
