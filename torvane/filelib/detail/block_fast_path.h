#pragma once

// The inline fast paths of block_read, block_write and the seeks: a read
// served from the unread bytes, a write that fits the free room and a move
// inside the unread bytes cost no call out of line.
// Included by file_block.h; not for direct use.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <torvane/common/export.h>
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

TORVANE_API int16_t block_read_refill(FileBlock* block, void* dest, int16_t n);
TORVANE_API int16_t block_write_drain(FileBlock* block, const void* src, int16_t n);

// The fast paths load and store cursor, count, avail, mode and flags, the
// header's last eight bytes, as one word: each field stays exact after every
// call, and a run of calls waits on one store per block, not on four narrow
// read-modify-writes.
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

// avail as 16 unsigned bits with the chosen bits of FB_FILLED and FB_PENDING
// above it, from bit 24 on: one number, so that a fast path tests its case
// with one comparison. On a little-endian machine one shift and one mask.
inline constexpr int block_side_bit = 24;
inline constexpr uint32_t block_side_filled = uint32_t{FB_FILLED} << block_side_bit;
inline constexpr uint32_t block_side_pending = uint32_t{FB_PENDING} << block_side_bit;
inline uint32_t block_avail_with(uint64_t state, uint8_t sides) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint32_t>((state >> block_avail_shift) & 0xFFFF) |
           static_cast<uint32_t>((state >> block_flags_shift) & sides) << block_side_bit;
#else
    static_assert(block_avail_shift == 32 && block_flags_shift == 56 && block_side_bit == 24,
                  "avail and flags in the word's upper half");
    return static_cast<uint32_t>(state >> block_avail_shift) &
           (uint32_t{0xFFFF} | uint32_t{sides} << block_side_bit);
#endif
}

// Delivers n bytes from the unread bytes when more than n remain; false,
// with nothing touched, otherwise (and for n < 0).
inline bool block_read_buffered(FileBlock* block, void* dest, int16_t n) {
    const uint64_t state = block_state(block);
    const auto want = static_cast<uint16_t>(n);
    // Read data with avail above n; a negative n is 32,768 or more here.
    if (block_avail_with(state, FB_FILLED) <= block_side_filled + want) {
        return false;
    }
    if (n > 0) {  // a zero-length read may come with no destination at all
        std::memcpy(dest, block_at(block, state), want);
    }
    // cursor + n and avail - n stay inside their fields (n < avail).
    block_set_state(block, state + (uint64_t{want} << block_cursor_shift) -
                               (uint64_t{want} << block_avail_shift));
    return true;
}

// Stores n bytes (1 or more) when they fit the free room of a buffer without
// read data; false, with nothing touched, otherwise.
inline bool block_write_buffered(FileBlock* block, const void* src, int16_t n) {
    const uint64_t state = block_state(block);
    const auto step = static_cast<uint64_t>(n);
    // With bytes pending since a drain, avail is the free room (after a flush
    // or a reset it counts down from 0 instead, below 0). Pending bytes and no
    // read data, with avail from n to 32,767, is one unsigned range; then one
    // addition updates every field, without a borrow out of avail: the next
    // call waits on nothing longer than that addition.
    const uint32_t pending_room = block_avail_with(state, FB_FILLED | FB_PENDING);
    if (n > 0 && pending_room - (block_side_pending + static_cast<uint32_t>(n)) <=
                     uint32_t{INT16_MAX} - static_cast<uint32_t>(n)) {
        std::memcpy(block_at(block, state), src, static_cast<std::size_t>(n));
        block_set_state(block, state + (step << block_cursor_shift) + (step << block_count_shift) -
                                   (step << block_avail_shift));
        return true;
    }
    // The free room, or none while the buffer holds read data; n - 1 below it
    // also rules out n <= 0.
    const int room = ((state >> block_flags_shift) & FB_FILLED) != 0
                         ? 0
                         : block->size - static_cast<int16_t>(state >> block_count_shift);
    if (static_cast<uint16_t>(n - 1) >= room) {
        return false;
    }
    std::memcpy(block_at(block, state), src, static_cast<std::size_t>(n));
    const uint64_t grown = state + (step << block_cursor_shift) + (step << block_count_shift);
    // avail may go below 0 on the write side; its borrow stops at its field.
    const uint64_t taken = state - (step << block_avail_shift);
    block_set_state(block, (grown & ~block_avail_field) | (taken & block_avail_field) |
                               (uint64_t{FB_PENDING} << block_flags_shift));
    return true;
}

// A relative move inside the unread bytes (0 <= offset < avail), served from
// the buffer as block_seek's first step: the cursor and avail move, FB_EOF is
// cleared. False, with nothing touched, for any other move.
inline bool block_skip_buffered(FileBlock* block, int64_t offset, uint8_t whence) {
    const uint64_t state = block_state(block);
    if (whence != FB_SEEK_CURRENT || static_cast<uint64_t>(offset) > INT16_MAX ||
        block_avail_with(state, FB_FILLED) <= block_side_filled + static_cast<uint32_t>(offset)) {
        return false;
    }
    const auto step = static_cast<uint64_t>(offset);
    block_set_state(block, (state + (step << block_cursor_shift) - (step << block_avail_shift)) &
                               ~(uint64_t{FB_EOF} << block_flags_shift));
    return true;
}

TORVANE_API int16_t block_seek_moving(FileBlock* block, int32_t offset, uint8_t whence);
TORVANE_API int16_t block_seek64_moving(FileBlock* block, int64_t offset, uint8_t whence);

}  // namespace detail

// Each served from the buffer, the common case, with no call out of line.
inline int16_t block_read(FileBlock* block, void* dest, int16_t n) {
    return detail::block_read_buffered(block, dest, n) ? n
                                                       : detail::block_read_refill(block, dest, n);
}

inline int16_t block_write(FileBlock* block, const void* src, int16_t n) {
    return detail::block_write_buffered(block, src, n) ? n
                                                       : detail::block_write_drain(block, src, n);
}

inline int16_t block_seek(FileBlock* block, int32_t offset, uint8_t whence) {
    if (detail::block_skip_buffered(block, offset, whence)) {
        return 0;
    }
    return detail::block_seek_moving(block, offset, whence);
}

inline int16_t block_seek64(FileBlock* block, int64_t offset, uint8_t whence) {
    if (detail::block_skip_buffered(block, offset, whence)) {
        return 0;
    }
    return detail::block_seek64_moving(block, offset, whence);
}

}  // namespace torvane
