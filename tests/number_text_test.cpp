#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <torvane/strings/number_text.h>

namespace torvane {
namespace {

// The text must be what the value's decimal form is, and hold together as a string.
void expect_text_of(int32_t value, const BoundedString<40>& result) {
    const std::string expected = std::to_string(value);
    ASSERT_NE(result.text, nullptr) << value;
    EXPECT_EQ(std::string(result.text), expected) << value;
    EXPECT_EQ(result.length, static_cast<int16_t>(expected.size())) << value;
    EXPECT_EQ(std::strlen(result.text), static_cast<std::size_t>(result.length)) << value;
    EXPECT_EQ(result.size, 41) << value;
}

TEST(NumberText, MatchesTheStandardDecimalForm) {
    std::vector<int32_t> values;
    for (int64_t power = 1; power <= INT32_MAX; power *= 10) {
        for (const int64_t near : {power - 1, power, power + 1}) {
            if (near <= INT32_MAX) {
                values.push_back(static_cast<int32_t>(near));
                values.push_back(static_cast<int32_t>(-near));
            }
        }
    }
    // The ends of the range and a few between the powers of ten.
    for (const int32_t value : {INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, -7, 12345}) {
        values.push_back(value);
    }
    std::mt19937 random(20240229);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(any(random));
    }
    for (const int32_t value : values) {
        expect_text_of(value, long_to_text(value));
    }
}

TEST(NumberText, CallsAreIndependent) {
    // A long text first: a shorter one after it must not pick up its digits.
    const BoundedString<40> longest = long_to_text(INT32_MIN);
    const BoundedString<40> zero = long_to_text(0);
    const BoundedString<40> seven = long_to_text(7);
    const BoundedString<40> minus = long_to_text(-42);
    EXPECT_STREQ(longest.text, "-2147483648");
    EXPECT_STREQ(zero.text, "0");
    EXPECT_STREQ(seven.text, "7");
    EXPECT_STREQ(minus.text, "-42");
    EXPECT_EQ(zero.length, 1);
    EXPECT_EQ(seven.length, 1);
    EXPECT_EQ(minus.length, 3);
}

TEST(NumberText, ResultKeepsItsTextInsideItself) {
    const BoundedString<40> result = long_to_text(-123456789);
    const char* const begin = reinterpret_cast<const char*>(&result);
    EXPECT_GE(result.text, begin);
    EXPECT_LE(result.text + result.size, begin + sizeof result);
    // The result still has its room: appending fills up to its capacity.
    BoundedString<40> grown(result);
    grown.append(" ticks");
    EXPECT_STREQ(grown.text, "-123456789 ticks");
    EXPECT_STREQ(result.text, "-123456789");
}

}  // namespace
}  // namespace torvane
