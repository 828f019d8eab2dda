// The file object's calls for plain tasks: open() of an existing file that
// never creates one, read_count(), eof() and error(), and sync().

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::file_exists;
using testing::pattern_bytes;
using testing::PlatformCall;
using testing::read_file;
using testing::write_file;

class FileObjectCalls : public ::testing::Test {
protected:
    testing::TempDir dir;
};

TEST_F(FileObjectCalls, OpenTakesAnExistingFileAsItIsWithEveryAccess) {
    const std::string bytes = pattern_bytes(100);
    struct Case {
        uint16_t access;
        uint8_t mode;
        int64_t position;  ///< tell() after the open
    };
    for (const Case c :
         {Case{FB_ACCESS_READ, FB_MODE_READ, 0}, Case{FB_ACCESS_WRITE, FB_MODE_WRITE, 0},
          Case{FB_ACCESS_READWRITE, FB_MODE_READWRITE, 0},
          Case{FB_ACCESS_APPEND, FB_MODE_APPEND, 100}}) {
        SCOPED_TRACE(c.access);
        write_file("existing", bytes);
        BufferedFile file = BufferedFile::open("existing", c.access, 0);
        ASSERT_NE(file.block(), nullptr);
        EXPECT_EQ(file.block()->mode, c.mode);
        EXPECT_EQ(file.block()->size, 4096);
        EXPECT_EQ(file.tell(), c.position);
        EXPECT_EQ(file.close_checked(), 0);
        EXPECT_EQ(read_file("existing"), bytes) << "never truncated";
    }
    errno = 0;
    EXPECT_EQ(BufferedFile::open("existing", FB_ACCESS_READ, 32768).block(), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// An append file read from its start takes the next write at the logical
// position, over its first bytes; a seek to the end first appends, as the
// declaration of block_open advises.
TEST_F(FileObjectCalls, AppendAfterAReadLandsAtTheEndOnlyAfterASeekToIt) {
    const std::string header = "header\n";
    for (const bool seek_first : {false, true}) {
        SCOPED_TRACE(seek_first ? "seek to the end first" : "write after the read");
        write_file("log", header + "line 1\n");
        BufferedFile file = BufferedFile::open("log", FB_ACCESS_APPEND, 0);
        ASSERT_NE(file.block(), nullptr);
        ASSERT_EQ(file.seek(0, FB_SEEK_START), 0);
        std::string got(header.size(), '\0');
        ASSERT_EQ(file.read_count(got.data(), static_cast<int32_t>(got.size())),
                  static_cast<int32_t>(header.size()));
        if (seek_first) {
            ASSERT_EQ(file.seek(0, FB_SEEK_END), 0);
        }
        file.write("line 2\n", 7);
        ASSERT_EQ(file.close_checked(), 0);
        EXPECT_EQ(read_file("log"), seek_first ? header + "line 1\nline 2\n" : header + "line 2\n");
    }
}

// Nothing is made, nothing is left open, and the program goes on, also with
// FB_ACCESS_READ, where the constructor ends it.
TEST_F(FileObjectCalls, OpenOfAMissingFileOrADirectoryGivesNoBlock) {
    std::filesystem::create_directory("folder");
#ifdef _WIN32
    const int directory_reason = EACCES;
#else
    const int directory_reason = EISDIR;
#endif
    const int descriptors = testing::open_descriptors();
    for (const uint16_t access : {0, 1, 2, 3}) {
        SCOPED_TRACE(access);
        testing::PlatformSpy spy;
        errno = 0;
        EXPECT_EQ(BufferedFile::open("missing", access, 0).block(), nullptr);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(spy.calls(PlatformCall::create), 0);
        EXPECT_FALSE(file_exists("missing"));
        errno = 0;
        EXPECT_EQ(BufferedFile::open("folder", access, 0).block(), nullptr);
        EXPECT_EQ(errno, directory_reason);
        EXPECT_EQ(BufferedFile::open(nullptr, access, 0).block(), nullptr);
    }
    EXPECT_TRUE(std::filesystem::is_directory("folder"));
    EXPECT_EQ(testing::open_descriptors(), descriptors);
}

#ifndef _WIN32

// A FIFO opens as open(2) opens it: for reading, once a writer comes.
TEST_F(FileObjectCalls, OpenOfAFifoWaitsForItsWriter) {
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        BufferedFile end = BufferedFile::open("fifo", FB_ACCESS_WRITE, 0);
        end.write("hello", 5);
        std::_Exit(end.close_checked() == 0 ? 0 : 1);
    }
    BufferedFile file = BufferedFile::open("fifo", FB_ACCESS_READ, 0);
    ASSERT_NE(file.block(), nullptr);
    char got[10] = {};
    EXPECT_EQ(file.read_count(got, 10), 5);
    EXPECT_EQ(std::string(got, 5), "hello");
    EXPECT_TRUE(file.eof());
    int status = -1;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);
}

