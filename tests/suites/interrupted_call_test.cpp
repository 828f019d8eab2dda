// The answers of the system's file calls that no real fault brings on demand,
// handed out by wrappers around fsync, close and write (this program links
// with --wrap=fsync,close,write): a durability call and a close cut short by a
// signal, and a write that takes no byte and gives no reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include <torvane/filelib/file_block.h>
#include "tests/support/block_fixture.h"
#include "tests/support/descriptors.h"

extern "C" int __real_fsync(int fd);
extern "C" int __real_close(int fd);
extern "C" ssize_t __real_write(int fd, const void* buffer, size_t n);

namespace {

int fsync_interruptions = 0;       // the next fsync calls that a signal cuts short
bool close_interrupted = false;    // the next close releases, then says EINTR
bool write_takes_nothing = false;  // the next write returns 0, errno untouched
int fsync_calls = 0;

}  // namespace

extern "C" int __wrap_fsync(int fd) {
    ++fsync_calls;
    if (fsync_interruptions > 0) {
        --fsync_interruptions;
        errno = EINTR;
        return -1;
    }
    return __real_fsync(fd);
}

// Linux releases the descriptor before a signal can cut its close short.
extern "C" int __wrap_close(int fd) {
    const int result = __real_close(fd);
    if (close_interrupted && result == 0) {
        close_interrupted = false;
        errno = EINTR;
        return -1;
    }
    return result;
}

extern "C" ssize_t __wrap_write(int fd, const void* buffer, size_t n) {
    if (write_takes_nothing) {
        write_takes_nothing = false;
        return 0;
    }
    return __real_write(fd, buffer, n);
}

namespace torvane {
namespace {

TEST(InterruptedCalls, EachCallEndsAsTheSystemMeantIt) {
    struct Row {
        const char* what;
        std::function<void()> arm;
        std::function<int16_t(FileBlock*)> call;
        int16_t result;
        int reason;        ///< errno after the call; 0: not checked
        uint8_t flags;     ///< FB_ERROR and FB_EOF after the call
        int fsyncs;        ///< fsync calls made
        const char* file;  ///< the file's bytes afterwards
    };
    const Row rows[] = {
        {"a durability call cut short twice is made again", [] { fsync_interruptions = 2; },
         block_sync, 0, 0, 0, 3, "pending"},
        {"a close cut short after it released the descriptor succeeds",
         [] { close_interrupted = true; }, block_close, 0, 0, 0, 0, "pending"},
        {"a write that takes no byte and gives no reason is a full medium",
         [] { write_takes_nothing = true; }, block_flush, -1, ENOSPC, FB_EOF, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testing::BlockOnFile block(64);
        ASSERT_EQ(block.create(), 0);
        ASSERT_EQ(block.write("pending"), 7);
        const int before = testing::open_descriptors();
        fsync_calls = 0;
        row.arm();
        errno = 0;
        EXPECT_EQ(row.call(block.get()), row.result);
        const int reason = errno;
        if (row.reason != 0) {
            EXPECT_EQ(reason, row.reason) << std::strerror(reason);
        }
        EXPECT_EQ(block->flags & (FB_ERROR | FB_EOF), row.flags);
        EXPECT_EQ(fsync_calls, row.fsyncs);
        EXPECT_EQ(block.contents(), row.file);
        if (block->handle != -1) {
            EXPECT_EQ(block_close(block.get()), 0);
        }
        EXPECT_EQ(testing::open_descriptors(), before - 1) << "the file's descriptor given back";
    }
}

}  // namespace
}  // namespace torvane
