// Faults produced for real, as a user meets them: a full medium, a file size
// limit, a directory, a handle closed behind the block's back, an unseekable
// file, a pipe whose reader is gone, interrupting signals, descriptors beyond
// 16 bits and no memory; on Windows also a file held open or read-only, which
// cannot be deleted, and a name that is not UTF-8; and what errno says after
// each failing call. Positions beyond 32 bits are in large_file_test.cpp.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
#include "tests/support/heap_exhaustion.h"
#include "tests/support/owned_block.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::file_exists;
using testing::fs_path;
using testing::open_descriptors;
using testing::pattern_bytes;
using testing::read_file;
using testing::run_in_child;
using testing::TempDir;
using testing::write_file;

using Block = testing::OwnedBlock;

uint8_t outcome(const FileBlock* block) {
    return block->flags & (FB_ERROR | FB_EOF);
}

// The checks in forked children serve tests of POSIX faults only.
#ifndef _WIN32

// A forked child cannot report through GoogleTest: it prints each failed check
// (without touching the heap, which may be exhausted) and the parent expects
// silence. "skip: <reason>" asks the parent to skip.
void say(const char* text) {
    const ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

void child_check(bool ok, const char* what, int line) {
    if (!ok) {
        char message[256];
        std::snprintf(message, sizeof message, "line %d: %s\n", line, what);
        say(message);
    }
}

#define CHILD_EXPECT(condition) child_check((condition), #condition, __LINE__)

#define EXPECT_CHILD_PASSED(result)                    \
    do {                                               \
        if ((result).output.rfind("skip: ", 0) == 0) { \
            GTEST_SKIP() << (result).output.substr(6); \
        }                                              \
        EXPECT_EQ((result).status, 0);                 \
        EXPECT_EQ((result).output, "");                \
    } while (false)

#endif

// A full medium on demand: Linux's /dev/full, which Wine hands through to a
// Windows program. A Windows machine has none, and skips.
class FullMedium : public ::testing::Test {
protected:
    void SetUp() override {
        Block probe;
        if (block_open(probe.get(), "/dev/full", 1) != 0) {
            GTEST_SKIP() << "no /dev/full here";
        }
    }
};

TEST_F(FullMedium, DrainFlushAndCloseReportEndOfFile) {
    const std::string data = pattern_bytes(100);
    for (const uint8_t access : {1, 2}) {
        SCOPED_TRACE(access);
        {
            Block block;
            ASSERT_EQ(block_open(block.get(), "/dev/full", access), 0);
            EXPECT_EQ(block_write(block.get(), data.data(), 100), 0);
            EXPECT_EQ(outcome(block.get()), FB_EOF);
            EXPECT_EQ(block->count, 0);
        }
        {
            Block block;
            ASSERT_EQ(block_open(block.get(), "/dev/full", access), 0);
            ASSERT_EQ(block_write(block.get(), data.data(), 10), 10);
            EXPECT_EQ(block_flush(block.get()), -1);
            EXPECT_EQ(outcome(block.get()), FB_EOF);
            EXPECT_EQ(block->flags & FB_PENDING, 0);
            EXPECT_EQ(block->count, 0);
            EXPECT_EQ(block_flush(block.get()), 0);
        }
        {
            Block block;
            ASSERT_EQ(block_open(block.get(), "/dev/full", access), 0);
            const int16_t handle = block->handle;
            ASSERT_EQ(block_write(block.get(), data.data(), 10), 10);
            EXPECT_EQ(block_close(block.get()), -1);
            EXPECT_EQ(block->handle, handle);  // still open: the flush failed
            EXPECT_EQ(outcome(block.get()), FB_EOF);
            EXPECT_EQ(block_close(block.get()), 0);
            EXPECT_EQ(block->handle, -1);
        }
    }
}

TEST_F(FullMedium, FileObjectCloseReleasesTheDescriptor) {
    const std::string data = pattern_bytes(10000);
    const int before = open_descriptors();
    {
        BufferedFile file("/dev/full", 2, 0);
        ASSERT_NE(file.block(), nullptr);
        file.write(data.data(), static_cast<int32_t>(data.size()));
        EXPECT_EQ(outcome(file.block()), FB_EOF);
        file.write(data.data(), 100);  // pending again, so the close's flush fails too
        file.close();
        EXPECT_EQ(file.block(), nullptr);
    }
    EXPECT_EQ(open_descriptors(), before);
}

// The loss that close() cannot report: close_checked says it, whether the
// close's own flush met the full medium or an earlier drain did.
TEST_F(FullMedium, CloseCheckedReportsTheLostWrite) {
    const std::string data = pattern_bytes(10000);
    for (const int32_t n : {3000, 10000}) {
        SCOPED_TRACE(n);
        BufferedFile file("/dev/full", 2, 0);
        ASSERT_NE(file.block(), nullptr);
        file.write(data.data(), n);
        errno = 0;
        EXPECT_EQ(file.close_checked(), -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(file.block(), nullptr);
    }
}

// A transfer at a position after pending bytes that the medium refuses moves
// nothing: the flags are the flush's. A positional write that the medium
// takes no byte of is flagged as a full medium too.
TEST_F(FullMedium, PositionalTransferAfterALostFlushMovesNothing) {
    struct Case {
        const char* what;
        bool pending;
        bool write;
    };
    for (const Case c : {Case{"read after a lost flush", true, false},
                         Case{"write after a lost flush", true, true},
                         Case{"write the medium takes nothing of", false, true}}) {
        SCOPED_TRACE(c.what);
        BufferedFile file("/dev/full", 2, 0);
        ASSERT_NE(file.block(), nullptr);
        if (c.pending) {
            file.write("pending", 7);
        }
        char bytes[8] = "sentine";
        EXPECT_EQ(c.write ? file.pwrite(0, "new", 3) : file.pread(0, bytes, 8), 0);
        EXPECT_STREQ(bytes, "sentine");
        EXPECT_EQ(outcome(file.block()), FB_EOF);
        EXPECT_TRUE(file.error());
        EXPECT_EQ(file.block()->flags & FB_PENDING, 0);
    }
}

// A handle that does not allow the transfer: FB_ERROR, and errno EBADF as the
// system's own calls give it.
TEST(PositionalTransfer, RefusedByTheHandlesAccessFails) {
    TempDir dir;
    const std::string original = pattern_bytes(100);
    write_file("f", original);
    char bytes[10];
    Block block;
    ASSERT_EQ(block_open(block.get(), "f", FB_ACCESS_WRITE), 0);
    errno = 0;
    EXPECT_EQ(block_pread(block.get(), 0, bytes, 10), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(outcome(block.get()), FB_ERROR);
    ASSERT_EQ(block_close(block.get()), 0);

    ASSERT_EQ(block_open(block.get(), "f", FB_ACCESS_READ), 0);
    errno = 0;
    EXPECT_EQ(block_pwrite(block.get(), 0, bytes, 10), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(outcome(block.get()), FB_ERROR);
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(read_file("f"), original);
}

// Compiled out on Windows: it has no file size limit (RLIMIT_FSIZE).
#ifndef _WIN32

// A write at a position that the medium takes in part: the bytes that fit, and
// FB_EOF, and the system's reason recorded for error() and close_checked().
TEST(WriteLimit, PositionalWriteCrossingTheLimitIsShortAndReported) {
    TempDir dir;
    const std::string data = pattern_bytes(32);
    const auto result = run_in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        CHILD_EXPECT(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        BufferedFile file = BufferedFile::create("limited", 2, 0);
        CHILD_EXPECT(file.pwrite(990, data.data(), 32) == 10);
        CHILD_EXPECT(outcome(file.block()) == FB_EOF);
        CHILD_EXPECT(file.error());
        CHILD_EXPECT(file.pwrite(1000, data.data(), 32) == 0);
        errno = 0;
        CHILD_EXPECT(file.close_checked() == -1);
        CHILD_EXPECT(errno == EFBIG);
    });
    EXPECT_CHILD_PASSED(result);
    EXPECT_EQ(read_file("limited"), std::string(990, '\0') + data.substr(0, 10));
}

TEST(WriteLimit, WriteCrossingTheLimitIsShortAndKeepsTheBytesBeforeIt) {
    TempDir dir;
    const std::string data = pattern_bytes(1500);
    const auto result = run_in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        CHILD_EXPECT(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        Block block(256);
        CHILD_EXPECT(block_create(block.get(), "limited", 2) == 0);
        // The fourth bufferful crosses the limit: 232 of its bytes fit.
        CHILD_EXPECT(block_write(block.get(), data.data(), 1500) == 0);
        CHILD_EXPECT(outcome(block.get()) == FB_EOF);
        // At the limit no byte fits at all: still a full medium, no failure.
        CHILD_EXPECT(block_seek(block.get(), 0, 2) == 0);
        CHILD_EXPECT(block_write(block.get(), data.data(), 10) == 10);
        CHILD_EXPECT(block_flush(block.get()) == -1);
        CHILD_EXPECT(outcome(block.get()) == FB_EOF);
        CHILD_EXPECT(block_close(block.get()) == 0);
    });
    EXPECT_CHILD_PASSED(result);
    EXPECT_EQ(read_file("limited"), data.substr(0, 1000));
}

#endif

TEST(ReadOnlyFile, WriteFailsWithError) {
    TempDir dir;
    const std::string original = pattern_bytes(200, 2);
    write_file("ro", original);
    const std::string data = pattern_bytes(100);
    Block block;
    ASSERT_EQ(block_open(block.get(), "ro", 0), 0);
    EXPECT_EQ(block_write(block.get(), data.data(), 100), 0);
    EXPECT_EQ(outcome(block.get()), FB_ERROR);
    ASSERT_EQ(block_write(block.get(), data.data(), 10), 10);
    EXPECT_EQ(block_flush(block.get()), -1);
    EXPECT_EQ(block->flags & FB_PENDING, 0);
    EXPECT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(read_file("ro"), original);
}

// Windows opens no directory as a file; Linux opens one for reading, and then
// the read fails.
#ifdef _WIN32

TEST(DirectoryAsFile, NoAccessOpensIt) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory("d"));
    const int before = open_descriptors();
    for (const uint8_t access : {0, 1, 2, 3}) {
        SCOPED_TRACE(access);
        Block block;
        EXPECT_EQ(block_open(block.get(), "d", access), -1);
        EXPECT_EQ(block->handle, -1);
        EXPECT_EQ(block_create(block.get(), "d", access), -1);
    }
    EXPECT_TRUE(std::filesystem::is_directory("d"));
    EXPECT_EQ(open_descriptors(), before);
}

