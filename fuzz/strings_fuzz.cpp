// The string types against std::string: bounded strings of 5, 40 and 120
// characters, append, operator+, long_to_text against std::to_chars, and a
// heap string that is resized, appended to, copied and moved. Any difference
// traps.
//
// Input: steps until the input ends, each 1 byte kind then its arguments.
// A text is 1 byte length L then L bytes (cut at a zero byte); L = 255 is the
// null pointer.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <torvane/strings/bounded_string.h>
#include <torvane/strings/heap_string.h>
#include <torvane/strings/number_text.h>
#include "fuzz/fuzz_input.h"

namespace {

using torvane::BoundedString;
using torvane::HeapString;
using torvane::StringHeader;

using Input = FuzzInput;

// A text of the input; false for the null pointer.
bool read_text(FuzzInput& in, std::string* out) {
    // The byte count is only an upper limit: the text also ends early when the input runs out.
    uint8_t n = in.byte();
    out->clear();
    if (n == 255) {
        // The output stays empty here, so callers that expect a null pointer to act like an empty
        // text can use it as it is.
        return false;
    }
    for (uint8_t i = 0; i < n && !in.empty(); ++i) {
        char c = static_cast<char>(in.byte());
        if (c == '\0') {
            // The announced bytes after the zero stay in the input and decode as whatever is read
            // next: length 5 followed by a, b, 0, c, d gives "ab", and c is the next byte taken.
            break;
        }
        out->push_back(c);
    }
    return true;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "strings differ: %s\n", what);
        __builtin_trap();
    }
}

// Length, terminator and characters as the oracle has them, within `size`.
void same(const StringHeader& s, const std::string& expected, int16_t size, const char* what) {
    check(s.size == size, what);
    check(s.length == static_cast<int16_t>(expected.size()), what);
    check(s.length <= s.size - 1, what);
    // The extra byte compares the terminator. The checks above come first, so the compare stays
    // within the size the string claims.
    check(std::memcmp(s.text, expected.c_str(), expected.size() + 1) == 0, what);
}

template <int N>
bool inside(const BoundedString<N>& s) {
    auto at = reinterpret_cast<const char*>(&s);
    return s.text >= at && s.text + N + 1 <= at + sizeof(s);
}

template <int N>
void bounded(Input& in) {
    std::string a, b, c;
    bool has_a = read_text(in, &a), has_b = read_text(in, &b), has_c = read_text(in, &c);
    // Models truncation: with N = 5, "abcdefg" is expected to be held as "abcde".
    auto cut = [](const std::string& s) { return s.substr(0, N); };

    BoundedString<N> s(has_a ? a.c_str() : nullptr);
    std::string expected = cut(a);
    same(s, expected, N + 1, "constructor from text");
    check(inside(s), "text in the object");

    s.append(has_b ? b.c_str() : nullptr);
    // The first text was already cut, so only the room left takes new characters: N = 5, "abc" and
    // then "defg" give "abcde".
    expected = cut(expected + b);
    same(s, expected, N + 1, "append");

    BoundedString<N> joined = s + (has_c ? c.c_str() : nullptr);
    same(joined, cut(expected + c), N + 1, "operator+");
    same(s, expected, N + 1, "operator+ leaves its left operand");
    check(inside(joined), "operator+ result's text in the object");

    BoundedString<N> copy(joined);
    check(inside(copy) && copy.text != joined.text, "copy has its own storage");
    // Shared storage would show up in the source here, provided the text is shorter than N and
    // leaves room for the character.
    copy.append("#");
    same(joined, cut(expected + c), N + 1, "copy's append leaves the source");
}

void number(Input& in) {
    auto value = static_cast<int32_t>(in.four());
    // The longest value, -2147483648, takes 11 characters. No terminator is written by to_chars,
    // so the string is built from the range.
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string expected(digits, end);
    same(torvane::long_to_text(value), expected, 41, "long_to_text");
    HeapString heap = torvane::long_to_heap_string(value);
    same(heap, expected, static_cast<int16_t>(expected.size() + 16), "long_to_heap_string");
}

