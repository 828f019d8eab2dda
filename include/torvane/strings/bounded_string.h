#pragma once

/// @file
/// The head every string shares, and strings with inline storage.

#include <cstdint>
#include <cstring>

#include <torvane/common/export.h>

namespace torvane {

/// The head every string shares: `text` holds `length` characters and a zero
/// byte within its `size` bytes of storage.
struct TORVANE_API StringHeader {
    char* text;      ///< the characters, zero-terminated
    int16_t length;  ///< characters before the zero byte
    int16_t size;    ///< bytes of storage behind `text`, the zero byte included

    /// Appends as much of `more` as the storage holds; a null pointer counts as
    /// the empty text. The storage never grows.
    void append(const char* more);
};

/// A string of at most N characters kept inside the object; text beyond the
/// capacity is dropped.
template <int N>
class BoundedString : public StringHeader {
    static_assert(N >= 0 && N < INT16_MAX, "size N + 1 must fit 16 bits");

public:
    /// The first N characters of `source` (null counts as empty).
    BoundedString(const char* source) : StringHeader{storage_, 0, N + 1} {
        std::size_t count = source == nullptr ? 0 : std::strlen(source);
        if (count > static_cast<std::size_t>(N)) {
            count = N;
        }
        length = static_cast<int16_t>(count);
        if (count > 0) {
            std::memcpy(storage_, source, count);
        }
        storage_[count] = '\0';
    }

    /// A copy with storage of its own.
    BoundedString(const BoundedString& other) : StringHeader{storage_, other.length, N + 1} {
        std::memcpy(storage_, other.text, static_cast<std::size_t>(other.length) + 1);
    }

    /// Not assignable: a generated assignment would copy `text` and leave it on
    /// the source.
    BoundedString& operator=(const BoundedString&) = delete;

    /// A new string holding this one followed by `more`, cut at N characters.
    BoundedString operator+(const char* more) const {
        BoundedString joined(*this);
        joined.append(more);
        return BoundedString(joined);
    }

private:
    char storage_[static_cast<std::size_t>(N) + 1];
};

}  // namespace torvane