#else

TEST(DirectoryAsFile, OpensForReadingButReadAndFillFail) {
    TempDir dir;
    ASSERT_EQ(::mkdir("d", 0700), 0);
    char buffer[100];
    Block block;
    ASSERT_EQ(block_open(block.get(), "d", 0), 0);  // Linux opens a directory read-only
    EXPECT_EQ(block_read(block.get(), buffer, 100), 0);
    EXPECT_EQ(outcome(block.get()), FB_ERROR);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 0);

    ASSERT_EQ(block_close(block.get()), 0);
    ASSERT_EQ(block_open(block.get(), "d", 0), 0);
    EXPECT_EQ(block_fill(block.get()), 0);
    EXPECT_EQ(outcome(block.get()), FB_ERROR);
    EXPECT_NE(block->flags & FB_FILLED, 0);
}

#endif

// A failed platform close leaves nothing to close: the block forgets the
// number, so that no later close reaches the file another open was given it.
TEST(HandleClosedBehindTheBlock, CloseFailsOnceAndTheBlockOpensAgain) {
    TempDir dir;
    const std::string data = pattern_bytes(10);
    write_file("other", data);
    FileBlock* const block = block_alloc(64);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block_create(block, "f", 2), 0);
    ASSERT_EQ(testing::close_descriptor(block->handle), 0);

    ASSERT_EQ(block_write(block, data.data(), 10), 10);
    EXPECT_EQ(block_flush(block), -1);
    EXPECT_EQ(outcome(block), FB_ERROR);
    EXPECT_EQ(block->count, 0);

    testing::PlatformSpy spy;
    errno = 0;
    EXPECT_EQ(block_close(block), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(block->handle, -1);
    EXPECT_EQ(block->mode, 0);
    EXPECT_EQ(block->flags, 0);

    // The number goes to the next open; the block opens again and, freed,
    // closes only its own new file.
    BufferedFile reused = BufferedFile::open("other", FB_ACCESS_READ, 0);
    ASSERT_NE(reused.block(), nullptr);
    EXPECT_EQ(block_open(block, "f", FB_ACCESS_READ), 0);
    block_free(block);
    EXPECT_EQ(spy.calls(testing::PlatformCall::close), 2);
    std::string got(10, '\0');
    EXPECT_EQ(reused.read_count(got.data(), 10), 10);
    EXPECT_EQ(got, data);
}

