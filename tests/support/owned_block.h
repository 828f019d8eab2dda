#pragma once

#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

namespace torvane::testing {

/// A block with a buffer of `size` bytes, freed (its file closed) at the end of
/// the scope. The tests and the DOS check programs share it.
class OwnedBlock {
public:
    explicit OwnedBlock(uint16_t size = 64) : block_(block_alloc(size)) {}
    ~OwnedBlock() { block_free(block_); }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    FileBlock* get() const { return block_; }
    FileBlock* operator->() const { return block_; }

private:
    FileBlock* block_;
};

}  // namespace torvane::testing
