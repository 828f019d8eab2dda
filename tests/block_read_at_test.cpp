// The read at a position, checked against a seek from the start followed by a
// read: the same bytes, result, logical position, flags and file afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/block_fixture.h"
#include "tests/support/owned_block.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockOnFile;
using testing::OwnedBlock;
using testing::pattern_bytes;
using testing::PlatformCall;

// What a block holds before the read: nothing, read data part taken, bytes
// pending somewhere in the file, or read data after a move inside it.
enum class Before { fresh, read_some, pending, moved_inside, count };

struct Earlier {
    Before before;
    int64_t at;     ///< where the earlier read, write or move happened
    int16_t bytes;  ///< how many bytes it read or wrote
};

void prepare(FileBlock* block, const Earlier& s) {
    char scratch[512];
    switch (s.before) {
        case Before::fresh:
        case Before::count:
            break;
        case Before::read_some:
            block_seek64(block, s.at, FB_SEEK_START);
            block_read(block, scratch, s.bytes);
            break;
        case Before::pending:
            block_seek64(block, s.at, FB_SEEK_START);
            std::fill(scratch, scratch + s.bytes, '#');
            block_write(block, scratch, s.bytes);
            break;
        case Before::moved_inside:
            block_read(block, scratch, 1);
            block_seek64(block, s.bytes, FB_SEEK_CURRENT);
            break;
    }
}

// The bytes that a block_read of n delivers.
std::string read_bytes(FileBlock* block, int16_t n) {
    std::string bytes(static_cast<std::size_t>(n), '\0');
    bytes.resize(static_cast<std::size_t>(block_read(block, bytes.data(), n)));
    return bytes;
}

TEST(ReadAt, DeliversWhatASeekAndAReadDeliverOverRandomCases) {
    const testing::TempDir dir;
    std::mt19937 random(20261225);
    const auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    const uint16_t sizes[] = {1, 7, 64, 100, 512, 4096};
    for (int round = 0; round < 1500; ++round) {
        const uint16_t size = sizes[pick(0, 5)];
        const auto length = static_cast<std::size_t>(pick(0, 3000));
        const std::string bytes = pattern_bytes(length, static_cast<unsigned>(round));
        const Earlier setup{static_cast<Before>(pick(0, static_cast<int>(Before::count) - 1)),
                            pick(0, static_cast<int64_t>(length) + 10),
                            static_cast<int16_t>(pick(0, 300))};
        // Past the end too, now and then well past it or before the start.
        int64_t position = pick(0, static_cast<int64_t>(length) + size + 20);
        if (pick(0, 40) == 0) {
            position = pick(-3 * int64_t{size}, -1);
        }
        const auto n = static_cast<int16_t>(pick(0, 2 * size + 300));
        SCOPED_TRACE("round " + std::to_string(round) + ": size " + std::to_string(size) +
                     ", file " + std::to_string(length) + ", before " +
                     std::to_string(static_cast<int>(setup.before)) + " at " +
                     std::to_string(setup.at) + " by " + std::to_string(setup.bytes) +
                     ", position " + std::to_string(position) + ", n " + std::to_string(n));

        testing::write_file("at", bytes);
        testing::write_file("plain", bytes);
        const OwnedBlock at(size);
        const OwnedBlock plain(size);
        ASSERT_EQ(block_open(at.get(), "at", FB_ACCESS_READWRITE), 0);
        ASSERT_EQ(block_open(plain.get(), "plain", FB_ACCESS_READWRITE), 0);
        prepare(at.get(), setup);
        prepare(plain.get(), setup);

        std::string got(static_cast<std::size_t>(n), '\0');
        std::string expected(static_cast<std::size_t>(n), '\0');
        errno = 0;
        const int16_t result = block_read_at(at.get(), position, got.data(), n);
        const int at_errno = errno;
        errno = 0;
        const int16_t expected_result = block_seek64(plain.get(), position, FB_SEEK_START) == 0
                                            ? block_read(plain.get(), expected.data(), n)
                                            : 0;
        EXPECT_EQ(at_errno, errno);
        ASSERT_EQ(result, expected_result);
        EXPECT_EQ(got.substr(0, static_cast<std::size_t>(result)),
                  expected.substr(0, static_cast<std::size_t>(result)));
        EXPECT_EQ(at->flags, plain->flags);
        EXPECT_EQ(block_tell64(at.get()), block_tell64(plain.get()));
        // And the reads that follow go on from the same place.
        EXPECT_EQ(read_bytes(at.get(), 40), read_bytes(plain.get(), 40));
        ASSERT_EQ(block_close(at.get()), 0);
        ASSERT_EQ(block_close(plain.get()), 0);
        EXPECT_EQ(testing::read_file("at"), testing::read_file("plain"))
            << "the pending bytes written the same";
    }
}