#ifdef _WIN32

// Windows refuses to delete a file that a handle holds open (the library's
// handles do not share deletion), and delete_if_exists reports nothing.
TEST(FileHeldOpen, DeleteIfExistsLeavesItAndItStaysReadable) {
    TempDir dir;
    write_file("held", "abc");
    BufferedFile holder("held", 0, 0);
    ASSERT_NE(holder.block(), nullptr);
    delete_if_exists("held");
    EXPECT_TRUE(file_exists("held"));
    char got[3];
    EXPECT_TRUE(holder.read(got, 3));
    EXPECT_EQ(std::string(got, 3), "abc");
    holder.close();
    delete_if_exists("held");
    EXPECT_FALSE(file_exists("held"));
}

// Windows keeps a read-only file from deletion, and delete_if_exists reports
// nothing. (Under Wine as root it still opens for writing, as Linux does.)
TEST(ReadOnlyAttribute, DeleteIfExistsLeavesTheFile) {
    TempDir dir;
    write_file("ro", "abc");
    const auto writable = std::filesystem::perms::owner_write;
    std::filesystem::permissions("ro", writable, std::filesystem::perm_options::remove);
    delete_if_exists("ro");
    EXPECT_TRUE(file_exists("ro"));
    EXPECT_EQ(read_file("ro"), "abc");
    std::filesystem::permissions("ro", writable, std::filesystem::perm_options::add);
    delete_if_exists("ro");
    EXPECT_FALSE(file_exists("ro"));
}

