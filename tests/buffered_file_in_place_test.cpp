// BufferedFile's unread bytes in place: peek() and consume() against what
// read() delivers, and the step back inside the last fill.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::pattern_bytes;
using testing::PlatformCall;
using testing::read_file;
using testing::write_file;

// Every span that peek() shows is checked with consume() of one too many
// (refused, nothing changed), of 0 (the same span again, no call) and of a
// part, then of the rest; the spans joined are what read() delivers.
TEST(InPlace, PeekAndConsumeDeliverWhatReadDelivers) {
    testing::TempDir dir;
    for (const int32_t size : {1, 7, 4096}) {
        for (const int32_t length : {0, 1, 3 * size + 2}) {
            SCOPED_TRACE("buffer " + std::to_string(size) + ", file " + std::to_string(length));
            const std::string bytes = pattern_bytes(static_cast<std::size_t>(length));
            write_file("data", bytes);
            BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, size);
            ASSERT_TRUE(file.is_open());
            std::string joined;
            testing::PlatformSpy spy;
            for (;;) {
                const unsigned char* span = nullptr;
                const int32_t n = file.peek(&span);
                if (n <= 0) {
                    EXPECT_EQ(n, 0);
                    EXPECT_EQ(span, nullptr);
                    break;
                }
                ASSERT_NE(span, nullptr);
                ASSERT_LE(n, size);
                spy.reset_counts();
                errno = 0;
                EXPECT_EQ(file.consume(n + 1), -1);
                EXPECT_EQ(errno, EINVAL);
                EXPECT_EQ(file.consume(-1), -1);
                EXPECT_EQ(file.consume(0), 0);
                const unsigned char* again = nullptr;
                EXPECT_EQ(file.peek(&again), n);
                EXPECT_EQ(again, span);
                EXPECT_EQ(file.consume(n / 2), 0);
                EXPECT_EQ(file.peek(&again), n - n / 2);
                EXPECT_EQ(again, span + n / 2);
                EXPECT_EQ(file.consume(n - n / 2), 0);
                EXPECT_EQ(spy.total_calls(), 0) << "consume calls nothing";
                joined.append(reinterpret_cast<const char*>(span), static_cast<std::size_t>(n));
            }
            EXPECT_EQ(joined, bytes);
            EXPECT_TRUE(file.eof());
            EXPECT_FALSE(file.error());
            // read() from the same start gives the same bytes, and peek a part of them.
            ASSERT_EQ(file.seek(0, FB_SEEK_START), 0);
            std::string read(bytes.size(), '\0');
            EXPECT_EQ(file.read_count(read.data(), length), length);
            EXPECT_EQ(read, bytes);
        }
    }
}

TEST(InPlace, ConsumeThenGetGoesOnAfterTheTakenBytes) {
    testing::TempDir dir;
    write_file("data", "abcdefghij");
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 4);
    const unsigned char* span = nullptr;
    ASSERT_EQ(file.peek(&span), 4);
    ASSERT_EQ(file.consume(3), 0);
    EXPECT_EQ(file.get(), 'd');
    EXPECT_EQ(file.peek(&span), 4) << "fills only when nothing is left";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span), 4), "efgh");
    EXPECT_EQ(file.tell(), 4);
}

TEST(InPlace, PeekAfterAWriteWritesThePendingBytesFirst) {
    testing::TempDir dir;
    write_file("data", "0123456789");
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READWRITE, 0);
    file.write("ab", 2);
    const unsigned char* span = nullptr;
    ASSERT_EQ(file.peek(&span), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span), 8), "23456789");
    EXPECT_EQ(read_file("data"), "ab23456789");
}

TEST(InPlace, FailuresAndNoBlock) {
    testing::TempDir dir;
    write_file("data", "bytes");
    const unsigned char* span = reinterpret_cast<const unsigned char*>("x");
    {
        BufferedFile file = BufferedFile::open("data", FB_ACCESS_WRITE, 0);
        EXPECT_EQ(file.peek(&span), -1) << "a read on a write-only file fails";
        EXPECT_EQ(span, nullptr);
        EXPECT_TRUE(file.error());
    }
    {
        BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 0);
        testing::PlatformSpy spy;
        spy.inject(PlatformCall::read, 1);
        EXPECT_EQ(file.peek(&span), -1);
        EXPECT_TRUE(file.error());
        EXPECT_EQ(file.consume(1), -1) << "nothing unread after a failed fill";
    }
    BufferedFile none = BufferedFile::open("missing", FB_ACCESS_READ, 0);
    errno = 0;
    EXPECT_EQ(none.peek(&span), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(none.consume(0), -1);
}

// The step back is served anywhere from the fill's start to its end; one past
// the start asks the system.
TEST(InPlace, StepBackInsideTheFillCallsNothing) {
    testing::TempDir dir;
    const std::string bytes = pattern_bytes(100);
    write_file("data", bytes);
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 64);
    char taken[10];
    ASSERT_TRUE(file.read(taken, 10));
    testing::PlatformSpy spy;
    file.block()->flags |= FB_EOF;  // a seek clears it
    EXPECT_EQ(file.seek(-1, FB_SEEK_CURRENT), 0);
    EXPECT_EQ(file.block()->flags, FB_FILLED);
    EXPECT_EQ(file.get(), static_cast<unsigned char>(bytes[9]));
    EXPECT_EQ(file.seek(-10, FB_SEEK_CURRENT), 0);
    EXPECT_EQ(file.seek(64, FB_SEEK_CURRENT), 0) << "to the end of the fill";
    EXPECT_EQ(file.seek(-64, FB_SEEK_CURRENT), 0);
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_EQ(file.get(), static_cast<unsigned char>(bytes[0]));
    EXPECT_EQ(file.seek(-2, FB_SEEK_CURRENT), -1) << "before the start of the file";
    EXPECT_EQ(spy.calls(PlatformCall::seek), 1);
}

}  // namespace
}  // namespace torvane
