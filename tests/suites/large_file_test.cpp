// Files beyond 4 GiB, sparse so that they take no room: the 64-bit calls reach
// every position and the bytes there, the 32-bit calls refuse a position they
// cannot tell and stay put, and the moves that return no position (the append
// open, the give-back before a write, the write-back) work anywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <torvane/filelib/file_block.h>
#include "tests/support/descriptors.h"
#include "tests/support/owned_block.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::pattern_bytes;

constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kLength = 5 * kGiB + 123;

uint8_t outcome(const FileBlock* block) {
    return block->flags & (FB_ERROR | FB_EOF);
}

// The sparse file "big" of kLength bytes, and a block with a 64-byte buffer.
class LargeFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::make_sparse_file("big", kLength)) {
            GTEST_SKIP() << "the file system of $TMPDIR keeps no sparse 5 GiB file";
        }
        fd_ = testing::open_descriptor("big");
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) {
            testing::close_descriptor(fd_);
        }
    }

    // The file's bytes, read and written behind the block's back.
    std::string bytes_at(int64_t at, std::size_t n) const {
        std::string bytes(n, '\0');
        bytes.resize(static_cast<std::size_t>(
            std::max<int64_t>(0, testing::read_at(fd_, bytes.data(), n, at))));
        return bytes;
    }
    void put_at(int64_t at, const std::string& bytes) const {
        ASSERT_EQ(testing::write_at(fd_, bytes.data(), bytes.size(), at),
                  static_cast<int64_t>(bytes.size()));
    }
    int64_t length() const { return testing::descriptor_length(fd_); }

    std::string read(int16_t n) {
        std::string bytes(static_cast<std::size_t>(n), '\0');
        bytes.resize(static_cast<std::size_t>(block_read(b, bytes.data(), n)));
        return bytes;
    }

    testing::TempDir dir_;
    int fd_ = -1;
    testing::OwnedBlock block_{64};
    FileBlock* const b = block_.get();
};

TEST_F(LargeFile, WideCallsReachEveryPositionAndTheBytesThere) {
    struct Case {
        const char* name;
        int64_t from;  ///< where 10 bytes are read first
        int64_t offset;
        uint8_t whence;
        int64_t lands;
    };
    const Case cases[] = {
        {"from the start past 2 GiB", 0, 3 * kGiB, 0, 3 * kGiB},
        {"from the start past 4 GiB", 0, 4 * kGiB + 7, 0, 4 * kGiB + 7},
        {"forward across 4 GiB", 3 * kGiB, 2 * kGiB, 1, 5 * kGiB + 10},
        {"back across 4 GiB", 5 * kGiB, -2 * kGiB, 1, 3 * kGiB + 10},
        {"inside the unread bytes", 4 * kGiB, 20, 1, 4 * kGiB + 30},
        {"from the end", 0, -23, 2, kLength - 23},
    };
    ASSERT_EQ(block_open(b, "big", 2), 0);
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string there = pattern_bytes(8, seed++);
        const std::string written = pattern_bytes(8, seed++);
        put_at(c.lands, there);
        ASSERT_EQ(block_seek64(b, c.from, 0), 0);
        ASSERT_EQ(read(10).size(), 10U);

        EXPECT_EQ(block_seek64(b, c.offset, c.whence), 0);
        EXPECT_EQ(block_tell64(b), c.lands);
        EXPECT_EQ(read(8), there);
        EXPECT_EQ(block_write(b, written.data(), 8), 8);  // after reads: lands right after
        EXPECT_EQ(block_tell64(b), c.lands + 16);
        EXPECT_EQ(block_seek64(b, c.lands + 8, 0), 0);
        EXPECT_EQ(read(8), written);
        EXPECT_EQ(bytes_at(c.lands, 16), there + written);
        EXPECT_EQ(outcome(b), 0);
    }
    EXPECT_EQ(length(), kLength);
}