// Bytes that are not UTF-8 name no file on Windows: every call fails with
// EILSEQ and nothing is created.
TEST(NameNotUtf8, EveryCallFailsWithEilseq) {
    TempDir dir;
    // A byte never used in UTF-8, an overlong "/", a lone surrogate.
    for (const char* name : {"bad-\xFF.dat", "\xC0\xAF", "x\xED\xA0\x80.dat"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(platform_file.open(name, 2), -1);
        EXPECT_EQ(errno, EILSEQ);
        errno = 0;
        EXPECT_EQ(platform_file.create(name, false), -1);
        EXPECT_EQ(errno, EILSEQ);
        errno = 0;
        EXPECT_FALSE(platform_file.exists(name));
        EXPECT_EQ(errno, EILSEQ);
        errno = 0;
        platform_file.remove(name);
        EXPECT_EQ(errno, EILSEQ);
        BufferedFile file(name, 2, 0);
        EXPECT_EQ(file.block(), nullptr);
    }
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

#endif

// Compiled out on Windows: FIFOs, the unseekable files on demand, are POSIX's.
#ifndef _WIN32

TEST(UnseekableFile, PositioningFails) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    struct Case {
        const char* name;
        int32_t (*operation)(FileBlock*);
    };
    const Case cases[] = {
        {"seek from the start", [](FileBlock* b) -> int32_t { return block_seek(b, 0, 0); }},
        {"seek relative", [](FileBlock* b) -> int32_t { return block_seek(b, 5, 1); }},
        {"seek from the end", [](FileBlock* b) -> int32_t { return block_seek(b, 0, 2); }},
        {"tell", [](FileBlock* b) { return block_tell(b); }},
        {"rewind", [](FileBlock* b) -> int32_t { return block_rewind(b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        ASSERT_EQ(block_open(block.get(), "fifo", 2), 0);  // read-write: no wait for a peer
        EXPECT_EQ(c.operation(block.get()), -1);
        EXPECT_EQ(outcome(block.get()), FB_ERROR);
    }
}

TEST(UnseekableFile, AppendOpenFailsAndClosesTheDescriptor) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const int before = open_descriptors();
    {
        Block block;
        EXPECT_EQ(block_open(block.get(), "fifo", 3), -1);
        EXPECT_EQ(block->handle, -1);
        EXPECT_EQ(outcome(block.get()), FB_ERROR);
        BufferedFile file("fifo", 3, 0);
        EXPECT_EQ(file.block(), nullptr);
    }
    EXPECT_EQ(open_descriptors(), before);
}

#endif

// Compiled out on Windows: SIGPIPE and FIFOs are POSIX's.
#ifndef _WIN32

// With SIGPIPE ignored, a write to a pipe that nobody reads any more fails
// like any other write: FB_ERROR, the bytes sent before it delivered, the
// disposition left alone, and the process goes on.
TEST(BrokenPipe, WriteFailsWithErrorWhenSigpipeIsIgnored) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const std::string data = pattern_bytes(200, 5);
    const auto result = run_in_child([&] {
        ::signal(SIGPIPE, SIG_IGN);
        const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
        Block block(64);
        CHILD_EXPECT(block_open(block.get(), "fifo", FB_ACCESS_WRITE) == 0);
        CHILD_EXPECT(block_write(block.get(), data.data(), 64) == 64);
        CHILD_EXPECT(block_flush(block.get()) == 0);
        char delivered[64];
        CHILD_EXPECT(::read(reader, delivered, sizeof delivered) == 64);
        CHILD_EXPECT(std::memcmp(delivered, data.data(), 64) == 0);
        ::close(reader);

        CHILD_EXPECT(block_write(block.get(), data.data() + 64, 100) == 0);
        CHILD_EXPECT(outcome(block.get()) == FB_ERROR);
        CHILD_EXPECT(block->count == 0);
        CHILD_EXPECT(block_write(block.get(), data.data(), 10) == 10);
        CHILD_EXPECT(block_flush(block.get()) == -1);
        CHILD_EXPECT(block_close(block.get()) == 0);

        struct sigaction now {};
        CHILD_EXPECT(::sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN);
        BufferedFile after("after", FB_ACCESS_READWRITE, 0);
        after.write(data.data(), static_cast<int32_t>(data.size()));
    });
    EXPECT_CHILD_PASSED(result);
    EXPECT_EQ(read_file("after"), data);
}

#endif

// A failed close that releases the descriptor cannot be produced on Linux on
// demand; fault_injection_test.cpp makes the platform report it.

// Compiled out on Windows: no signal cuts its calls short (there is no EINTR).
#ifndef _WIN32

volatile sig_atomic_t timer_signals = 0;

void count_signal(int) {
    timer_signals = timer_signals + 1;
}

// SIGALRM every millisecond, without SA_RESTART: a blocked open, read or write
// is cut short with EINTR or a partial count.
void start_timer() {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, nullptr);
    const itimerval every_ms{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);
}

void stop_timer() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

void write_all(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, bytes, n);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(3);
        }
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Signals, ReadFromATricklingPipeLosesNothing) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const std::string data = pattern_bytes(60000, 3);
    const auto result = run_in_child([&] {
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::usleep(20000);  // the reader waits in its open meanwhile
            const int fd = ::open("fifo", O_WRONLY);
            for (std::size_t at = 0; at < data.size(); at += 997) {
                write_all(fd, data.data() + at, std::min<std::size_t>(997, data.size() - at));
                ::usleep(1000);
            }
            ::_exit(0);
        }
        start_timer();
        Block block(4096);
        const bool opened = block_open(block.get(), "fifo", 0) == 0;
        CHILD_EXPECT(opened);
        if (!opened) {
            ::kill(writer, SIGKILL);
        }
        std::string got;
        char chunk[1500];
        for (;;) {
            const int16_t n = block_read(block.get(), chunk, sizeof chunk);
            got.append(chunk, static_cast<std::size_t>(n));
            if (n < static_cast<int16_t>(sizeof chunk)) {
                break;
            }
        }
        stop_timer();
        CHILD_EXPECT(wait_for(writer) == 0 || !opened);
        CHILD_EXPECT(got == data);
        CHILD_EXPECT(outcome(block.get()) == FB_EOF);
        CHILD_EXPECT(timer_signals > 0);
    });
    EXPECT_CHILD_PASSED(result);
}

