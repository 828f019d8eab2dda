// FileStreamBuf: iostreams over a file object, in the block's own buffer.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include <torvane/filelib/file_streambuf.h>
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::read_file;
using testing::write_file;

// The stream's areas, to see that they lie in the block's buffer.
class ShownStreamBuf : public FileStreamBuf {
public:
    using FileStreamBuf::FileStreamBuf;
    const char* get_start() const { return eback(); }
    const char* get_end() const { return egptr(); }
    const char* put_start() const { return pbase(); }
    const char* put_end() const { return epptr(); }
};

bool inside_buffer(const BufferedFile& file, const char* start, const char* end) {
    const char* buffer = reinterpret_cast<const char*>(file.block()) + 12;
    return start >= buffer && end <= buffer + file.block()->size && start < end;
}

TEST(StreamBuf, IntegersWrittenWithShiftComeBackWithShiftInTheBlocksBuffer) {
    testing::TempDir dir;
    BufferedFile file = BufferedFile::create("numbers", FB_ACCESS_READWRITE, 16);
    ShownStreamBuf buffer(file);
    std::iostream stream(&buffer);
    for (int i = -500; i <= 500; i += 7) {
        stream << i << ' ';
    }
    EXPECT_TRUE(inside_buffer(file, buffer.put_start(), buffer.put_end()));
    stream.seekg(0);
    int sum = 0;
    int count = 0;
    int value = 0;
    while (stream >> value) {
        sum += value;
        ++count;
    }
    EXPECT_EQ(count, 143);
    EXPECT_EQ(sum, -500 * 143 + 7 * (142 * 143 / 2));
    EXPECT_TRUE(stream.eof());
    EXPECT_FALSE(stream.bad());
    EXPECT_EQ(file.close_checked(), 0);
}

TEST(StreamBuf, GetlineAndTheObjectsOwnCallsAfterPubsync) {
    testing::TempDir dir;
    write_file("text", "first line\nsecond line\nthird\n");
    BufferedFile file = BufferedFile::open("text", FB_ACCESS_READWRITE, 0);
    ShownStreamBuf buffer(file);
    std::iostream stream(&buffer);
    std::string line;
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "first line");
    EXPECT_TRUE(inside_buffer(file, buffer.get_start(), buffer.get_end()));
    ASSERT_EQ(buffer.pubsync(), 0);
    // The block knows what the stream took: the object reads on from there.
    char second[12];
    ASSERT_EQ(file.read_line(second, sizeof second), 12);
    EXPECT_EQ(std::string(second, 12), "second line\n");
    EXPECT_EQ(file.tell(), 23);
    // And the stream from where the object stopped; then writes at the end.
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "third");
    stream << "fourth\n" << std::flush;
    EXPECT_FALSE(stream.bad());
    EXPECT_EQ(read_file("text"), "first line\nsecond line\nthird\nfourth\n");
    EXPECT_EQ(stream.tellp(), 36);
    stream.seekg(-7, std::ios_base::cur);  // back inside the buffer
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "fourth");
}

TEST(StreamBuf, DestructionHandsTheAreasBack) {
    testing::TempDir dir;
    BufferedFile file = BufferedFile::create("out", FB_ACCESS_READWRITE, 0);
    {
        FileStreamBuf buffer(file);
        std::ostream out(&buffer);
        out << "pending " << 42;
    }
    EXPECT_EQ(file.block()->count, 10);
    EXPECT_EQ(file.close_checked(), 0);
    EXPECT_EQ(read_file("out"), "pending 42");
}

TEST(StreamBuf, WithoutAFileTheStreamFails) {
    testing::TempDir dir;
    BufferedFile none = BufferedFile::open("missing", FB_ACCESS_READ, 0);
    FileStreamBuf buffer(none);
    std::iostream stream(&buffer);
    int value = 0;
    EXPECT_FALSE(stream >> value);
    stream.clear();
    stream << "lost" << std::flush;
    EXPECT_TRUE(stream.bad());
}

#ifndef _WIN32

TEST(StreamBuf, LostWriteShowsAsBadbit) {
    BufferedFile full = BufferedFile::open("/dev/full", FB_ACCESS_WRITE, 0);
    if (!full) {
        GTEST_SKIP() << "no /dev/full";
    }
    FileStreamBuf buffer(full);
    std::ostream out(&buffer);
    out << "bytes that find no room" << '\n';
    EXPECT_FALSE(out.bad()) << "still in the buffer";
    out << std::flush;
    EXPECT_TRUE(out.bad());
    EXPECT_NE(full.close_checked(), 0);
}

#endif

// Standard input from a pipe, and standard output, in a child: `>>` and `<<`
// through the two streambufs.
TEST(StreamBuf, OverTheStandardStreams) {
    const testing::ChildResult result = testing::run_in_child([] {
        int ends[2];
        if (!testing::open_pipe(ends) || testing::write_descriptor(ends[1], "17 25\n", 6) != 6) {
            std::_Exit(2);
        }
        testing::close_descriptor(ends[1]);
        testing::put_descriptor(ends[0], 0);
        testing::close_descriptor(ends[0]);
        BufferedFile in_file = BufferedFile::standard_input();
        BufferedFile out_file = BufferedFile::standard_output();
        FileStreamBuf in_buffer(in_file);
        FileStreamBuf out_buffer(out_file);
        std::istream in(&in_buffer);
        std::ostream out(&out_buffer);
        int a = 0;
        int b = 0;
        in >> a >> b;
        out << a + b << '\n' << std::flush;
        std::_Exit(in && out ? 0 : 1);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "42\n");
}

}  // namespace
}  // namespace torvane