// Every fill of the read starts on a multiple of the buffer size.
TEST(ReadAt, FillsStartOnBufferfulBoundaries) {
    BlockOnFile block(64);
    ASSERT_EQ(block.open(pattern_bytes(300)), 0);
    char dest[200];
    EXPECT_EQ(block_read_at(block.get(), 150, dest, 10), 10);
    EXPECT_EQ(block_tell64(block.get()), 160);
    EXPECT_EQ(block->count, 64) << "the fill of bytes 128 to 191";
    EXPECT_EQ(block->avail, 64 - (160 - 128));
    EXPECT_EQ(std::string(dest, 10), pattern_bytes(300).substr(150, 10));
}

class FileReadAt : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::PlatformSpy spy;
};

// The object's form against seek() and read(), also across its chunks of
// 24,576 bytes, with pending bytes and past the end.
TEST_F(FileReadAt, DeliversWhatSeekAndReadDeliver) {
    const std::string bytes = pattern_bytes(60000);
    testing::write_file("data", bytes);
    struct Case {
        int64_t position;
        int32_t count;
        uint16_t buffer;
        bool pending;  ///< ten bytes written at 20 first
    };
    for (const Case c :
         {Case{0, 100, 0, false}, Case{5000, 30000, 0, false}, Case{100, 59950, 4096, true},
          Case{59990, 50, 100, false}, Case{60000, 10, 0, false}, Case{70000, 30000, 0, true},
          Case{12345, 24576, 1000, true}, Case{3, 49152, 7, false}}) {
        SCOPED_TRACE(std::to_string(c.position) + " + " + std::to_string(c.count));
        BufferedFile at("data", 2, c.buffer);
        BufferedFile plain("data", 2, c.buffer);
        if (c.pending) {
            at.seek(20, FB_SEEK_START);
            at.write("0123456789", 10);
        }
        std::string got(static_cast<std::size_t>(c.count), '\0');
        const int32_t result = at.read_at(c.position, got.data(), c.count);
        const int64_t end = c.position + c.count;
        const int64_t stop = end < 60000 ? end : 60000;
        const int32_t expected = c.position < stop ? static_cast<int32_t>(stop - c.position) : 0;
        ASSERT_EQ(result, expected);

        ASSERT_EQ(plain.seek(c.position, FB_SEEK_START), 0);
        std::string want(static_cast<std::size_t>(c.count), '\0');
        plain.read(want.data(), c.count);
        EXPECT_EQ(got.substr(0, static_cast<std::size_t>(result)),
                  want.substr(0, static_cast<std::size_t>(result)));
        EXPECT_EQ(at.tell(), plain.tell());
        EXPECT_EQ(at.block()->flags, plain.block()->flags);
        at.close();
    }
}

TEST_F(FileReadAt, ACountOfZeroTouchesNothingAndNoBlockGivesEbadf) {
    testing::write_file("data", pattern_bytes(100));
    BufferedFile file("data", 2, 0);
    ASSERT_NE(file.block(), nullptr);
    const FileBlock before = *file.block();
    spy.reset_counts();
    for (const int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(file.read_at(50, nullptr, count), 0);
    }
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_EQ(*file.block(), before);

    file.close();
    spy.reset_counts();
    char bytes[8] = "sentine";
    errno = 0;
    EXPECT_EQ(file.read_at(0, bytes, 8), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_STREQ(bytes, "sentine");
    EXPECT_EQ(spy.total_calls(), 0);
}

// A read that fails in the aligned fill: the move to the position then goes to
// the file, and the read's own fill brings the bytes, with FB_ERROR kept.
TEST_F(FileReadAt, AFailedAlignedFillIsFollowedByTheReadsOwnFill) {
    const std::string bytes = pattern_bytes(100);
    testing::write_file("data", bytes);
    BufferedFile file("data", 2, 64);
    spy.inject(PlatformCall::read, 1);
    char got[10];
    EXPECT_EQ(file.read_at(70, got, 10), 10);
    EXPECT_EQ(std::string(got, 10), bytes.substr(70, 10));
    EXPECT_NE(file.block()->flags & FB_ERROR, 0);
    EXPECT_EQ(file.tell(), 80);
}

}  // namespace
}  // namespace torvane
