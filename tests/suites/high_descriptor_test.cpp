// A descriptor number beyond the 16-bit handle, handed out by a wrapper around
// the system's open, close and the duplicating fcntl (this program links with
// --wrap=open,--wrap=close,--wrap=fcntl),
// for machines that refuse to raise RLIMIT_NOFILE that far. The real scenario
// runs in real_faults_test where the limit can be raised.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/descriptors.h"
#include "tests/support/owned_block.h"
#include "tests/support/temp_dir.h"

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_close(int fd);
extern "C" int __real_fcntl(int fd, int command, ...);

namespace {

constexpr int kHigh = INT16_MAX + 1;
int high_number = kHigh;  // the number handed out
bool hand_out_high = false;
int real_fd = -1;  // the descriptor behind high_number
int high_closed = 0;

}  // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = __real_open(path, flags, mode);
    if (fd < 0 || !hand_out_high || real_fd >= 0) {
        return fd;
    }
    real_fd = fd;
    return high_number;
}

// The C library reads the third argument as a pointer whatever the command.
extern "C" int __wrap_fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    const int result = __real_fcntl(fd, command, argument);
    if (result < 0 || command != F_DUPFD_CLOEXEC || !hand_out_high || real_fd >= 0) {
        return result;
    }
    real_fd = result;
    return high_number;
}

extern "C" int __wrap_close(int fd) {
    if (fd == high_number && real_fd >= 0) {
        ++high_closed;
        const int result = __real_close(real_fd);
        real_fd = -1;
        return result;
    }
    return __real_close(fd);
}

namespace torvane {
namespace {

class HighDescriptor : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file("existing", "abc");
        before_ = testing::open_descriptors();
        hand_out_one();
    }

    // The next descriptor opened is handed out as `number`.
    static void hand_out_one(int number = kHigh) {
        high_number = number;
        high_closed = 0;
        hand_out_high = true;
    }
    void TearDown() override { hand_out_high = false; }

    // The one high descriptor was given back, and nothing else stayed open.
    void expect_given_back() {
        EXPECT_EQ(high_closed, 1);
        EXPECT_EQ(real_fd, -1);
        hand_out_high = false;
        EXPECT_EQ(testing::open_descriptors(), before_);
    }

    testing::TempDir dir_;
    int before_ = 0;
};

TEST_F(HighDescriptor, OpenAndCreateFailAndGiveItBack) {
    struct Case {
        const char* call;
        int16_t (*make)(FileBlock*, const char*, uint8_t);
        const char* path;
    };
    const Case cases[] = {{"open", block_open, "existing"}, {"create", block_create, "made"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        hand_out_one();
        testing::OwnedBlock block(64);
        ASSERT_NE(block.get(), nullptr);
        errno = 0;
        EXPECT_EQ(c.make(block.get(), c.path, FB_ACCESS_READWRITE), -1);
        EXPECT_EQ(errno, EMFILE);
        EXPECT_EQ(block->handle, -1);
        expect_given_back();
    }
}

// The largest number the handle holds is kept, and closed once at the end.
TEST_F(HighDescriptor, TheLargestSixteenBitNumberIsKept) {
    for (const auto make : {block_open, block_create}) {
        hand_out_one(INT16_MAX);
        {
            testing::OwnedBlock block(64);
            ASSERT_EQ(make(block.get(), "existing", FB_ACCESS_READWRITE), 0);
            EXPECT_EQ(block->handle, INT16_MAX);
            EXPECT_EQ(high_closed, 0);
        }
        expect_given_back();
    }
}

// The copy of a standard stream is closed; the copied stream stays open. A
// handle the program holds is refused and stays open: its number is the
// caller's.
TEST_F(HighDescriptor, StandardStreamsCloseTheirCopyAndFromHandleLeavesTheHandle) {
    errno = 0;
    BufferedFile out = BufferedFile::standard_output();
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(errno, EMFILE);
    expect_given_back();
    EXPECT_NE(::fcntl(1, F_GETFD), -1);

    hand_out_one();
    const int fd = ::open("existing", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(fd, kHigh);
    errno = 0;
    BufferedFile held = BufferedFile::from_handle(fd, FB_ACCESS_READ, 0);
    EXPECT_FALSE(held.is_open());
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(high_closed, 0) << "the handle stays the caller's";
    EXPECT_EQ(::close(fd), 0);
    expect_given_back();
}

TEST_F(HighDescriptor, FileObjectOwnsNoBlock) {
    errno = 0;
    BufferedFile file("existing", 2, 0);
    EXPECT_EQ(file.block(), nullptr);
    EXPECT_EQ(errno, EMFILE);
    expect_given_back();
}

// The system made or truncated the file before its number proved too large:
// that stays done.
TEST_F(HighDescriptor, CreateLeavesTheFileMadeOrTruncated) {
    {
        BufferedFile file("fresh", 2, 0);
        EXPECT_EQ(file.block(), nullptr);
    }
    EXPECT_TRUE(testing::file_exists("fresh"));
    EXPECT_EQ(testing::read_file("fresh"), "");
    expect_given_back();

    hand_out_one();
    {
        BufferedFile file = BufferedFile::create("existing", 2, 0);
        EXPECT_EQ(file.block(), nullptr);
    }
    EXPECT_EQ(testing::read_file("existing"), "");
    expect_given_back();
}

}  // namespace
}  // namespace torvane
