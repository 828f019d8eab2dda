// BufferedFile over a handle the program holds and over its standard streams:
// each standard-stream case runs in a child process whose descriptors 0 and 1
// are set up as a shell would set them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
#include "tests/support/everyday_cases.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::read_file;
using testing::write_file;

TEST(FromHandle, OwnsTheHandleAndItsCloseClosesIt) {
    testing::TempDir dir;
    write_file("data", "held bytes");
    const int fd = testing::open_descriptor("data");
    ASSERT_GE(fd, 0);
    BufferedFile file = BufferedFile::from_handle(fd, FB_ACCESS_READWRITE, 4);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.block()->handle, fd);
    EXPECT_EQ(file.block()->mode, FB_MODE_READWRITE);
    char bytes[10];
    ASSERT_TRUE(file.read(bytes, 10));
    EXPECT_EQ(std::string(bytes, 10), "held bytes");
    file.write("!", 1);
    EXPECT_EQ(file.close_checked(), 0);
    EXPECT_EQ(read_file("data"), "held bytes!");
    EXPECT_NE(testing::close_descriptor(fd), 0) << "the object's close closed it";
}

TEST(FromHandle, AppendMovesToTheEndOnce) {
    testing::TempDir dir;
    write_file("data", "old");
    const int fd = testing::open_descriptor("data");
    ASSERT_GE(fd, 0);
    BufferedFile file = BufferedFile::from_handle(fd, FB_ACCESS_APPEND, 0);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.tell(), 3);
    file.write("new", 3);
    EXPECT_EQ(file.close_checked(), 0);
    EXPECT_EQ(read_file("data"), "oldnew");
}

// On failure the handle stays open and the caller's, as fdopen leaves it.
TEST(FromHandle, RefusalLeavesTheHandleTheCallers) {
    testing::TempDir dir;
    write_file("data", "kept");
    const int fd = testing::open_descriptor("data");
    ASSERT_GE(fd, 0);
    struct Case {
        const char* name;
        int32_t handle;
        int32_t buffer_size;
        int reason;
    };
    for (const Case c :
         {Case{"negative handle", -1, 0, EBADF}, Case{"beyond 16 bits", 40000, 0, EMFILE},
          Case{"buffer size refused", fd, 32768, EINVAL},
          Case{"buffer size negative", fd, -5, EINVAL}}) {
        SCOPED_TRACE(c.name);
        errno = 0;
        BufferedFile file = BufferedFile::from_handle(c.handle, FB_ACCESS_READ, c.buffer_size);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(errno, c.reason);
    }
    EXPECT_EQ(testing::descriptor_position(fd), 0) << "still open";
    EXPECT_EQ(testing::close_descriptor(fd), 0);
}

// The cases the DOS check program runs too (support/everyday_cases.h).
TEST(FromHandle, SharedCases) {
    testing::TempDir dir;
    EXPECT_EQ(testing::from_handle_case("data"), -1) << "the check that failed";
    EXPECT_EQ(testing::buffer_size_case("data"), -1) << "the check that failed";
    EXPECT_EQ(testing::standard_streams_case(), -1) << "the check that failed";
}

// An append over a pipe cannot move to the end: refused, the pipe still the caller's.
TEST(FromHandle, AppendOnAPipeIsRefusedAndThePipeKept) {
    int ends[2];
    ASSERT_TRUE(testing::open_pipe(ends));
    errno = 0;
    BufferedFile file = BufferedFile::from_handle(ends[1], FB_ACCESS_APPEND, 0);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(testing::write_descriptor(ends[1], "x", 1), 1);
    testing::close_descriptor(ends[0]);
    testing::close_descriptor(ends[1]);
}

// What a standard-stream row's child sets up and checks, in the file "data"
// of its folder. Each check that fails exits with its own status, so the
// parent sees which.
struct StreamCase {
    const char* name;
    const char* file;  ///< the bytes of "data" before the row
    void (*child)();
    const char* output = nullptr;  ///< what reached standard output; nullptr: not looked at
};

void expect(bool holds, int status) {
    if (!holds) {
        std::_Exit(status);
    }
}

// Puts a file opened by `open` in place of standard stream `stream`.
void stream_from(int fd, int stream) {
    expect(fd >= 0 && testing::put_descriptor(fd, stream) == stream, 90);
    testing::close_descriptor(fd);
}

// Writes `bytes` to a fresh pipe (or socket pair) whose reading end becomes
// standard input, the writing end closed.
void stdin_from_pair(bool socket, const char* bytes) {
    int ends[2];
#ifndef _WIN32
    expect(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 : testing::open_pipe(ends),
           91);
#else
    expect(!socket && testing::open_pipe(ends), 91);
#endif
    const std::string text = bytes;
    expect(testing::write_descriptor(ends[1], text.data(), text.size()) ==
               static_cast<int64_t>(text.size()),
           92);
    testing::close_descriptor(ends[1]);
    stream_from(ends[0], 0);
}

