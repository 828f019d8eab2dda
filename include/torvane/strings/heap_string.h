#pragma once

/// @file
/// The string whose characters live in a heap buffer it owns.

#include <cstdint>

#include <torvane/common/export.h>
#include <torvane/strings/bounded_string.h>

namespace torvane {

/// A string whose characters live in a heap buffer that it owns. When the heap
/// refuses a buffer, the program ends with an "out of string mem" message.
class TORVANE_API HeapString : public StringHeader {
public:
    /// A copy of `source` in a buffer of its length + 16 bytes (16 at least).
    explicit HeapString(const StringHeader& source);
    /// A buffer of its own, made as from any other string.
    HeapString(const HeapString& other);
    /// Takes the other's buffer; the other then owns none.
    HeapString(HeapString&& other) noexcept;
    /// Replaces the text with a copy of the other's, in a new buffer.
    HeapString& operator=(const HeapString& other);
    /// Takes the other's buffer and releases this one's.
    HeapString& operator=(HeapString&& other) noexcept;
    /// Releases the buffer.
    ~HeapString();

    /// Moves the text into a new buffer of n bytes, cut to n - 1 characters,
    /// with every byte behind it zero. n of 0 ends the program.
    void resize(int16_t n);

private:
    void allocate();
    void swap(HeapString& other) noexcept;
};

/// The decimal text of `value` as a heap string.
TORVANE_API HeapString long_to_heap_string(int32_t value);

}  // namespace torvane
