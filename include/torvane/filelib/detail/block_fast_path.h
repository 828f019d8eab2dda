#pragma once

// The inline fast paths of block_read, block_write and the seeks: a read
// served from the unread bytes, a write that fits the free room and a move
// inside the unread bytes cost no call out of line.
// Included by file_block.h; not for direct use.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <torvane/common/export.h>
#include <torvane/filelib/detail/always_inline.h>
#include <torvane/filelib/file_block.h>

namespace torvane {

namespace detail {

inline constexpr uint16_t block_buffer_start = sizeof(FileBlock);

// The case that a fast path serves, for g++ and clang to lay out as the
// straight path.
TORVANE_ALWAYS_INLINE inline bool served(bool condition) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_expect(static_cast<long>(condition), 1) != 0;
#else
    return condition;
#endif
}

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

TORVANE_ALWAYS_INLINE inline uint64_t block_state(const FileBlock* block) {
    uint64_t state = 0;
    std::memcpy(&state, reinterpret_cast<const unsigned char*>(block) + block_state_offset,
                sizeof state);
    return state;
}

TORVANE_ALWAYS_INLINE inline void block_set_state(FileBlock* block, uint64_t state) {
    std::memcpy(reinterpret_cast<unsigned char*>(block) + block_state_offset, &state, sizeof state);
}

TORVANE_ALWAYS_INLINE inline unsigned char* block_at(FileBlock* block, uint64_t state) {
    return reinterpret_cast<unsigned char*>(block) +
           static_cast<uint16_t>(state >> block_cursor_shift);
}

// The word after n unread bytes were taken: cursor + n, avail - n (n <= avail).
TORVANE_ALWAYS_INLINE inline uint64_t block_taken(uint64_t state, uint64_t n) {
    return state + (n << block_cursor_shift) - (n << block_avail_shift);
}

// avail as 16 unsigned bits with the chosen bits of FB_FILLED and FB_PENDING
// above it, from bit 24 on: one number, so that a fast path tests its case
// with one comparison. On a little-endian machine one shift and one mask.
inline constexpr int block_side_bit = 24;
inline constexpr uint32_t block_side_filled = uint32_t{FB_FILLED} << block_side_bit;
inline constexpr uint32_t block_side_pending = uint32_t{FB_PENDING} << block_side_bit;
TORVANE_ALWAYS_INLINE inline uint32_t block_avail_with(uint64_t state, uint8_t sides) {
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

// The test of a one-byte read: read data with a byte unread. On a
// little-endian machine on the word in place, against a constant that a loop
// keeps in a register; elsewhere through block_avail_with.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
TORVANE_ALWAYS_INLINE inline bool block_byte_unread(uint64_t state) {
    return block_avail_with(state, FB_FILLED) > block_side_filled;
}
#else
TORVANE_ALWAYS_INLINE inline bool block_byte_unread(uint64_t state) {
    return (state & uint64_t{block_side_filled | 0xFFFF} << 32) > uint64_t{block_side_filled} << 32;
}
#endif

// The test of a one-byte write after pending bytes: FB_PENDING the only flag,
// and count below size. The room comes from size, as avail tells it only
// since a drain: since a flush or a reset avail counts down from 0. Two
// narrow loads that the compiler keeps as compares with memory, each marked
// as the case served so that g++ keeps the store on the straight path.
TORVANE_ALWAYS_INLINE inline bool block_room_for_a_byte(const FileBlock* block) {
    return served(block->flags == FB_PENDING) && served(block->count < block->size);
}

// Delivers n bytes from the unread bytes when more than n remain; false,
// with nothing touched, otherwise (and for n < 0).
TORVANE_ALWAYS_INLINE inline bool block_read_buffered(FileBlock* block, void* dest, int16_t n) {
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
    block_set_state(block, block_taken(state, want));
    return true;
}

// The next unread byte, 0 to 255, when the buffer holds read data with at
// least one byte unread (the last one too, unlike block_read); -1, with
// nothing touched, otherwise.
TORVANE_ALWAYS_INLINE inline int block_get_buffered(FileBlock* block) {
    const uint64_t state = block_state(block);
    if (!block_byte_unread(state)) {
        return -1;
    }
    const int byte = *block_at(block, state);
    block_set_state(block, block_taken(state, 1));
    return byte;
}

// The unread bytes up to and including the first `delimiter` among the next
// `count`, delivered to dest when they hold one: their number. 0, with
// nothing touched, when they hold none, for a count of 0 or less, and without
// unread bytes.
TORVANE_ALWAYS_INLINE inline int32_t block_line_buffered(FileBlock* block, void* dest,
                                                         int32_t count, unsigned char delimiter) {
    const uint64_t state = block_state(block);
    // Without read data this wraps far above any avail.
    const uint32_t unread = block_avail_with(state, FB_FILLED) - block_side_filled;
    if (unread - 1U >= uint32_t{INT16_MAX} || count <= 0) {
        return 0;
    }
    const unsigned char* from = block_at(block, state);
    const auto scan = static_cast<uint32_t>(count) < unread ? static_cast<uint32_t>(count) : unread;
    const void* found = std::memchr(from, delimiter, scan);
    if (found == nullptr) {
        return 0;
    }
    const auto n = static_cast<uint32_t>(static_cast<const unsigned char*>(found) - from) + 1U;
    std::memcpy(dest, from, n);
    block_set_state(block, block_taken(state, n));
    return static_cast<int32_t>(n);
}

// Stores n bytes (1 or more) when they fit the free room, size minus count,
// of a buffer without read data, whatever avail holds; false, with nothing
// touched, otherwise (and for n <= 0). `state` is the block's word.
TORVANE_ALWAYS_INLINE inline bool block_write_in_room(FileBlock* block, uint64_t state,
                                                      const void* src, int16_t n) {
    // The free room, or none while the buffer holds read data; n - 1 below it
    // also rules out n <= 0.
    const int room = ((state >> block_flags_shift) & FB_FILLED) != 0
                         ? 0
                         : block->size - static_cast<int16_t>(state >> block_count_shift);
    if (static_cast<uint16_t>(n - 1) >= room) {
        return false;
    }
    std::memcpy(block_at(block, state), src, static_cast<uint16_t>(n));
    const auto step = static_cast<uint64_t>(n);
    const uint64_t grown = state + (step << block_cursor_shift) + (step << block_count_shift);
    // avail may go below 0 on the write side; its borrow stops at its field.
    const uint64_t taken = state - (step << block_avail_shift);
    block_set_state(block, (grown & ~block_avail_field) | (taken & block_avail_field) |
                               (uint64_t{FB_PENDING} << block_flags_shift));
    return true;
}

// Stores one byte when the buffer has room for it: after pending bytes, and
// in an empty buffer after an open, a create, a flush or a drain. False, with
// nothing touched, on a full buffer or one that holds read data.
TORVANE_ALWAYS_INLINE inline bool block_put_buffered(FileBlock* block, unsigned char byte) {
    const bool room = block_room_for_a_byte(block);
    const uint64_t state = block_state(block);
    if (room) {
        // Pending bytes: avail is the room since a drain (1 or more) or below
        // 0 since a flush, so one addition updates every field without a
        // borrow.
        *block_at(block, state) = byte;
        block_set_state(block, state + (uint64_t{1} << block_cursor_shift) +
                                   (uint64_t{1} << block_count_shift) -
                                   (uint64_t{1} << block_avail_shift));
        return true;
    }
    // The first byte of an empty buffer (FB_PENDING to set, and avail may be
    // 0, whose borrow must stop at its field), or a byte after a failure on
    // record: still inline.
    return block_write_in_room(block, state, &byte, 1);
}

// Stores n bytes (1 or more) when they fit the free room of a buffer without
// read data; false, with nothing touched, otherwise.
TORVANE_ALWAYS_INLINE inline bool block_write_buffered(FileBlock* block, const void* src,
                                                       int16_t n) {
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
        std::memcpy(block_at(block, state), src, static_cast<uint16_t>(n));
        block_set_state(block, state + (step << block_cursor_shift) + (step << block_count_shift) -
                                   (step << block_avail_shift));
        return true;
    }
    return block_write_in_room(block, state, src, n);
}

// A relative move inside the unread bytes (0 <= offset < avail), served from
// the buffer as block_seek's first step: the cursor and avail move, FB_EOF is
// cleared. False, with nothing touched, for any other move.
TORVANE_ALWAYS_INLINE inline bool block_skip_buffered(FileBlock* block, int64_t offset,
                                                      uint8_t whence) {
    const uint64_t state = block_state(block);
    if (whence != FB_SEEK_CURRENT || static_cast<uint64_t>(offset) > INT16_MAX ||
        block_avail_with(state, FB_FILLED) <= block_side_filled + static_cast<uint32_t>(offset)) {
        return false;
    }
    block_set_state(block, block_taken(state, static_cast<uint64_t>(offset)) &
                               ~(uint64_t{FB_EOF} << block_flags_shift));
    return true;
}

TORVANE_API int16_t block_seek_moving(FileBlock* block, int32_t offset, uint8_t whence);
TORVANE_API int16_t block_seek64_moving(FileBlock* block, int64_t offset, uint8_t whence);

}  // namespace detail

// Each served from the buffer, the common case, with no call out of line.
TORVANE_ALWAYS_INLINE inline int16_t block_read(FileBlock* block, void* dest, int16_t n) {
    return detail::block_read_buffered(block, dest, n) ? n
                                                       : detail::block_read_refill(block, dest, n);
}

TORVANE_ALWAYS_INLINE inline int16_t block_write(FileBlock* block, const void* src, int16_t n) {
    return detail::block_write_buffered(block, src, n) ? n
                                                       : detail::block_write_drain(block, src, n);
}

TORVANE_ALWAYS_INLINE inline int16_t block_seek(FileBlock* block, int32_t offset, uint8_t whence) {
    if (detail::block_skip_buffered(block, offset, whence)) {
        return 0;
    }
    return detail::block_seek_moving(block, offset, whence);
}

TORVANE_ALWAYS_INLINE inline int16_t block_seek64(FileBlock* block, int64_t offset,
                                                  uint8_t whence) {
    if (detail::block_skip_buffered(block, offset, whence)) {
        return 0;
    }
    return detail::block_seek64_moving(block, offset, whence);
}

}  // namespace torvane
