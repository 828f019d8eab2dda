#pragma once

// The bytes that block_alloc keeps in front of the block's 12-byte header, in
// the same allocation: the file object's loss record, and where the allocation
// starts. The block calls never touch them; block_free and the file object do.

#include <cstddef>
#include <cstdint>

#include <torvane/filelib/file_block.h>

namespace torvane::detail {

// Every errno of the three platforms fits the byte of first_loss: the highest
// are Linux's 133, the Windows runtime's 140 and the DOS runtime's 84.
struct BlockPrefix {
    int16_t loss;        ///< errno of the first lost write since the open or clear_error(); 0 none
    uint8_t first_loss;  ///< errno of the first lost write since the open; only the close clears it
#if defined(TORVANE_DOS)
    uint8_t unused;  ///< keeps the size even
#else
    uint8_t lead;  ///< bytes from the allocation's start to the header (at most 64)
#endif
};
static_assert(sizeof(BlockPrefix) == 4, "the prefix and the header fill 16 bytes");

inline constexpr std::size_t block_lead_minimum = sizeof(BlockPrefix) + sizeof(FileBlock);

// The buffer starts on a 64-byte boundary, so that where malloc puts the block
// does not decide the speed of the system's copies into it. DOS has no such
// copy and little memory: there the prefix lies at the allocation's start.
#if defined(TORVANE_DOS)
inline constexpr std::size_t block_alignment_slack = 0;
#else
inline constexpr std::size_t block_buffer_alignment = 64;
// malloc aligns its result for any object: the first 64-byte boundary at
// least block_lead_minimum past it lies at most `slack` further on.
inline constexpr std::size_t block_heap_alignment = alignof(std::max_align_t);
static_assert(block_heap_alignment <= block_buffer_alignment, "malloc aligns less than 64");
inline constexpr std::size_t block_alignment_slack =
    block_buffer_alignment - block_heap_alignment +
    (block_heap_alignment - block_lead_minimum % block_heap_alignment) % block_heap_alignment;
#endif

/// Bytes to allocate for a buffer of `size`: the prefix, the header, the buffer,
/// and the most the start may have to move on from what malloc returns.
inline constexpr std::size_t block_allocation_size(uint16_t size) {
    return block_lead_minimum + size + block_alignment_slack;
}

inline BlockPrefix* block_prefix(FileBlock* block) {
    return reinterpret_cast<BlockPrefix*>(reinterpret_cast<unsigned char*>(block) -
                                          sizeof(BlockPrefix));
}

inline const BlockPrefix* block_prefix(const FileBlock* block) {
    return reinterpret_cast<const BlockPrefix*>(reinterpret_cast<const unsigned char*>(block) -
                                                sizeof(BlockPrefix));
}

/// The header inside a fresh allocation of block_allocation_size(), with its
/// prefix written: no loss recorded.
inline FileBlock* block_place(void* allocation) {
    auto* start = static_cast<unsigned char*>(allocation);
    std::size_t lead = block_lead_minimum;
#if !defined(TORVANE_DOS)
    const auto buffer = reinterpret_cast<std::uintptr_t>(start + lead);
    lead += (block_buffer_alignment - buffer % block_buffer_alignment) % block_buffer_alignment;
#endif
    auto* block = reinterpret_cast<FileBlock*>(start + lead - sizeof(FileBlock));
    BlockPrefix* prefix = block_prefix(block);
#if !defined(TORVANE_DOS)
    prefix->lead = static_cast<uint8_t>(lead - sizeof(FileBlock));
#else
    prefix->unused = 0;
#endif
    prefix->loss = 0;
    prefix->first_loss = 0;
    return block;
}

/// The start of the allocation that holds the block, for the heap to release.
inline void* block_allocation(FileBlock* block) {
#if defined(TORVANE_DOS)
    return block_prefix(block);
#else
    return reinterpret_cast<unsigned char*>(block) - block_prefix(block)->lead;
#endif
}

}  // namespace torvane::detail
