#include <torvane/strings/heap_string.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include <torvane/common/fatal_error.h>
#include <torvane/strings/number_text.h>
#include "src/common/heap.h"

namespace torvane {
namespace {

// The size asked for, as five digits, in place of the template's leading zeros.
[[noreturn]] void out_of_memory(const char* message_template, int32_t requested) {
    char message[32];
    std::strcpy(message, message_template);
    uint32_t digits = requested < 0 ? 0U : static_cast<uint32_t>(requested);
    for (int i = 4; i >= 0; --i) {
        message[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    fatal_error(message);
}

}  // namespace

HeapString::HeapString(const StringHeader& source) : StringHeader{nullptr, source.length, 0} {
    // The text, its terminator and 15 spare bytes, within a 16-bit size.
    const int32_t wanted = length + 16;
    size = static_cast<int16_t>(wanted > INT16_MAX ? INT16_MAX : wanted);
    allocate();
    // A moved-from heap string has no storage: its copy is the empty text.
    if (source.text == nullptr) {
        length = 0;
        text[0] = '\0';
        return;
    }
    std::memcpy(text, source.text, static_cast<std::size_t>(length) + 1);
}

HeapString::HeapString(const HeapString& other)
    : HeapString(static_cast<const StringHeader&>(other)) {}

HeapString::HeapString(HeapString&& other) noexcept
    : StringHeader{other.text, other.length, other.size} {
    other.text = nullptr;
    other.length = 0;
    other.size = 0;
}

HeapString& HeapString::operator=(const HeapString& other) {
    if (this != &other) {
        HeapString copy(other);
        swap(copy);
    }
    return *this;
}

HeapString& HeapString::operator=(HeapString&& other) noexcept {
    HeapString taken(std::move(other));
    swap(taken);
    return *this;
}

HeapString::~HeapString() {
    heap_release(text);
}

void HeapString::swap(HeapString& other) noexcept {
    std::swap(text, other.text);
    std::swap(length, other.length);
    std::swap(size, other.size);
}

void HeapString::allocate() {
    text = static_cast<char*>(heap_allocate(static_cast<std::size_t>(size)));
    if (text == nullptr) {
        out_of_memory("00000 out of string mem", size);
    }
}

void HeapString::resize(int16_t n) {
    // The new buffer comes before the old one goes, so the string always holds one.
    char* fresh = n > 0 ? static_cast<char*>(heap_allocate(static_cast<std::size_t>(n))) : nullptr;
    if (fresh == nullptr) {
        out_of_memory("00000 out of string mem rn", n);
    }
    const int16_t kept = length < n ? length : static_cast<int16_t>(n - 1);
    if (kept > 0) {
        std::memcpy(fresh, text, static_cast<std::size_t>(kept));
    }
    std::memset(fresh + kept, 0, static_cast<std::size_t>(n - kept));
    heap_release(text);
    text = fresh;
    length = kept;
    size = n;
}

HeapString long_to_heap_string(int32_t value) {
    return HeapString(long_to_text(value));
}

}  // namespace torvane