TEST(Signals, WriteIntoASlowPipeLosesNothing) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const std::string data = pattern_bytes(400000, 4);
    const auto result = run_in_child([&] {
        const pid_t reader = ::fork();
        if (reader == 0) {
            ::usleep(20000);  // the writer waits in its open meanwhile
            const int in = ::open("fifo", O_RDONLY);
            const int out = ::open("received", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            char chunk[4096];
            ssize_t n = 0;
            while ((n = ::read(in, chunk, sizeof chunk)) > 0) {
                write_all(out, chunk, static_cast<std::size_t>(n));
                ::usleep(500);
            }
            ::_exit(n == 0 ? 0 : 1);
        }
        start_timer();
        // Platform writes above the pipe's atomic size can also end part-way.
        Block block(32000);
        const bool opened = block_open(block.get(), "fifo", 1) == 0;
        CHILD_EXPECT(opened);
        if (!opened) {
            ::kill(reader, SIGKILL);
            return;
        }
        for (std::size_t at = 0; at < data.size(); at += 5000) {
            CHILD_EXPECT(block_write(block.get(), data.data() + at, 5000) == 5000);
        }
        const bool closed = block_close(block.get()) == 0;
        CHILD_EXPECT(closed);
        if (!closed) {
            block_close(block.get());  // the reader sees the end only once the file is closed
        }
        stop_timer();
        CHILD_EXPECT(wait_for(reader) == 0);
        CHILD_EXPECT(timer_signals > 0);
    });
    EXPECT_CHILD_PASSED(result);
    EXPECT_TRUE(read_file("received") == data) << "the bytes that came through differ";
}

