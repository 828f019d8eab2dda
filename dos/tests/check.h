#pragma once

// The DOS check programs' frame: each case is a named group of checks; a
// failed check prints its case, line and expression; the program ends with
// "N passed, M failed" and status 0 when nothing failed, 1 otherwise. A fault
// row prints the result, errno and flags that the real DOS call produced.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <dos_call.h>
#include <dos_memory.h>
#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/owned_block.h"

namespace dos_check {

inline const char* current_case = "";
inline int passed = 0;
inline int failed = 0;

inline void begin(const char* name) {
    current_case = name;
}

inline void that(bool ok, const char* what, int line) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAILED %s (line %d): %s\n", current_case, line, what);
}

/// Prints what a real fault gave: the call's result, errno and the block's flags.
inline void fault_seen(const char* name, int64_t result, const torvane::FileBlock* block) {
    std::printf("fault %s: result %lld, errno %d, flags 0x%x\n", name,
                static_cast<long long>(result), errno, block != nullptr ? block->flags : 0);
}

inline int summary() {
    std::printf("stack high-water %u bytes, heap high-water %u of %u bytes\n",
                dos_stack_high_water(), dos_heap_high_water(), dos_heap_bytes());
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

/// The byte every check file holds at `position`, so that a misplaced byte shows.
inline unsigned char pattern_at(int64_t position) {
    return static_cast<unsigned char>(position * 7 + (position >> 8) * 3 + 1);
}

inline void fill_pattern(unsigned char* to, int64_t position, int16_t n) {
    for (int16_t i = 0; i < n; ++i) {
        to[i] = pattern_at(position + i);
    }
}

inline bool holds_pattern(const unsigned char* bytes, int64_t position, int16_t n) {
    for (int16_t i = 0; i < n; ++i) {
        if (bytes[i] != pattern_at(position + i)) {
            return false;
        }
    }
    return true;
}

using Block = torvane::testing::OwnedBlock;

/// Writes `length` pattern bytes from position 0 through a fresh block of
/// `size` bytes, in chunks of up to 1,000.
inline bool write_pattern_file(const char* name, uint16_t size, int32_t length) {
    constexpr int16_t chunk = 1000;
    static unsigned char bytes[chunk];
    Block block(size);
    if (block.get() == nullptr ||
        torvane::block_create(block.get(), name, torvane::FB_ACCESS_READWRITE) != 0) {
        return false;
    }
    for (int32_t at = 0; at < length; at += chunk) {
        const auto n = static_cast<int16_t>(length - at < chunk ? length - at : chunk);
        fill_pattern(bytes, at, n);
        if (torvane::block_write(block.get(), bytes, n) != n) {
            return false;
        }
    }
    return torvane::block_close(block.get()) == 0;
}

/// Closes a DOS handle behind the library's back.
inline bool dos_close(int16_t handle) {
    return !dos_close_handle(static_cast<uint16_t>(handle)).failed;
}

/// The file's length as DOS reports it, through a handle of its own; -1 when
/// it cannot be opened.
inline int64_t dos_file_length(const char* name) {
    const DosResult opened = dos_open_file(name, 0);
    if (opened.failed) {
        return -1;
    }
    const auto handle = static_cast<uint16_t>(opened.value);
    const DosResult end = dos_move_handle(handle, 2, 0);
    dos_close_handle(handle);
    return end.failed ? -1 : static_cast<int64_t>(end.value);
}

/// Makes (39h) or removes (3Ah) a directory; false when DOS refused.
inline bool dos_folder(uint16_t function, const char* name) {
    DosRegisters r = {function, 0, 0, dos_offset(name), 0};
    return !dos_call(r);
}

/// The program's segment (its PSP: CS = DS = ES = SS).
inline uint16_t own_segment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

/// A byte outside the program's segment.
inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%fs\n\tmovw %1, %%fs\n\tmovb %%fs:(%2), %0\n\tpopw %%fs"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t far_word(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(far_byte(segment, offset) |
                                 far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

}  // namespace dos_check

#define CHECK(condition) ::dos_check::that((condition), #condition, __LINE__)