// Reads one line from standard input and checks it; on a pipe or socket
// (`position` -1) positioning beyond the buffer fails as on a FIFO.
void read_one_line(const char* want, int64_t position = -1) {
    BufferedFile in = BufferedFile::standard_input();
    expect(in.is_open(), 10);
#ifndef _WIN32
    expect(in.block()->handle >= 3, 11);
#endif
    expect(in.block()->mode == FB_MODE_READ, 12);
    char line[64];
    const int32_t n = in.read_line(line, sizeof line);
    expect(std::string(line, static_cast<std::size_t>(n)) == want, 13);
    // A step back over the line is served in the buffer, on a pipe too.
    expect(in.seek(-n, FB_SEEK_CURRENT) == 0 && in.read_line(line, sizeof line) == n, 17);
    if (position < 0) {
        expect(in.seek(0, FB_SEEK_START) == -1 && errno == ESPIPE, 14);
        expect(in.tell() == -1 && errno == ESPIPE, 15);
    } else {
        expect(in.tell() == position, 14);
    }
    in.close();
    expect(testing::descriptor_is_open(0), 16);  // the process's own stream
}

const StreamCase stream_cases[] = {
    {"double_angle_appends", "old line\n",
     [] {
         stream_from(testing::open_appending("data"), 1);
         BufferedFile out = BufferedFile::standard_output();
         expect(out.is_open(), 20);
         expect(out.block()->mode == FB_MODE_WRITE, 21);
         out.write("new line\n", 9);
         expect(out.close_checked() == 0, 22);
         expect(testing::write_descriptor(1, "after\n", 6) == 6, 23);  // 1 is still open
         expect(testing::read_file("data") == "old line\nnew line\nafter\n", 24);
     }},
    {"read_line_then_program", "line one\nline two\n",
     [] {
         stream_from(testing::open_reading("data"), 0);
         // As the shell's `read` takes a line: a byte at a time, up to the newline.
         char byte = 0;
         while (testing::read_descriptor(0, &byte, 1) == 1 && byte != '\n') {
         }
         read_one_line("line two\n", 18);
     }},
    {"pipe", "",
     [] {
         stdin_from_pair(false, "through a pipe\n");
         read_one_line("through a pipe\n");
     }},
#ifndef _WIN32
    {"socket_pair", "",
     [] {
         stdin_from_pair(true, "through a socket\n");
         read_one_line("through a socket\n");
     }},
#endif
    {"standard_output_closed", "",
     [] {
         testing::close_descriptor(1);
         errno = 0;
         BufferedFile out = BufferedFile::standard_output();
         expect(!out.is_open() && errno == EBADF, 40);
         BufferedFile err = BufferedFile::standard_error();
         expect(err.is_open(), 41);
#ifndef _WIN32
         // With descriptor 1 free, the copy still lands at 3 or above.
         expect(err.block()->handle >= 3, 42);
#endif
     }},
    {"standard_input_closed", "",
     [] {
         testing::close_descriptor(0);
         errno = 0;
         BufferedFile in = BufferedFile::standard_input();
         expect(!in.is_open() && errno == EBADF, 50);
     }},
    // As the declarations say: exit() runs no local object's destructor, so
    // the bytes still pending are lost; close_checked() first keeps them.
    {"exit_loses_what_is_pending", "",
     [] {
         BufferedFile out = BufferedFile::standard_output();
         out.write("kept\n", 5);
         expect(out.close_checked() == 0, 60);
         BufferedFile lost = BufferedFile::standard_output();
         lost.write("lost\n", 5);
         std::exit(0);
     },
     "kept\n"},
    // The object's buffer is its own: stdio's bytes and its bytes keep their
    // order when each is flushed before the other writes.
    {"ordered_beside_stdio_when_each_flushes", "",
     [] {
         BufferedFile out = BufferedFile::standard_output();
         std::printf("first ");
         std::fflush(stdout);
         out.write("second ", 7);
         expect(out.flush() == 0, 70);
         std::printf("third");
         std::fflush(stdout);
     },
     "first second third"},
};

TEST(StandardStreams, EachCaseInAChildProcess) {
    for (const StreamCase& c : stream_cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        write_file("data", c.file);
        const testing::ChildResult result = testing::run_in_child(c.child);
        EXPECT_EQ(result.status, 0) << "the check that failed";
        if (c.output != nullptr) {
            EXPECT_EQ(result.output, c.output);
        }
    }
}

}  // namespace
}  // namespace torvane