#endif

// Compiled out on Windows: its C runtime hands out far fewer than 32,768 descriptors.
#ifndef _WIN32

// The number the next open gets, given back at once.
int next_descriptor() {
    const int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
}

TEST(DescriptorRange, NumberBeyond16BitsIsGivenBack) {
    TempDir dir;
    write_file("existing", "abc");
    const auto result = run_in_child([] {
        const rlimit wide{40000, 40000};
        if (::setrlimit(RLIMIT_NOFILE, &wide) != 0) {
            say("skip: RLIMIT_NOFILE cannot be raised to 40,000 here; HighDescriptor.* hands "
                "out a number above 32,767 through a wrapped open instead");
            return;
        }
        const int spare = ::open("/dev/null", O_RDONLY);
        for (int fd = 3; fd <= INT16_MAX; ++fd) {
            if (::fcntl(fd, F_GETFD) == -1) {
                ::dup2(spare, fd);
            }
        }
        const int beyond = next_descriptor();
        CHILD_EXPECT(beyond == INT16_MAX + 1);
        Block block;
        errno = 0;
        CHILD_EXPECT(block_open(block.get(), "existing", 2) == -1);
        CHILD_EXPECT(errno == EMFILE);
        CHILD_EXPECT(block->handle == -1);
        CHILD_EXPECT(next_descriptor() == beyond);
        errno = 0;
        CHILD_EXPECT(block_create(block.get(), "made", 2) == -1);
        CHILD_EXPECT(errno == EMFILE);
        CHILD_EXPECT(block->handle == -1);
        CHILD_EXPECT(next_descriptor() == beyond);
        for (const char* name : {"existing", "fresh"}) {
            BufferedFile file(name, 2, 0);
            CHILD_EXPECT(file.block() == nullptr);
            CHILD_EXPECT(next_descriptor() == beyond);
        }
    });
    EXPECT_CHILD_PASSED(result);
}

#endif

const std::string kHundred = pattern_bytes(100);

// The steps that bring a block to the failing call; 0 when they went well.
#ifndef _WIN32
int64_t open_directory(FileBlock* b) {
    return block_open(b, "d", 0);
}
int64_t open_fifo(FileBlock* b) {
    return block_open(b, "fifo", 2);
}
#endif
int64_t open_read_only(FileBlock* b) {
    return block_open(b, "ro", 0);
}
int64_t pending_on_read_only(FileBlock* b) {
    return open_read_only(b) == 0 && block_write(b, "0123456789", 10) == 10 ? 0 : -1;
}
int64_t open_full(FileBlock* b) {
    return block_open(b, "/dev/full", 1);
}
int64_t pending_on_full(FileBlock* b) {
    return open_full(b) == 0 && block_write(b, "0123456789", 10) == 10 ? 0 : -1;
}
int64_t open_big(FileBlock* b) {
    return block_open(b, "big", 2);
}
int64_t at_end_of_big(FileBlock* b) {
    return open_big(b) == 0 ? block_seek64(b, 0, 2) : -1;
}
int64_t create_file(FileBlock* b) {
    return block_create(b, "f", 2);
}
int64_t closed_behind(FileBlock* b) {
    return create_file(b) == 0 ? testing::close_descriptor(b->handle) : -1;
}
int64_t filled(FileBlock* b) {
    write_file("g", "some bytes");
    return block_open(b, "g", 2) == 0 && block_fill(b) == 10 ? 0 : -1;
}
int64_t filled_closed_behind(FileBlock* b) {
    return filled(b) == 0 ? testing::close_descriptor(b->handle) : -1;
}

