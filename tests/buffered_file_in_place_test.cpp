// BufferedFile's unread bytes in place: peek() and consume() against what
// read() delivers, and the step back inside the last fill.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/everyday_cases.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::pattern_bytes;
using testing::PlatformCall;
using testing::read_file;
using testing::write_file;

// The table the DOS check program runs too (support/everyday_cases.h).
TEST(InPlace, PeekAndConsumeDeliverWhatReadDelivers) {
    testing::TempDir dir;
    for (const int32_t size : {1, 7, 4096}) {
        // The last length ends in a part-filled buffer: with size 7 it is 23 bytes, three full
        // fills and 2 bytes more. Length 0 meets the end at the first fill.
        for (const int32_t length : {0, 1, 3 * size + 2}) {
            SCOPED_TRACE("buffer " + std::to_string(size) + ", file " + std::to_string(length));
            // The shared case returns the number of the check that failed, so -1 means that all of
            // them held.
            EXPECT_EQ(testing::in_place_case(size, length, "data"), -1) << "the check that failed";
        }
    }
}

TEST(InPlace, ConsumeThenGetGoesOnAfterTheTakenBytes) {
    testing::TempDir dir;
    write_file("data", "abcdefghij");
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 4);
    const unsigned char* span = nullptr;
    // The 4-byte buffer holds "abcd" after this fill. Taking 3 leaves 'd' for get(), which empties
    // the buffer, so the next peek() has to fill again.
    ASSERT_EQ(file.peek(&span), 4);
    ASSERT_EQ(file.consume(3), 0);
    EXPECT_EQ(file.get(), 'd');
    EXPECT_EQ(file.peek(&span), 4) << "fills only when nothing is left";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span), 4), "efgh");
    // Peeking takes nothing: 8 bytes have been read from the file, but the position counts only
    // the 4 consumed.
    EXPECT_EQ(file.tell(), 4);
}

TEST(InPlace, PeekAfterAWriteWritesThePendingBytesFirst) {
    testing::TempDir dir;
    write_file("data", "0123456789");
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READWRITE, 0);
    file.write("ab", 2);
    const unsigned char* span = nullptr;
    // The 2 pending bytes go out at offset 0, so the fill starts at offset 2 and finds 10 - 2 = 8
    // bytes.
    ASSERT_EQ(file.peek(&span), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span), 8), "23456789");
    EXPECT_EQ(read_file("data"), "ab23456789");
}

TEST(InPlace, FailuresAndNoBlock) {
    testing::TempDir dir;
    write_file("data", "bytes");
    // Starts non-null so that the null check below proves peek() cleared it.
    const unsigned char* span = reinterpret_cast<const unsigned char*>("x");
    {
        BufferedFile file = BufferedFile::open("data", FB_ACCESS_WRITE, 0);
        EXPECT_EQ(file.peek(&span), -1) << "a read on a write-only file fails";
        EXPECT_EQ(span, nullptr);
        EXPECT_TRUE(file.error());
    }
    {
        BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 0);
        // Declared after the file, so it is destroyed first and the file's own close runs without
        // it.
        testing::PlatformSpy spy;
        spy.inject(PlatformCall::read, 1);
        EXPECT_EQ(file.peek(&span), -1);
        EXPECT_TRUE(file.error());
        EXPECT_EQ(file.consume(1), -1) << "nothing unread after a failed fill";
    }
    BufferedFile none = BufferedFile::open("missing", FB_ACCESS_READ, 0);
    // The failed open may have set errno; clearing it shows that EBADF comes from peek().
    errno = 0;
    EXPECT_EQ(none.peek(&span), -1);
    EXPECT_EQ(errno, EBADF);
    // Without a block even a count of zero fails.
    EXPECT_EQ(none.consume(0), -1);
}

// The step back is served anywhere from the fill's start to its end; one past
// the start asks the system.
TEST(InPlace, StepBackInsideTheFillCallsNothing) {
    testing::TempDir dir;
    EXPECT_EQ(testing::step_back_case("data"), -1) << "the check that failed";
}

}  // namespace
}  // namespace torvane
