// BufferedFile over a handle the program holds and over its standard streams:
// each standard-stream case runs in a child process whose descriptors 0 and 1
// are set up as a shell would set them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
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
    for (const Case c : {Case{"negative handle", -1, 0, EBADF},
                         Case{"beyond 16 bits", 40000, 0, EMFILE},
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

#ifndef _WIN32

// An append over a pipe cannot move to the end: refused, the pipe still the caller's.
TEST(FromHandle, AppendOnAPipeIsRefusedAndThePipeKept) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    errno = 0;
    BufferedFile file = BufferedFile::from_handle(ends[1], FB_ACCESS_APPEND, 0);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(::write(ends[1], "x", 1), 1);
    ::close(ends[0]);
    ::close(ends[1]);
}

// What a standard-stream row's child sets up and checks. Each check that fails
// exits with its own status, so the parent sees which.
struct StreamCase {
    const char* name;
    const char* file;  ///< the file's bytes before the child starts
    void (*child)(const std::string& path);
    const char* file_after;  ///< nullptr: the file is not looked at
};

[[noreturn]] void fail(int status) {
    std::_Exit(status);
}

void expect(bool holds, int status) {
    if (!holds) {
        fail(status);
    }
}

// Writes `bytes` to a fresh pipe or socket pair whose reading end becomes
// descriptor 0, the writing end closed.
void stdin_from_pair(bool socket, const char* bytes) {
    int ends[2];
    expect((socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends)) == 0, 90);
    const auto n = static_cast<ssize_t>(std::string(bytes).size());
    expect(::write(ends[1], bytes, static_cast<size_t>(n)) == n, 91);
    ::close(ends[1]);
    expect(::dup2(ends[0], 0) == 0, 92);
    ::close(ends[0]);
}

// Reads one line from standard input and checks it; on a pipe or socket
// (`position` -1) positioning beyond the buffer fails as on a FIFO.
void read_one_line(const char* want, int64_t position = -1) {
    BufferedFile in = BufferedFile::standard_input();
    expect(in.is_open(), 10);
    expect(in.block()->handle >= 3, 11);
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
    expect(::fcntl(0, F_GETFD) != -1, 16);  // the process's own stream is open
}

const StreamCase stream_cases[] = {
    {"double_angle_appends", "old line\n",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         expect(fd >= 0 && ::dup2(fd, 1) == 1, 20);
         ::close(fd);
         BufferedFile out = BufferedFile::standard_output();
         expect(out.is_open() && out.block()->handle >= 3, 21);
         expect(out.block()->mode == FB_MODE_WRITE, 22);
         out.write("new line\n", 9);
         expect(out.close_checked() == 0, 23);
         expect(::write(1, "after\n", 6) == 6, 24);  // descriptor 1 is still open
     },
     "old line\nnew line\nafter\n"},
    {"read_line_then_program", "line one\nline two\n",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_RDONLY);
         expect(fd >= 0 && ::dup2(fd, 0) == 0, 30);
         ::close(fd);
         // As the shell's `read` takes a line: a byte at a time, up to the newline.
         char byte = 0;
         while (::read(0, &byte, 1) == 1 && byte != '\n') {
         }
         read_one_line("line two\n", 18);
     },
     nullptr},
    {"pipe", "",
     [](const std::string&) {
         stdin_from_pair(false, "through a pipe\n");
         read_one_line("through a pipe\n");
     },
     nullptr},
    {"socket_pair", "",
     [](const std::string&) {
         stdin_from_pair(true, "through a socket\n");
         read_one_line("through a socket\n");
     },
     nullptr},
    {"standard_output_closed", "",
     [](const std::string&) {
         ::close(1);
         errno = 0;
         BufferedFile out = BufferedFile::standard_output();
         expect(!out.is_open() && errno == EBADF, 40);
         // With descriptor 1 free, a copy of standard error still lands at 3 or above.
         BufferedFile err = BufferedFile::standard_error();
         expect(err.is_open() && err.block()->handle >= 3, 41);
     },
     nullptr},
    {"standard_input_closed", "",
     [](const std::string&) {
         ::close(0);
         errno = 0;
         BufferedFile in = BufferedFile::standard_input();
         expect(!in.is_open() && errno == EBADF, 50);
     },
     nullptr},
};

TEST(StandardStreams, EachCaseInAChildProcess) {
    testing::TempDir dir;
    for (const StreamCase& c : stream_cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("data");
        write_file(path, c.file);
        const testing::ChildResult result = testing::run_in_child([&] { c.child(path); });
        EXPECT_EQ(result.status, 0) << "the check that failed";
        if (c.file_after != nullptr) {
            EXPECT_EQ(read_file(path), c.file_after);
        }
    }
}

#endif

}  // namespace
}  // namespace torvane
