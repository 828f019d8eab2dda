/*
 * Checks a string that owns a heap buffer and records its text length and buffer size in 16-bit
 * fields. Construction sizes the buffer from the text; appending stays within that buffer and cuts
 * what does not fit, while a resize replaces its size, keeps the text that fits and leaves zeros
 * behind it. Copies get a buffer of their own, and moves hand the buffer over and leave a null
 * text. A refused allocation or a resize to nothing ends the process, so those cases run in a
 * child whose status and output are compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <torvane/strings/heap_string.h>
#include "tests/support/child_process.h"
#include "tests/support/heap_exhaustion.h"

namespace torvane {
namespace {

// This is compared with the child's whole output, so extra text, such as the "returned" printed
// when a body comes back, fails the test.
std::string banner(const std::string& message) {
    return testing::console_text("\n\nFatal Error Encountered:  \"" + message + "\"");
}

// Every byte from the end of the text to the end of the buffer is zero.
void expect_zero_behind_text(const HeapString& s) {
    // Starting at the length includes the terminator in the check. The ASSERT leaves this helper
    // at the first byte that is not zero, but the calling test goes on.
    for (int i = s.length; i < s.size; ++i) {
        ASSERT_EQ(s.text[i], '\0') << "byte " << i << " of " << s.size;
    }
}

// Leaves a freed block of n dirty bytes for the next request of that size, so
// a buffer that is not cleared shows its old bytes.
void dirty_heap(int n) {
    // Whether the next request gets this block is up to the allocator. If it does not, the checks
    // still hold but show less.
    void* block = std::malloc(static_cast<std::size_t>(n));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', static_cast<std::size_t>(n));
    std::free(block);
}

TEST(HeapString, SizeIsTheLengthPlusSixteen) {
    const std::string forty(40, 'f');
    const std::string hundred(100, 'h');
    struct Case {
        const char* what;
        std::function<HeapString()> make;
        std::string text;
        int16_t size;
    };
    // The size follows the text and not the room in the source: 100 characters from a capacity of
    // 120 give 116, and 11 characters from a buffer of 200 give 27. The 16 cover the terminator
    // and 15 spare bytes.
    const Case cases[] = {
        {"empty bounded string", [] { return HeapString(BoundedString<40>("")); }, "", 16},
        {"full bounded string", [&] { return HeapString(BoundedString<40>(forty.c_str())); }, forty,
         56},
        {"100 characters of capacity 120",
         [&] { return HeapString(BoundedString<120>(hundred.c_str())); }, hundred, 116},
        {"another heap string, resized",
         [] {
             HeapString source(BoundedString<40>("hello world"));
             source.resize(200);
             // The cast selects the constructor that takes a StringHeader; without it this would
             // be a call of the copy constructor.
             return HeapString(static_cast<const StringHeader&>(source));
         },
         "hello world", 27},
        {"zero", [] { return long_to_heap_string(0); }, "0", 17},
        {"one", [] { return long_to_heap_string(1); }, "1", 17},
        {"minus one", [] { return long_to_heap_string(-1); }, "-1", 18},
        {"largest value", [] { return long_to_heap_string(INT32_MAX); }, "2147483647", 26},
        {"most negative value", [] { return long_to_heap_string(INT32_MIN); }, "-2147483648", 27},
    };
    for (const Case& c : cases) {
        const HeapString s = c.make();
        // Has to stop the test on failure, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(s.text, nullptr) << c.what;
        EXPECT_EQ(std::string(s.text), c.text) << c.what;
        EXPECT_EQ(s.length, static_cast<int16_t>(c.text.size())) << c.what;
        EXPECT_EQ(s.size, c.size) << c.what;
    }
}

TEST(HeapString, HoldsItsOwnCopyOfTheSource) {
    BoundedString<40> source("abcd");
    HeapString s(source);
    EXPECT_NE(s.text, source.text);
    source.append("efgh");
    s.append("1234");
    EXPECT_STREQ(source.text, "abcdefgh");
    EXPECT_STREQ(s.text, "abcd1234");
}

TEST(HeapString, SizeStaysWithinSixteenBits) {
    // 32766 + 16 = 32782 does not fit an int16_t, so the size stops at 32767. That still holds the
    // text and its terminator, with no spare byte.
    const std::string longest(32766, 'z');
    const auto source = std::make_unique<BoundedString<32766>>(longest.c_str());
    const HeapString s(*source);
    EXPECT_EQ(s.size, INT16_MAX);
    EXPECT_EQ(s.length, 32766);
    EXPECT_EQ(std::string(s.text), longest);
}

TEST(HeapString, ResizeKeepsWhatFits) {
    struct Case {
        int16_t n;
        const char* text;
    };
    // A buffer of n bytes keeps at most n - 1 characters: 12 holds all 11 of "hello world", 11
    // loses the d, and 5 leaves four.
    const Case cases[] = {
        {100, "hello world"},  // larger: text kept, zeros behind it
        {27, "hello world"},   // the same size
        {12, "hello world"},   // exactly length + 1: no spare byte
        {11, "hello worl"},    // length: the last character goes
        {5, "hell"},           //
        {2, "h"},              //
        {1, ""},               // room for the terminator only
        {INT16_MAX, "hello world"},
    };
    for (const Case& c : cases) {
        HeapString s(BoundedString<40>("hello world"));
        dirty_heap(c.n);
        s.resize(c.n);
        EXPECT_STREQ(s.text, c.text) << "n = " << c.n;
        EXPECT_EQ(s.length, static_cast<int16_t>(std::strlen(c.text))) << "n = " << c.n;
        EXPECT_EQ(s.size, c.n);
        expect_zero_behind_text(s);
    }
}

TEST(HeapString, ResizeInTurnKeepsTheBytesBehindTheTextZero) {
    HeapString s(BoundedString<120>("the quick brown fox"));
    // The steps build on one another. Shrinking to 10 cuts the text to nine characters, and
    // growing to 80 afterwards must not bring " brown fox" back.
    const struct {
        int16_t n;
        const char* text;
    } steps[] = {
        {64, "the quick brown fox"},
        {10, "the quick"},
        {80, "the quick"},
        {4, "the"},
        {1, ""},
        {30, ""},
    };
    for (const auto& step : steps) {
        dirty_heap(step.n);
        s.resize(step.n);
        EXPECT_STREQ(s.text, step.text) << "n = " << step.n;
        EXPECT_EQ(s.size, step.n);
        expect_zero_behind_text(s);
    }
    s.append("refilled");
    EXPECT_STREQ(s.text, "refilled");
    EXPECT_EQ(s.length, 8);
    expect_zero_behind_text(s);
}

TEST(HeapString, AppendNeverGrowsTheBuffer) {
    HeapString s(BoundedString<40>("abc"));  // size 19: room for 15 more
    const char* const buffer = s.text;
    // Of these 20 characters 19 - 1 - 3 = 15 fit, which ends the text at E. The unchanged address
    // and size show that nothing was reallocated.
    s.append("0123456789ABCDEFGHIJ");
    EXPECT_EQ(s.text, buffer);
    EXPECT_EQ(s.size, 19);
    EXPECT_EQ(s.length, 18);
    EXPECT_STREQ(s.text, "abc0123456789ABCDE");
    s.append("more");
    EXPECT_STREQ(s.text, "abc0123456789ABCDE");

    // The terminator takes the single byte, so there is no room for even one character.
    s.resize(1);
    s.append("x");
    EXPECT_STREQ(s.text, "");
    EXPECT_EQ(s.length, 0);

    s.resize(8);
    s.append("longer than seven");
    EXPECT_STREQ(s.text, "longer ");
    EXPECT_EQ(s.size, 8);
}

TEST(HeapString, CopyGetsABufferOfItsOwn) {
    struct Case {
        const char* how;
        std::function<HeapString(const HeapString&)> copy;
    };
    const Case cases[] = {
        {"copy-constructed", [](const HeapString& source) { return HeapString(source); }},
        {"copy-assigned",
         [](const HeapString& source) {
             // The target starts with 20 characters and a size of 36. It has to end at 27 like the
             // constructed copy, so assignment keeps neither its old size nor the source's 200.
             HeapString target(BoundedString<40>("old contents that go"));
             target = source;
             return target;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        HeapString source(BoundedString<40>("copied text"));
        source.resize(200);
        HeapString copy = c.copy(source);
        EXPECT_NE(copy.text, source.text);
        EXPECT_STREQ(copy.text, "copied text");
        EXPECT_EQ(copy.length, 11);
        EXPECT_EQ(copy.size, 27);
        source.append(" changed");
        EXPECT_STREQ(copy.text, "copied text");
        copy.append("!");
        EXPECT_STREQ(source.text, "copied text changed");
    }

    HeapString target(BoundedString<40>("assigned to itself"));
    // The reference avoids the compiler warning for a plain self-assignment. Releasing the old
    // buffer before copying would lose the text here.
    HeapString& alias = target;
    target = alias;
    EXPECT_STREQ(target.text, "assigned to itself");
}

TEST(HeapString, MoveHandsTheBufferOver) {
    HeapString source(BoundedString<40>("moving"));
    source.resize(50);
    // Kept to show that the move passes on this very buffer. Its size of 50 goes along, where a
    // copy would have 6 + 16 = 22.
    char* const buffer = source.text;

    HeapString moved(std::move(source));
    EXPECT_EQ(moved.text, buffer);
    EXPECT_EQ(moved.length, 6);
    EXPECT_EQ(moved.size, 50);
    EXPECT_EQ(source.text, nullptr);
    EXPECT_EQ(source.length, 0);
    EXPECT_EQ(source.size, 0);
    source.append("ignored");  // no storage: nothing changes
    EXPECT_EQ(source.text, nullptr);

    HeapString target(BoundedString<40>("replaced"));
    target = std::move(moved);
    EXPECT_EQ(target.text, buffer);
    EXPECT_STREQ(target.text, "moving");
    EXPECT_EQ(target.size, 50);
    EXPECT_EQ(moved.text, nullptr);

    // A moved-from string takes a new value.
    source = long_to_heap_string(-5);
    EXPECT_STREQ(source.text, "-5");
    EXPECT_EQ(source.size, 18);
    // This assigns a copy to an emptied string, while the assignment above moves from a temporary.
    moved = target;
    EXPECT_STREQ(moved.text, "moving");
}

TEST(HeapString, CopyOfAMovedFromStringIsEmpty) {
    HeapString source(BoundedString<40>("gone"));
    const HeapString taken(std::move(source));
    // The source has a null text and size 0, yet the copy allocates 16 bytes and ends up with a
    // terminator, so its text is usable as a C string.
    const HeapString copy(source);
    ASSERT_NE(copy.text, nullptr);
    EXPECT_STREQ(copy.text, "");
    EXPECT_EQ(copy.length, 0);
    EXPECT_EQ(copy.size, 16);
    EXPECT_STREQ(taken.text, "gone");
}

#if !defined(_WIN32) && !defined(TORVANE_EMULATED)
// Exhausts the heap, then checks that it refuses n bytes (status 4 if not).
void starve(std::size_t n) {
    testing::exhaust_heap();
    if (testing::heap_gives(n)) {
        // std::_Exit skips exit handlers and stream flushing, which might themselves ask for
        // memory. The parent recognises the status as a failed setup.
        std::_Exit(4);
    }
}
#endif

// Each way a heap string ends the program: a resize to nothing, and where the
// heap can be exhausted (POSIX, not under qemu-user, which takes a lowered
// data-memory limit but does not apply it) a construction or resize that the
// heap refuses, with the size asked for in the message.
TEST(HeapStringFatal, EachRefusalEndsTheProgramWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* message;
    };
    // The five digits are the size requested, padded with zeros, and a refused resize adds "rn"
    // where a construction does not. A resize to -5 prints 00000, just as one to 0 does.
    const Case cases[] = {
        {"resize to 0",
         [] {
             HeapString s(BoundedString<40>("abc"));
             s.resize(0);
         },
         "00000 out of string mem rn"},
        {"resize to -5",
         [] {
             HeapString s(BoundedString<40>("abc"));
             s.resize(-5);
         },
         "00000 out of string mem rn"},
#if !defined(_WIN32) && !defined(TORVANE_EMULATED)
        {"construction of 4 characters",
         [] {
             // Built before the heap runs out, so the refused request is the one for the
             // HeapString: 4 + 16 = 20 bytes, the amount passed to starve().
             const BoundedString<40> source("abcd");
             starve(20);
             const HeapString s(source);
         },
         "00020 out of string mem"},
        {"construction of the empty text",  // the terminator and 15 spare bytes
         [] {
             const BoundedString<40> source("");
             starve(16);
             const HeapString s(source);
         },
         "00016 out of string mem"},
        {"resize to 100",
         [] {
             // The string needs its own buffer before the heap is exhausted, or the construction
             // would fail in place of the resize.
             HeapString s(BoundedString<40>("resized text"));
             starve(100);
             s.resize(100);
         },
         "00100 out of string mem rn"},
        {"resize to 1",
         [] {
             // Shrinking from 28 bytes to 1 also asks the heap for a new buffer, so it can fail
             // like a growing resize.
             HeapString s(BoundedString<40>("resized text"));
             starve(1);
             s.resize(1);
         },
         "00001 out of string mem rn"},
        {"resize to 32,767",
         [] {
             HeapString s(BoundedString<40>("resized text"));
             starve(INT16_MAX);
             s.resize(INT16_MAX);
         },
         "32767 out of string mem rn"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate process is needed because the expected outcome is that the body does not
        // return.
        const testing::ChildResult child = testing::run_in_child([&c] {
            c.body();
            std::printf("returned");
        });
        // Statuses 3 and 4 mean the setup failed. They are ruled out first, so such a run is not
        // mistaken for a wrong fatal exit.
        ASSERT_NE(child.status, 3) << "could not limit the data memory";
        ASSERT_NE(child.status, 4) << "the heap was not exhausted";
        EXPECT_EQ(child.status, 255);
        EXPECT_EQ(child.output, banner(c.message));
    }
}

}  // namespace
}  // namespace torvane
