/*
 * Checks a text of at most N characters kept in an array inside its own object. The typed tests
 * build the expected content with std::string, do the same operation on the bounded text, and hand
 * both to holds(), which vets the head's fields before it trusts them to read the content. They
 * run for capacities 5, 40 and 120. The plain tests pin exact cut points, the absence of
 * assignment, and the head's append over storage that lies elsewhere.
 */
#include <torvane/strings/bounded_string.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <torvane/strings/number_text.h>

namespace torvane {
namespace {

// Letters only, so no zero byte can hide inside a text.
std::string letters(int n, char first = 'a') {
    std::string text;
    for (int i = 0; i < n; ++i) {
        // The remainder wraps after 26 letters, so even 300 characters stay letters. Starting one
        // part at 'a' and the other at 'A' makes the joint between them visible in a failure.
        text += static_cast<char>(first + i % 26);
    }
    return text;
}

// `text` points at the object's own array, which lies inside the object.
template <int N>
bool text_is_inside(const BoundedString<N>& s) {
    // Compared as integers, because ordering pointers into different objects is unspecified, and a
    // wrong `text` would be just such a pointer.
    const auto begin = reinterpret_cast<std::uintptr_t>(&s);
    const auto text = reinterpret_cast<std::uintptr_t>(s.text);
    // N + 1 takes in the zero byte, so the array's last byte must lie inside the object too.
    return text >= begin && text + N + 1 <= begin + sizeof s;
}

// The head's invariants and the expected content, reported as one result.
template <int N>
::testing::AssertionResult holds(const BoundedString<N>& s, const std::string& expected) {
    // `size` counts the zero byte: a capacity of 40 gives 41.
    if (s.size != N + 1) {
        return ::testing::AssertionFailure() << "size " << s.size;
    }
    if (!text_is_inside(s)) {
        return ::testing::AssertionFailure() << "text points outside the object";
    }
    // This has to come before the reads below, which index and copy by `length` and would leave
    // the array if it were out of range.
    if (s.length < 0 || s.length > s.size - 1) {
        return ::testing::AssertionFailure() << "length " << s.length;
    }
    if (s.text[s.length] != '\0') {
        return ::testing::AssertionFailure() << "no zero byte at position length";
    }
    // Built with an explicit length, so an early zero byte is copied along and can be found;
    // building from the pointer alone would stop at it.
    const std::string stored(s.text, static_cast<std::size_t>(s.length));
    if (stored.find('\0') != std::string::npos) {
        return ::testing::AssertionFailure() << "zero byte before position length";
    }
    if (stored != expected) {
        return ::testing::AssertionFailure()
               << "holds \"" << stored << "\" instead of \"" << expected << "\"";
    }
    return ::testing::AssertionSuccess();
}

template <typename Capacity>
class BoundedStringOf : public ::testing::Test {
protected:
    // For a capacity of 5 the lengths below are 0, 1, 4, 5, 6 and 13, so both sides of the limit
    // are met.
    static constexpr int N = Capacity::value;
    using String = BoundedString<N>;

