// BufferedFile::read_line into a std::string: lines of any length, the end,
// a failure mid-line, a string that cannot grow, and its allocations.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#ifndef _WIN32
#include "tests/support/heap_exhaustion.h"
#endif

namespace torvane {
namespace {

using testing::write_file;

struct LineRow {
    const char* name;
    std::string file;
    int32_t buffer_size;
    unsigned char delimiter;
    std::vector<std::string> lines;  ///< every line the calls give, in order
};

const std::string kLong = testing::pattern_bytes(50, 3) + "x";

TEST(StringLines, EachRowGivesItsLinesThenZero) {
    testing::TempDir dir;
    const LineRow rows[] = {
        {"several_bufferfuls", kLong + "\nshort\n", 7, '\n', {kLong + "\n", "short\n"}},
        {"last_line_without_delimiter", "one\ntwo", 4096, '\n', {"one\n", "two"}},
        {"cr_lf", "dos line\r\nnext\r\n", 4, '\n', {"dos line\r\n", "next\r\n"}},
        {"empty_lines", "\n\n", 1, '\n', {"\n", "\n"}},
        {"empty_file", "", 4096, '\n', {}},
        {"other_delimiter", "a;bc;d\n", 2, ';', {"a;", "bc;", "d\n"}},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.name);
        write_file("data", row.file);
        BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, row.buffer_size);
        std::string line = "left from before";
        for (const std::string& want : row.lines) {
            EXPECT_EQ(file.read_line(line, row.delimiter), static_cast<int32_t>(want.size()));
            EXPECT_EQ(line, want);
        }
        EXPECT_EQ(file.read_line(line, row.delimiter), 0);
        EXPECT_EQ(line, "");
        EXPECT_TRUE(file.eof());
        EXPECT_FALSE(file.error());
    }
}

// The handle closed behind the object's back: the next fill fails for real.
TEST(StringLines, FailureMidLineKeepsTheBytesSoFar) {
    testing::TempDir dir;
    write_file("data", "abcdefgh\n");
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 4);
    ASSERT_EQ(file.get(), 'a');
    ASSERT_EQ(platform_file.close(file.block()->handle), 0);
    std::string line;
    EXPECT_EQ(file.read_line(line), -1);
    EXPECT_EQ(line, "bcd");
    EXPECT_TRUE(file.error());
    file.block()->handle = -1;  // closed already: the number is no longer ours
}

TEST(StringLines, PendingBytesAreWrittenFirstAndNoBlockIsEbadf) {
    testing::TempDir dir;
    write_file("data", "xx\nline\n");
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READWRITE, 0);
    file.write("ab\n", 3);
    std::string line;
    EXPECT_EQ(file.read_line(line), 5);
    EXPECT_EQ(line, "line\n");
    EXPECT_EQ(testing::read_file("data"), "ab\nline\n");

    BufferedFile none = BufferedFile::open("missing", FB_ACCESS_READ, 0);
    line = "before";
    errno = 0;
    EXPECT_EQ(none.read_line(line), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(line, "");
}

// One string over a file of mixed lengths grows only when a line is longer
// than its capacity.
TEST(StringLines, ReusedStringGrowsOnlyForALongerLine) {
    testing::TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += std::string(static_cast<std::size_t>((i * 37) % 300), 'a' + i % 26) + "\n";
    }
    write_file("data", text);
    BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 0);
    std::string line;
    int growths = 0;
    std::size_t total = 0;
    for (;;) {
        const std::size_t capacity = line.capacity();
        const int32_t n = file.read_line(line);
        if (n <= 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
        if (line.capacity() != capacity) {
            ++growths;
            EXPECT_GT(line.size(), capacity) << "grew for a line that fitted";
        }
    }
    EXPECT_EQ(total, text.size());
    EXPECT_LE(growths, 10);
}

#if !defined(_WIN32)
// With the heap exhausted in a child, a line longer than the string's room
// gives ENOMEM; the bytes that fitted stay, and error() says nothing.
TEST(StringLines, StringThatCannotGrowGivesEnomem) {
#if defined(TORVANE_EMULATED)
    GTEST_SKIP() << "qemu-user takes a lowered data-memory limit but does not apply it";
#elif defined(TORVANE_SANITIZED)
    GTEST_SKIP() << "AddressSanitizer's operator new does not throw when the heap is exhausted: "
                    "it gives null or ends the program";
#else
    testing::TempDir dir;
    write_file("data", std::string(1 << 22, 'y') + "\n");
    const testing::ChildResult result = testing::run_in_child([] {
        BufferedFile file = BufferedFile::open("data", FB_ACCESS_READ, 4096);
        std::string line;
        line.reserve(8192);
        testing::exhaust_heap();
        errno = 0;
        const int32_t n = file.read_line(line);
        const bool kept = line.size() >= 8192 && line.find_first_not_of('y') == std::string::npos;
        std::_Exit(n == -1 && errno == ENOMEM && kept && !file.error() ? 0 : 1);
    });
    if (result.status == 3) {
        GTEST_SKIP() << "the data-memory limit cannot be set";
    }
    EXPECT_EQ(result.status, 0);
#endif
}
#endif

}  // namespace
}  // namespace torvane
