#pragma once

// The inline fast paths of block_read and block_write: a read served from the
// unread bytes and a write that fits the free room cost no call out of line.
// Included by file_block.h; not for direct use.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <torvane/filelib/file_block.h>

namespace torvane {

namespace detail {

inline constexpr uint16_t block_buffer_start = sizeof(FileBlock);

// Adds n bytes that fit the free room to the pending bytes.
inline void block_store(FileBlock* block, const void* src, int16_t n) {
    std::memcpy(block_data(block), src, static_cast<std::size_t>(n));
    block->count = static_cast<int16_t>(block->count + n);
    block->avail = static_cast<int16_t>(block->avail - n);
    block->flags |= FB_PENDING;
    block->cursor = static_cast<uint16_t>(block->cursor + n);
}

int16_t block_read_refill(FileBlock* block, void* dest, int16_t n);
int16_t block_write_drain(FileBlock* block, const void* src, int16_t n);

}  // namespace detail

// The fast paths load and store cursor, count, avail, mode and flags, the
// header's last eight bytes, as one word: each field stays exact after every
// call, and a run of calls waits on one store per block, not on four narrow
// read-modify-writes.
namespace detail {

inline constexpr std::size_t block_state_offset = 4;
static_assert(offsetof(FileBlock, cursor) == block_state_offset &&
                  offsetof(FileBlock, count) == block_state_offset + 2 &&
                  offsetof(FileBlock, avail) == block_state_offset + 4 &&
                  offsetof(FileBlock, flags) == block_state_offset + 7,
              "the word's fields and their shifts below");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr int block_cursor_shift = 48, block_count_shift = 32, block_avail_shift = 16,
                     block_flags_shift = 0;
#else
inline constexpr int block_cursor_shift = 0, block_count_shift = 16, block_avail_shift = 32,
                     block_flags_shift = 56;
#endif
inline constexpr uint64_t block_avail_field = uint64_t{0xFFFF} << block_avail_shift;

inline uint64_t block_state(const FileBlock* block) {
    uint64_t state = 0;
    std::memcpy(&state, reinterpret_cast<const unsigned char*>(block) + block_state_offset,
                sizeof state);
    return state;
}

inline void block_set_state(FileBlock* block, uint64_t state) {
    std::memcpy(reinterpret_cast<unsigned char*>(block) + block_state_offset, &state, sizeof state);
}

inline unsigned char* block_at(FileBlock* block, uint64_t state) {
    return reinterpret_cast<unsigned char*>(block) +
           static_cast<uint16_t>(state >> block_cursor_shift);
}

}  // namespace detail

// Served from the unread bytes, the common case, with no call out of line.
inline int16_t block_read(FileBlock* block, void* dest, int16_t n) {
    const uint64_t state = detail::block_state(block);
    // One test, so that the compilers lay this case out as the straight path:
    // the unread bytes, or none when the buffer holds no read data.
    const auto unread = static_cast<uint16_t>(
        static_cast<uint16_t>(state >> detail::block_avail_shift) &
        -static_cast<uint16_t>((state >> detail::block_flags_shift) & FB_FILLED));
    const auto want = static_cast<uint16_t>(n);
    if (want < unread) {
        if (n > 0) {  // a zero-length read may come with no destination at all
            std::memcpy(dest, detail::block_at(block, state), want);
        }
        // cursor + n and avail - n stay inside their fields (n < avail).
        detail::block_set_state(block, state + (uint64_t{want} << detail::block_cursor_shift) -
                                           (uint64_t{want} << detail::block_avail_shift));
        return n;
    }
    return detail::block_read_refill(block, dest, n);
}

// Stored in the free room, the common case, with no call out of line.
inline int16_t block_write(FileBlock* block, const void* src, int16_t n) {
    const uint64_t state = detail::block_state(block);
    // The free room, or none while the buffer holds read data; n - 1 below it
    // also rules out n <= 0.
    const int room = ((state >> detail::block_flags_shift) & FB_FILLED) != 0
                         ? 0
                         : block->size - static_cast<int16_t>(state >> detail::block_count_shift);
    if (static_cast<uint16_t>(n - 1) < room) {
        std::memcpy(detail::block_at(block, state), src, static_cast<std::size_t>(n));
        const auto step = static_cast<uint64_t>(n);
        const uint64_t grown =
            state + (step << detail::block_cursor_shift) + (step << detail::block_count_shift);
        const uint64_t avail_step = step << detail::block_avail_shift;
        // With bytes already pending and avail at least n (as an unsigned
        // field), one addition updates every field without a borrow out of
        // avail: the next call waits on nothing longer than that addition.
        const bool pending = ((state >> detail::block_flags_shift) & FB_PENDING) != 0;
        const auto avail = static_cast<uint16_t>(state >> detail::block_avail_shift);
        if (pending && avail >= step) {
            detail::block_set_state(block, grown - avail_step);
            return n;
        }
        // avail may go below 0 on the write side; its borrow stops at its field.
        const uint64_t taken = state - avail_step;
        detail::block_set_state(block, (grown & ~detail::block_avail_field) |
                                           (taken & detail::block_avail_field) |
                                           (uint64_t{FB_PENDING} << detail::block_flags_shift));
        return n;
    }
    return detail::block_write_drain(block, src, n);
}

}  // namespace torvane