int64_t allocate(uint16_t size) {
    FileBlock* made = block_alloc(size);
    const bool refused = made == nullptr;
    block_free(made);
    return refused ? -1 : 0;
}

#ifdef _WIN32
constexpr int kDirectoryReason = EACCES;  // a directory is no file to open there
#else
constexpr int kDirectoryReason = EISDIR;
#endif

// After each failing call errno holds the reason the system gave, or the
// block's own where it refuses; before the call it holds a value no call gives.
// Windows has no FIFOs and opens no directory, so their rows are Linux's.
TEST(FailureReason, ErrnoTellsWhyEachCallFailed) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory("d"));
#ifndef _WIN32
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
#endif
    write_file("ro", "read only");
    const bool big = testing::make_sparse_file("big", int64_t{3} << 30);
    Block probe;
    const bool full = open_full(probe.get()) == 0;
    using Step = int64_t (*)(FileBlock*);
    struct Row {
        const char* call;
        Step prepare;  ///< nullptr: the fresh block
        Step fail;
        int64_t result;
        int reason;
    };
    const Row rows[] = {
        {"open of a missing file", nullptr,
         [](FileBlock* b) -> int64_t { return block_open(b, "missing", 0); }, -1, ENOENT},
#ifndef _WIN32
        {"append open of a FIFO, closed again", nullptr,
         [](FileBlock* b) -> int64_t { return block_open(b, "fifo", 3); }, -1, ESPIPE},
        {"append open of a FIFO whose close fails as well", nullptr,
         [](FileBlock* b) -> int64_t {
             testing::PlatformSpy spy;
             spy.inject(testing::PlatformCall::close, 1, testing::FaultKind::fail);
             return block_open(b, "fifo", 3);
         },
         -1, ESPIPE},
#endif
        {"create in a missing folder", nullptr,
         [](FileBlock* b) -> int64_t { return block_create(b, "none/f", 2); }, -1, ENOENT},
        {"create over a directory", nullptr,
         [](FileBlock* b) -> int64_t { return block_create(b, "d", 2); }, -1, kDirectoryReason},
#ifndef _WIN32
        {"read of a directory", open_directory,
         [](FileBlock* b) -> int64_t {
             char bytes[10];
             return block_read(b, bytes, 10);
         },
         0, EISDIR},
        {"fill from a directory", open_directory,
         [](FileBlock* b) -> int64_t { return block_fill(b); }, 0, EISDIR},
#endif
        {"write to a read-only descriptor", open_read_only,
         [](FileBlock* b) -> int64_t { return block_write(b, kHundred.data(), 100); }, 0, EBADF},
        {"write to a handle closed behind the block", closed_behind,
         [](FileBlock* b) -> int64_t { return block_write(b, kHundred.data(), 100); }, 0, EBADF},
        {"write to a full medium", open_full,
         [](FileBlock* b) -> int64_t { return block_write(b, kHundred.data(), 100); }, 0, ENOSPC},
        {"flush to a full medium", pending_on_full,
         [](FileBlock* b) -> int64_t { return block_flush(b); }, -1, ENOSPC},
        {"sync whose flush the descriptor refuses, though it takes the durability call",
         pending_on_read_only, [](FileBlock* b) -> int64_t { return block_sync(b); }, -1, EBADF},
        {"close on a full medium", pending_on_full,
         [](FileBlock* b) -> int64_t { return block_close(b); }, -1, ENOSPC},
#ifndef _WIN32
        {"seek on a FIFO", open_fifo, [](FileBlock* b) -> int64_t { return block_seek(b, 0, 0); },
         -1, ESPIPE},
        {"64-bit seek on a FIFO", open_fifo,
         [](FileBlock* b) -> int64_t { return block_seek64(b, 0, 0); }, -1, ESPIPE},
        {"tell on a FIFO", open_fifo, [](FileBlock* b) -> int64_t { return block_tell64(b); }, -1,
         ESPIPE},
#endif
        {"write-back on a handle closed behind the block", filled_closed_behind,
         [](FileBlock* b) -> int64_t { return block_writeback(b); }, 0, EBADF},
        {"seek to a position beyond 32 bits", open_big,
         [](FileBlock* b) -> int64_t { return block_seek(b, 0, 2); }, -1, EOVERFLOW},
        {"tell of a position beyond 32 bits", at_end_of_big,
         [](FileBlock* b) -> int64_t { return block_tell(b); }, -1, EOVERFLOW},
        {"64-bit move from the position over read data to before INT64_MIN", filled,
         [](FileBlock* b) -> int64_t { return block_seek64(b, INT64_MIN, 1); }, -1, EINVAL},
        {"seek with whence 3", create_file,
         [](FileBlock* b) -> int64_t { return block_seek(b, 0, 3); }, -1, EINVAL},
        {"64-bit seek with whence 3", create_file,
         [](FileBlock* b) -> int64_t { return block_seek64(b, 0, 3); }, -1, EINVAL},
        {"close of a handle closed behind the block", closed_behind,
         [](FileBlock* b) -> int64_t { return block_close(b); }, -1, EBADF},
        {"buffer of 0 bytes", nullptr, [](FileBlock*) { return allocate(0); }, -1, EINVAL},
        {"buffer of 32,768 bytes", nullptr, [](FileBlock*) { return allocate(32768); }, -1, EINVAL},
        {"file object on a directory", nullptr,
         [](FileBlock*) -> int64_t {
             BufferedFile file("d", 2, 0);
             return file.block() == nullptr ? -1 : 0;
         },
         -1, kDirectoryReason},
    };
    constexpr int kUntouched = 4242;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        if (!big && (row.prepare == open_big || row.prepare == at_end_of_big)) {
            continue;  // no sparse 3 GiB file on this file system
        }
        if (!full && (row.prepare == open_full || row.prepare == pending_on_full)) {
            continue;  // no /dev/full on this machine
        }
        Block block;
        if (row.prepare != nullptr) {
            ASSERT_EQ(row.prepare(block.get()), 0);
        }
        errno = kUntouched;
        const int64_t result = row.fail(block.get());
        const int reason = errno;
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(reason, row.reason) << std::strerror(reason);
        if (row.prepare == closed_behind || row.prepare == filled_closed_behind) {
            block->handle = -1;  // closed behind its back: the number is no longer ours
        }
    }
}