// A file without permissions refuses its owner too; root, whom permissions
// never stop, meets the refusal in a child that drops to an unprivileged user.
TEST_F(FileObjectCalls, OpenRefusedByPermissionsChangesNothing) {
    write_file("private", "secret");
    ASSERT_EQ(::chmod("private", 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const testing::ChildResult child = testing::run_unprivileged([] {
        for (const uint16_t access : {0, 1, 2, 3}) {
            errno = 0;
            BufferedFile file = BufferedFile::open("private", access, 0);
            if (file.block() != nullptr || errno != EACCES) {
                std::printf("access %d: block %p, errno %d\n", access,
                            static_cast<void*>(file.block()), errno);
            }
            BufferedFile made = BufferedFile::open("new", access, 0);
            if (made.block() != nullptr || errno != ENOENT) {
                std::printf("missing file, access %d: errno %d\n", access, errno);
            }
        }
    });
    if (child.output.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << child.output.substr(6);
    }
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.output, "");
    ASSERT_EQ(::chmod("private", 0600), 0);
    EXPECT_EQ(read_file("private"), "secret");
    EXPECT_FALSE(file_exists("new"));
}

#endif

// The README's first loop: whole records only, and the end told from a failure.
TEST_F(FileObjectCalls, ReadCountSaysHowManyBytesArrived) {
    std::string ints;
    for (int32_t i = 0; i < 1000; ++i) {
        ints.append(reinterpret_cast<const char*>(&i), sizeof i);
    }
    write_file("ints", ints + "x");  // 4,001 bytes: a partial last record
    BufferedFile file = BufferedFile::open("ints", FB_ACCESS_READ, 0);
    ASSERT_NE(file.block(), nullptr);
    int32_t value = 0;
    int32_t records = 0;
    int64_t sum = 0;
    while (file.read_count(&value, sizeof value) == sizeof value) {
        sum += value;
        ++records;
    }
    EXPECT_EQ(records, 1000);
    EXPECT_EQ(sum, 499500);
    EXPECT_TRUE(file.eof());
    EXPECT_FALSE(file.error());
    EXPECT_EQ(file.tell(), 4001);

    // Chunks of 24,576: it stops at the first short one, as read_at does.
    const std::string big = pattern_bytes(30000);
    write_file("big", big);
    struct Case {
        int32_t count;
        int32_t delivered;
    };
    for (const Case c : {Case{60000, 30000}, Case{49152, 30000}, Case{30000, 30000},
                         Case{24576, 24576}, Case{0, 0}, Case{-5, 0}}) {
        SCOPED_TRACE(c.count);
        BufferedFile whole = BufferedFile::open("big", FB_ACCESS_READ, 0);
        std::string got(60000, '\0');
        testing::PlatformSpy spy;
        EXPECT_EQ(whole.read_count(got.data(), c.count), c.delivered);
        EXPECT_EQ(got.substr(0, static_cast<std::size_t>(c.delivered)),
                  big.substr(0, static_cast<std::size_t>(c.delivered)));
        EXPECT_EQ(whole.tell(), c.delivered);
        if (c.count <= 0) {
            EXPECT_EQ(spy.calls(PlatformCall::read), 0) << "touches nothing";
        }
    }
}

#ifndef _WIN32

// A failed read is an error, not the end (Linux opens a directory for reading
// through the constructor, and the read fails).
TEST_F(FileObjectCalls, ErrorTellsAFailedReadFromTheEnd) {
    ASSERT_EQ(::mkdir("d", 0700), 0);
    BufferedFile file("d", FB_ACCESS_READ, 0);
    ASSERT_NE(file.block(), nullptr);
    char buffer[10];
    EXPECT_EQ(file.read_count(buffer, 10), 0);
    EXPECT_TRUE(file.error());
    EXPECT_FALSE(file.eof());
}

#endif

TEST_F(FileObjectCalls, WithoutABlockTheNewCallsChangeNothing) {
    BufferedFile file = BufferedFile::open("missing", FB_ACCESS_READ, 0);
    ASSERT_EQ(file.block(), nullptr);
    testing::PlatformSpy spy;
    char sentinel[4] = {'a', 'b', 'c', 'd'};
    errno = 0;
    EXPECT_EQ(file.read_count(sentinel, 4), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(file.sync(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(file.eof());
    EXPECT_FALSE(file.error());
    EXPECT_EQ(std::string(sentinel, 4), "abcd");
    EXPECT_EQ(spy.total_calls(), 0);
}

// sync() writes what is pending before it asks the system; the platform's
// call is counted here, the system's in syscall_count_test.
TEST_F(FileObjectCalls, SyncFlushesThenAsksTheSystemOnce) {
    BufferedFile file = BufferedFile::create("durable", FB_ACCESS_READWRITE, 0);
    ASSERT_NE(file.block(), nullptr);
    file.write("0123456789", 10);
    {
        testing::PlatformSpy spy;
        EXPECT_EQ(file.sync(), 0);
        EXPECT_EQ(spy.calls(PlatformCall::write), 1);
        EXPECT_EQ(spy.calls(PlatformCall::sync), 1);
    }
    EXPECT_EQ(read_file("durable"), "0123456789");

    // Read data stays through sync(), as through flush().
    ASSERT_EQ(file.seek(0, FB_SEEK_START), 0);
    char two[2];
    ASSERT_EQ(file.read_count(two, 2), 2);
    EXPECT_EQ(file.sync(), 0);
    EXPECT_EQ(file.read_count(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "23");

    // A failed durability call is final: the system's next one succeeds, and
    // sync() still fails, until the program says it has seen the loss. The
    // flags stay clean.
    {
        testing::PlatformSpy spy;
        spy.inject(PlatformCall::sync, 1);
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            EXPECT_EQ(file.sync(), -1);
            EXPECT_EQ(errno, EIO);
        }
        EXPECT_EQ(spy.calls(PlatformCall::sync), 3);
        EXPECT_TRUE(file.error());
        EXPECT_EQ(file.block()->flags & (FB_ERROR | FB_EOF), 0);
        file.clear_error();
        EXPECT_FALSE(file.error());
        EXPECT_EQ(file.sync(), 0);
    }
    EXPECT_EQ(file.close_checked(), 0);

    FileBlock* block = block_alloc(64);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block_open(block, "durable", FB_ACCESS_READWRITE), 0);
    ASSERT_EQ(block_write(block, "ab", 2), 2);
    EXPECT_EQ(block_sync(block), 0);
    EXPECT_EQ(read_file("durable"), "ab23456789");
    block_free(block);
}

}  // namespace
}  // namespace torvane