TEST_F(LargeFile, The32BitCallsRefuseWhatTheyCannotTellAndStayPut) {
    ASSERT_EQ(block_open(b, "big", 2), 0);
    const std::string marker = pattern_bytes(8, 3);

    // At INT32_MAX itself everything fits; the end lies beyond.
    EXPECT_EQ(block_seek(b, INT32_MAX, 0), 0);
    EXPECT_EQ(block_tell(b), INT32_MAX);

    // Past 4 GiB, with read data: each refusal leaves the logical position and
    // the unread bytes as they were.
    const int64_t at = 4 * kGiB + 7;
    put_at(at + 10, marker);
    struct Case {
        const char* name;
        int64_t (*call)(FileBlock*);
    };
    const Case cases[] = {
        {"tell", [](FileBlock* block) -> int64_t { return block_tell(block); }},
        {"seek back by 1", [](FileBlock* block) -> int64_t { return block_seek(block, -1, 1); }},
        {"seek past the unread bytes",
         [](FileBlock* block) -> int64_t { return block_seek(block, 100, 1); }},
        {"seek to the end", [](FileBlock* block) -> int64_t { return block_seek(block, 0, 2); }},
        {"seek before the end",
         [](FileBlock* block) -> int64_t { return block_seek(block, -kGiB, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(block_seek64(b, at, 0), 0);
        ASSERT_EQ(read(10).size(), 10U);
        errno = 0;
        EXPECT_EQ(c.call(b), -1);
        EXPECT_EQ(errno, EOVERFLOW);
        EXPECT_EQ(outcome(b), FB_ERROR);
        b->flags &= static_cast<uint8_t>(~FB_ERROR);
        EXPECT_EQ(block_tell64(b), at + 10);
        EXPECT_EQ(read(8), marker);
    }

    // Pending bytes that end beyond INT32_MAX: the logical position does not fit,
    // and once they are written the file position does not either.
    const std::string data = pattern_bytes(20);
    ASSERT_EQ(block_seek(b, INT32_MAX - 10, 0), 0);
    ASSERT_EQ(block_write(b, data.data(), 20), 20);
    EXPECT_EQ(block_tell(b), -1);
    EXPECT_EQ(outcome(b), FB_ERROR);
    b->flags &= static_cast<uint8_t>(~FB_ERROR);
    EXPECT_EQ(block_flush(b), 0);
    EXPECT_EQ(block_tell(b), -1);
    EXPECT_EQ(block_tell64(b), int64_t{INT32_MAX} + 10);
    EXPECT_EQ(bytes_at(INT32_MAX - 10, 20), data);

    // From the start every 32-bit offset fits.
    EXPECT_EQ(block_seek(b, 100, 0), 0);
    EXPECT_EQ(block_tell(b), 100);
}

TEST_F(LargeFile, AppendOpenWritesAtTheEnd) {
    const std::string data = pattern_bytes(10, 4);
    ASSERT_EQ(block_open(b, "big", 3), 0);
    EXPECT_EQ(block_tell64(b), kLength);
    EXPECT_EQ(block_write(b, data.data(), 10), 10);
    EXPECT_EQ(block_close(b), 0);
    EXPECT_EQ(length(), kLength + 10);
    EXPECT_EQ(bytes_at(kLength, 10), data);
}

TEST_F(LargeFile, WriteBackAndGiveBackPast4GiB) {
    const int64_t at = 4 * kGiB + 100;
    const std::string fill = pattern_bytes(64, 5);
    put_at(at, fill);
    ASSERT_EQ(block_open(b, "big", 2), 0);
    ASSERT_EQ(block_seek64(b, at, 0), 0);
    ASSERT_EQ(read(10), fill.substr(0, 10));

    // Changed in the buffer, the fill goes back where it came from.
    std::string changed = fill;
    changed[3] = '*';
    reinterpret_cast<char*>(b)[detail::block_buffer_start + 3] = '*';
    EXPECT_EQ(block_writeback(b), 64);
    EXPECT_EQ(block_tell64(b), at + 64);
    EXPECT_EQ(bytes_at(at, 64), changed);

    // A write after reads gives the unread bytes back and lands after the read ones.
    ASSERT_EQ(block_seek64(b, at, 0), 0);
    ASSERT_EQ(read(10), changed.substr(0, 10));
    EXPECT_EQ(block_write(b, "WXYZ", 4), 4);
    EXPECT_EQ(block_flush(b), 0);
    EXPECT_EQ(block_tell64(b), at + 14);
    EXPECT_EQ(bytes_at(at, 64), changed.replace(10, 4, "WXYZ"));
    EXPECT_EQ(outcome(b), 0);
}

}  // namespace
}  // namespace torvane