// The heap string under test and what it should hold.
struct HeapCase {
    HeapString string{BoundedString<40>("")};
    std::string text;
    int16_t size = 16;
};

// A new heap string is expected to have 16 bytes more than its text, capped at the 16-bit maximum:
// length 3 gives 19, length 32760 gives 32767.
int16_t made_size(std::size_t length) {
    return static_cast<int16_t>(length + 16 > 32767 ? 32767 : length + 16);
}

// Applies one operation to the heap string and to its oracle, then compares them. Text and size
// carry over to the next step, so each case must leave both up to date.
void heap_step(Input& in, HeapCase& h, uint8_t kind) {
    std::string t;
    switch (kind) {
        case 0: {  // made from a bounded string
            bool has = read_text(in, &t);
            BoundedString<120> source(has ? t.c_str() : nullptr);
            h.string = HeapString(source);
            h.text = t.substr(0, 120);
            h.size = made_size(h.text.size());
            same(h.string, h.text, h.size, "heap string from a bounded string");
            break;
        }
        case 1: {  // resized
            uint16_t v = in.two();
            // With the high bit set the size runs from 1 to 32767, otherwise from 1 to 300. It is
            // never 0, so n - 1 below cannot be negative.
            auto n =
                static_cast<int16_t>((v & 0x8000) != 0 ? 1 + (v & 0x7fff) % 32767 : 1 + v % 300);
            h.string.resize(n);
            h.text = h.text.substr(0, static_cast<std::size_t>(n - 1));
            h.size = n;
            same(h.string, h.text, h.size, "resize");
            for (int16_t i = h.string.length; i < n; ++i) {
                check(h.string.text[i] == '\0', "bytes behind the text zero after resize");
            }
            break;
        }
        case 2: {  // appended to, several times
            bool has = read_text(in, &t);
            int times = 1 + in.byte() % 200;
            for (int i = 0; i < times; ++i) {
                h.string.append(has ? t.c_str() : nullptr);
                // Appending is expected to cut at the present size, not to grow the buffer: size
                // 16 holds at most 15 characters.
                h.text = (h.text + t).substr(0, static_cast<std::size_t>(h.size - 1));
            }
            same(h.string, h.text, h.size, "append to a heap string");
            break;
        }
        case 3: {  // copied and moved
            HeapString copy(h.string);
            same(copy, h.text, made_size(h.text.size()), "copy");
            check(copy.text != h.string.text, "copy has its own buffer");
            // The cast selects construction from a StringHeader; without it the copy constructor
            // would be chosen again.
            HeapString from_header(static_cast<const StringHeader&>(h.string));
            same(from_header, h.text, made_size(h.text.size()), "made from a heap string");
            HeapString moved(std::move(copy));
            same(moved, h.text, made_size(h.text.size()), "moved");
            check(copy.text == nullptr && copy.length == 0 && copy.size == 0, "moved from");
            // Starts with a text of its own, so the assignment has to replace something.
            HeapString assigned(BoundedString<5>("x"));
            assigned = moved;
            same(assigned, h.text, made_size(h.text.size()), "copy assignment");
            assigned = std::move(moved);
            same(assigned, h.text, made_size(h.text.size()), "move assignment");
            h.string = std::move(assigned);
            // The copies are sized by their text, so an earlier resize is lost: "abc" in a size of
            // 300 comes back with 19.
            h.size = made_size(h.text.size());
            same(h.string, h.text, h.size, "moved back");
            break;
        }
        default:
            break;
    }
}

}  // namespace

// One heap string lives through the whole input, while the bounded and number steps start afresh
// each time. The step limit bounds the time a long input can take.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    HeapCase heap;
    int steps = 0;
    while (!in.empty() && steps++ < 2000) {
        uint8_t kind = in.byte() % 8;
        switch (kind) {
            case 0:
                bounded<5>(in);
                break;
            case 1:
                bounded<40>(in);
                break;
            case 2:
                bounded<120>(in);
                break;
            case 3:
                number(in);
                break;
            default:
                // Kinds 4 to 7 become heap steps 0 to 3.
                heap_step(in, heap, static_cast<uint8_t>(kind - 4));
                break;
        }
    }
    return 0;
}