// Compiled out on Windows: it has no RLIMIT_DATA, the limit that exhausts the heap here.
#ifndef _WIN32

// A program the user's program starts inherits none of its files.
TEST(StartedProgram, InheritsNoDescriptorOfAnOpenOrCreate) {
    TempDir dir;
    write_file("existing", "abc");
    for (const uint8_t access : {0, 1, 2, 3}) {
        SCOPED_TRACE(access);
        Block opened;
        ASSERT_EQ(block_open(opened.get(), "existing", access), 0);
        EXPECT_EQ(::fcntl(opened->handle, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    Block created;
    ASSERT_EQ(block_create(created.get(), "made", 2), 0);
    EXPECT_EQ(::fcntl(created->handle, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(NoMemory, FileObjectOwnsNoBlockAndTheCopyLoopRuns) {
#if defined(TORVANE_EMULATED)
    GTEST_SKIP() << "qemu-user takes a lowered data-memory limit but does not apply it";
#else
    TempDir dir;
    write_file("ZEL.LIB", pattern_bytes(4096));
    const auto result = run_in_child([] {
        testing::exhaust_heap();
        {
            BufferedFile file("ZEL.LIB", 2, 0);
            CHILD_EXPECT(file.block() == nullptr);
            char buffer[32];
            CHILD_EXPECT(!file.read(buffer, 32));
            file.write(buffer, 32);
            file.close();
            file.close();
        }
        unsigned char record[32] = {};
        for (int pass = 0; pass < 5000; ++pass) {
            BufferedFile input("ZEL.LIB", 2, 0);
            delete_if_exists("TORVA.TST");
            BufferedFile scratch("TORVA.TST", 2, 0);
            input.read(record, 32);
            scratch.write(record, 32);
            scratch.close();
            input.close();
        }
        CHILD_EXPECT(!testing::file_exists("TORVA.TST"));
    });
    EXPECT_CHILD_PASSED(result);
#endif
}

#endif

}  // namespace
}  // namespace torvane