    // Lengths around the capacity that every operation is tried with.
    static std::vector<int> lengths() { return {0, 1, N - 1, N, N + 1, 2 * N + 3}; }
};

using Capacities = ::testing::Types<std::integral_constant<int, 5>, std::integral_constant<int, 40>,
                                    std::integral_constant<int, 120>>;

// Names the typed cases by capacity, e.g. BoundedStringOf/N40.
struct CapacityName {
    template <typename Capacity>
    static std::string GetName(int) {
        return "N" + std::to_string(Capacity::value);
    }
};
TYPED_TEST_SUITE(BoundedStringOf, Capacities, CapacityName);

TYPED_TEST(BoundedStringOf, ConstructionKeepsTheFirstNCharacters) {
    constexpr int N = TestFixture::N;
    for (const int n : TestFixture::lengths()) {
        SCOPED_TRACE(n);
        const std::string source = letters(n);
        const typename TestFixture::String s(source.c_str());
        // substr stops at the end of a shorter source, so one expression covers texts below and
        // above the capacity.
        EXPECT_TRUE(holds(s, source.substr(0, N)));
    }
    // A null source counts as the empty text.
    const typename TestFixture::String from_null(nullptr);
    EXPECT_TRUE(holds(from_null, ""));
    EXPECT_EQ(from_null.text[0], '\0');
}

TYPED_TEST(BoundedStringOf, AppendFillsUpToTheCapacityAndDropsTheRest) {
    constexpr int N = TestFixture::N;
    for (const int before : {0, 1, N - 1, N}) {
        for (const int added : TestFixture::lengths()) {
            SCOPED_TRACE(::testing::Message() << before << " + " << added);
            const std::string head = letters(before, 'a');
            const std::string more = letters(added, 'A');
            typename TestFixture::String s(head.c_str());
            s.append(more.c_str());
            // With N = 5, 4 letters before and 13 added, one character fits: "abcdA".
            EXPECT_TRUE(holds(s, (head + more).substr(0, N)));
        }
        typename TestFixture::String s(letters(before).c_str());
        s.append(nullptr);
        EXPECT_TRUE(holds(s, letters(before)));
    }
}

TYPED_TEST(BoundedStringOf, CopyHasItsOwnStorage) {
    constexpr int N = TestFixture::N;
    for (const int n : {0, 1, N}) {
        SCOPED_TRACE(n);
        const std::string source = letters(n);
        typename TestFixture::String original(source.c_str());
        typename TestFixture::String copy(original);
        // A memberwise copy would take over the pointer and leave both objects on one array.
        EXPECT_NE(copy.text, original.text);
        EXPECT_TRUE(holds(copy, source));

        copy.append("XYZ");
        EXPECT_TRUE(holds(original, source));
        EXPECT_TRUE(holds(copy, (source + "XYZ").substr(0, N)));
        // The other direction: a change to the original must not show in the copy. At n = N both
        // appends are dropped whole, as there is no room.
        original.append("q");
        EXPECT_TRUE(holds(copy, (source + "XYZ").substr(0, N)));
    }
}

TYPED_TEST(BoundedStringOf, ConcatenationLeavesItsLeftOperandUnchanged) {
    constexpr int N = TestFixture::N;
    for (const int n : {0, 2, N}) {
        SCOPED_TRACE(n);
        const std::string source = letters(n);
        const typename TestFixture::String left(source.c_str());
        for (const int added : TestFixture::lengths()) {
            const std::string more = letters(added, 'A');
            const typename TestFixture::String joined = left + more.c_str();
            EXPECT_TRUE(holds(joined, (source + more).substr(0, N))) << "added " << added;
            EXPECT_TRUE(holds(left, source));
        }
        // A null right operand adds nothing, as with append.
        const typename TestFixture::String with_null = left + nullptr;
        EXPECT_TRUE(holds(with_null, source));
    }
}

TEST(BoundedString, MissingFileMessageIsCutAtOneHundredTwenty) {
    struct Case {
        int name_length;
        std::string suffix_kept;
    };
    // The suffix gets what the name leaves of 120: after 113 letters 7 of its 8 characters fit, "
    // missin". From 120 letters on nothing is left, and a longer name is already cut by the
    // constructor.
    const Case cases[] = {
        {100, " missing"}, {112, " missing"}, {113, " missin"}, {115, " miss"},
        {119, " "},        {120, ""},         {121, ""},        {300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_length);
        const std::string name = letters(c.name_length);
        const BoundedString<120> message = BoundedString<120>(name.c_str()) + " missing";
        EXPECT_TRUE(holds(message, name.substr(0, 120) + c.suffix_kept));
    }
}

TEST(BoundedString, LongestTicksLineFitsWhole) {
    const BoundedString<40> line = BoundedString<40>("-2147483648") + " ticks";
    EXPECT_TRUE(holds(line, "-2147483648 ticks"));
    // INT32_MIN has no positive counterpart in 32 bits, which makes it the hard case for a number
    // conversion.
    const BoundedString<40> from_number = long_to_text(INT32_MIN) + " ticks";
    EXPECT_TRUE(holds(from_number, "-2147483648 ticks"));
}

TEST(BoundedString, AssignmentIsNotOffered) {
    // An assignment would have to keep `text` on the target's own array.
    EXPECT_FALSE(std::is_copy_assignable_v<BoundedString<40>>);
    EXPECT_FALSE(std::is_copy_assignable_v<BoundedString<120>>);
    // Move assignment must be refused as well, as it would meet the same problem with `text`.
    EXPECT_FALSE(std::is_move_assignable_v<BoundedString<40>>);
    EXPECT_TRUE(std::is_copy_constructible_v<BoundedString<40>>);
}

// The appending routine works on any head, over storage that is not its own.
TEST(StringHeader, AppendRespectsTheStorageBehindTheHead) {
    char storage[8] = {'a', 'b', '\0', 'x', 'x', 'x', 'x', 'x'};
    // Length 2 and size 8 leave room for 5 characters before the zero byte, so "cdefg" goes in and
    // "hij" is dropped.
    StringHeader head{storage, 2, 8};
    head.append("cdefghij");
    EXPECT_EQ(head.length, 7);
    // Comparing 8 bytes includes the zero byte at position 7.
    EXPECT_EQ(std::string(storage, 8), std::string("abcdefg\0", 8));
    head.append("z");
    EXPECT_EQ(head.length, 7);
    EXPECT_EQ(std::string(storage, 8), std::string("abcdefg\0", 8));

    // A size of 0 has no room even for the zero byte, so append must not write through the null
    // pointer.
    StringHeader none{nullptr, 0, 0};
    none.append("text");
    EXPECT_EQ(none.text, nullptr);
    EXPECT_EQ(none.length, 0);
}

}  // namespace
}  // namespace torvane
