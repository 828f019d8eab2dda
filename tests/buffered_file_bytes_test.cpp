// BufferedFile a byte and a line at a time: get, put and read_line. The
// tables are shared with the DOS check programs (support/byte_line_cases.h).

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/byte_line_cases.h"
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::byte_cases;
using testing::CaseOutcome;
using testing::line_cases;

TEST(BytesAndLines, GetAndPutTable) {
    testing::TempDir dir;
    for (const testing::ByteCase& row : byte_cases) {
        SCOPED_TRACE(row.name);
        const CaseOutcome outcome = testing::run_byte_case(row, "bytes");
        EXPECT_EQ(outcome.step, -1) << "the call gave " << outcome.got;
    }
}

TEST(BytesAndLines, ReadLineTable) {
    testing::TempDir dir;
    for (const testing::LineCase& row : line_cases) {
        SCOPED_TRACE(row.name);
        const CaseOutcome outcome = testing::run_line_case(row, "lines");
        EXPECT_EQ(outcome.step, -1) << "the call gave " << outcome.got;
    }
}

TEST(BytesAndLines, FailureMidLineReturnsTheBytesSoFar) {
    testing::TempDir dir;
    EXPECT_TRUE(testing::failure_mid_line_keeps_the_bytes("long"));
}

// A put that finds the buffer full and cannot write it is not taken: the
// handle closed behind the object's back makes the write fail for real.
TEST(BytesAndLines, PutThatCannotWriteTheFullBufferIsFalse) {
    testing::TempDir dir;
    BufferedFile file = BufferedFile::create("f", FB_ACCESS_READWRITE, 2);
    ASSERT_TRUE(file.put('a') && file.put('b'));
    ASSERT_EQ(testing::close_descriptor(file.block()->handle), 0);
    EXPECT_FALSE(file.put('c'));
    EXPECT_TRUE(file.error());
    EXPECT_EQ(file.block()->count, 0) << "the byte was not stored";
    file.block()->handle = -1;  // closed already: the number is no longer ours
}

TEST(BytesAndLines, NoCountOrNoBlockTouchesNothing) {
    testing::TempDir dir;
    testing::write_file("f", "line\n");
    BufferedFile file("f", FB_ACCESS_READ, 0);
    testing::PlatformSpy spy;
    char bytes[4] = "abc";
    for (const int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(file.read_line(bytes, count), 0);
    }
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_STREQ(bytes, "abc");
    EXPECT_EQ(file.block()->flags, 0);

    BufferedFile none("f", FB_ACCESS_READ, 40000);  // no block
    ASSERT_EQ(none.block(), nullptr);
    errno = 0;
    EXPECT_EQ(none.get(), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(none.put('x'));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(none.read_line(bytes, 4), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(none.eof() || none.error());
    EXPECT_STREQ(bytes, "abc");
    EXPECT_EQ(spy.total_calls(), 0);
}

// A seek inside the unread bytes is served inline, without a platform call;
// one to their end goes to the file.
TEST(BytesAndLines, SeekInsideTheUnreadBytesStaysInMemory) {
    testing::TempDir dir;
    testing::write_file("f", "0123456789");
    BufferedFile file("f", FB_ACCESS_READ, 0);
    ASSERT_EQ(file.get(), '0');
    file.block()->flags |= FB_EOF;  // a seek clears it, inline too
    testing::PlatformSpy spy;
    EXPECT_EQ(file.seek(3, FB_SEEK_CURRENT), 0);
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_EQ(file.block()->flags, FB_FILLED);
    EXPECT_EQ(file.get(), '4');
    EXPECT_EQ(file.seek(5, FB_SEEK_CURRENT), 0);    // to the end of the fill
    EXPECT_EQ(file.seek(-10, FB_SEEK_CURRENT), 0);  // and back to its start
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_EQ(file.get(), '0');
    EXPECT_EQ(file.tell(), 1);
}

void send(int fd, const char* text) {
    ASSERT_EQ(testing::write_descriptor(fd, text, std::strlen(text)),
              static_cast<int64_t>(std::strlen(text)));
}

// The writer sends a line and waits for the answer. Both read_line forms and get()
// deliver it without a further read, which would wait for bytes that come
// only once the writer gives up (after 5 seconds).
TEST(BytesAndLines, LineFromAPipeComesBackWithoutWaiting) {
    testing::TempDir dir;
    testing::write_file("f", "");
    int fds[2] = {-1, -1};
    ASSERT_TRUE(testing::open_pipe(fds));
    BufferedFile file("f", FB_ACCESS_READ, 0);
    ASSERT_NE(file.block(), nullptr);
    ASSERT_EQ(platform_file.close(file.block()->handle), 0);
    file.block()->handle = static_cast<int16_t>(fds[0]);

    std::atomic<int> answered{0};
    std::atomic<int> gave_up{0};
    std::thread writer([&] {
        for (const char* line : {"first line\n", "xy\n", "any length\n"}) {
            const int before = answered.load();
            send(fds[1], line);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (answered.load() == before && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (answered.load() == before) {
                gave_up.store(1);
                send(fds[1], "more\n");
            }
        }
        testing::close_descriptor(fds[1]);
    });

    char line[64];
    const int32_t n = file.read_line(line, sizeof line);
    const int first_gave_up = gave_up.load();
    answered.store(1);
    EXPECT_EQ(std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0), "first line\n");
    EXPECT_EQ(first_gave_up, 0) << "read_line waited for more than the line";

    std::string got;
    for (int i = 0; i < 3; ++i) {
        got += static_cast<char>(file.get());
    }
    const int second_gave_up = gave_up.load();
    answered.store(2);
    EXPECT_EQ(got, "xy\n");
    EXPECT_EQ(second_gave_up, 0) << "get() waited after the last byte sent";

    std::string any;
    EXPECT_EQ(file.read_line(any), 11);
    const int third_gave_up = gave_up.load();
    answered.store(3);
    EXPECT_EQ(any, "any length\n");
    EXPECT_EQ(third_gave_up, 0) << "the string form waited for more than the line";
    writer.join();
    EXPECT_EQ(file.read_line(line, sizeof line), 0);
    EXPECT_TRUE(file.eof());
}

}  // namespace
}  // namespace torvane
