/*
 * Drives a buffered file block against real files and checks what its calls return, what its
 * fields hold and what has reached the file. A spy records platform calls, so tests also pin down
 * how often, and with which sizes, the block goes to the platform. One buffer serves both
 * directions: a fill sets FB_FILLED, and stored bytes not yet written set FB_PENDING. Pending
 * bytes go out when a later write overflows the buffer, or on a flush, close, rewind, read or
 * fill, so file contents are compared around those calls. The fixture's own open and create are
 * not in the spy's counts.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <ostream>
#include <string>
#include <vector>

#include <torvane/filelib/file_block.h>
#include "tests/support/block_fixture.h"
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockOnFile;
using testing::pattern_bytes;
using testing::PlatformCall;

// Shorter than the 4096-byte buffer a block has by default here, so one fill takes in the whole
// file and leaves the platform position at 100 while the logical position is still near the start.
// Tests that need several fills of it pass a smaller buffer size.
const std::string kHundred = pattern_bytes(100);

// ---------------------------------------------------------------------------
// Open, create, close and the mode byte

struct AccessCase {
    uint8_t access;
    uint8_t mode;
    int write_lands_at;  ///< where 5 written bytes reach the file; -1 refused
    int read_bytes;      ///< bytes a first 10-byte read delivers
    uint8_t read_flags;  ///< flags after that read
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would show the case as raw bytes. The conversion to int matters
// because a uint8_t streams as a character.
void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << "access " << int{c.access};
}

class OpenAccess : public ::testing::TestWithParam<AccessCase> {};

// Takes one row through two opens of the same block. The first round writes five bytes and closes;
// the second reads the file as that round left it, so a read/write row gets "WXYZ!" followed by
// five bytes of the old pattern.
TEST_P(OpenAccess, RecordsModeAndOpensWithThatAccess) {
    const AccessCase& c = GetParam();
    BlockOnFile block;

    ASSERT_EQ(block.open(kHundred, c.access), 0);
    EXPECT_GE(block->handle, 0);
    EXPECT_EQ(block->size, 4096);
    EXPECT_EQ(block.cursor_offset(), 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 0);
    EXPECT_EQ(block->mode, c.mode);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block.spy.calls(PlatformCall::read), 0) << "open reads nothing";

    ASSERT_EQ(block.write("WXYZ!"), 5);
    std::string expected = kHundred;
    // A block opened for reading still accepts the five bytes into its buffer. The refusal shows
    // up at the flush, which returns -1 and sets FB_ERROR. The close after it returns 0 all the
    // same, and the file keeps its old 100 bytes.
    if (c.write_lands_at < 0) {
        EXPECT_EQ(block_flush(block.get()), -1);
        EXPECT_NE(block->flags & FB_ERROR, 0);
    } else {
        EXPECT_EQ(block_flush(block.get()), 0);
        expected.replace(static_cast<std::size_t>(c.write_lands_at), 5, "WXYZ!");
    }
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.contents(), expected);

    // The same block opened again starts afresh.
    ASSERT_EQ(block_open(block.get(), block.path().c_str(), c.access), 0);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block.read(10), expected.substr(0, static_cast<std::size_t>(c.read_bytes)));
    EXPECT_EQ(block->flags, c.read_flags);
}

// In the append row the five bytes land at 100, and the read after reopening starts at the end,
// 105, so it brings nothing and sets FB_EOF. The write row also reads nothing, but there the read
// fails, hence FB_ERROR without FB_EOF.
INSTANTIATE_TEST_SUITE_P(
    Access, OpenAccess,
    ::testing::Values(AccessCase{FB_ACCESS_READ, FB_MODE_READ, -1, 10, FB_FILLED},
                      AccessCase{FB_ACCESS_WRITE, FB_MODE_WRITE, 0, 0, FB_FILLED | FB_ERROR},
                      AccessCase{FB_ACCESS_READWRITE, FB_MODE_READWRITE, 0, 10, FB_FILLED},
                      AccessCase{FB_ACCESS_APPEND, FB_MODE_APPEND, 100, 0, FB_FILLED | FB_EOF}),
    [](const auto& info) { return "access" + std::to_string(info.param.access); });

TEST(BlockCreate, TruncatesAndOpensForReadingAndWritingWhateverTheAccess) {
    for (const uint8_t access : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE(int{access});
        BlockOnFile block;
        testing::write_file(block.path(), kHundred);
        // Stale flags and a file with contents are set up first, so the cleared flags and the
        // empty file below show what the create itself does.
        block->flags = FB_ERROR | FB_EOF;

        ASSERT_EQ(block.create(access), 0);
        EXPECT_GE(block->handle, 0);
        // Access 7 is stored as 8. The stored value does not limit the block here: the write and
        // the read-back below succeed for all five access values.
        EXPECT_EQ(block->mode, access + 1) << "the whole byte, not reduced";
        EXPECT_EQ(block->flags, 0);
        EXPECT_EQ(block->count, 0);
        EXPECT_EQ(block.contents(), "") << "truncated at once";

        ASSERT_EQ(block.write("hello"), 5);
        // The rewind has to send the five pending bytes out before the position moves to the
        // start, or the read would find an empty file.
        ASSERT_EQ(block_rewind(block.get()), 0);
        EXPECT_EQ(block.read(10), "hello");
    }
}

TEST(BlockOpenCreate, FailuresLeaveTheHandleAsStated) {
    BlockOnFile block;
    // Set beforehand so that the 0 below shows a reset which happens even though the call fails.
    block->flags = FB_ERROR;
    EXPECT_EQ(block_open(block.get(), "missing", 2), -1);
    EXPECT_EQ(block->handle, -1);
    EXPECT_EQ(block->flags, 0) << "open resets before it asks the platform";

    EXPECT_EQ(block_create(block.get(), "no-such-dir/file", 2), -1);
    EXPECT_EQ(block->handle, -1);

    block->flags = FB_ERROR;
    EXPECT_EQ(block_create(block.get(), "no-such-dir/file", 2), -1);
    EXPECT_EQ(block->handle, -1) << "a failed create leaves the handle as it was";
    EXPECT_EQ(block->flags, 0);
}

// A block that still has a file refuses to open or create another: resetting
// it would drop the pending bytes and lose the descriptor.
TEST(BlockOpenCreate, RefusedWhileTheBlockHasAFile) {
    // Taken before the fixture exists and compared after the close, so a descriptor lost in a
    // refused call would raise the final count.
    const int descriptors = testing::open_descriptors();
    BlockOnFile block;
    const std::string other = block.path() + "-other";
    testing::write_file(other, "other");
    ASSERT_EQ(block.open(kHundred), 0);
    ASSERT_EQ(block.read(10), kHundred.substr(0, 10));
    // The read filled the buffer with the whole file, so the platform stands at 100 while the
    // logical position is 10. A relative seek of 0 keeps the logical position, and the next five
    // bytes go to offsets 10 to 14.
    ASSERT_EQ(block_seek(block.get(), 0, FB_SEEK_CURRENT), 0);
    ASSERT_EQ(block.write("ABCDE"), 5);
    const FileBlock before = *block.get();

    struct Call {
        const char* name;
        int16_t (*call)(FileBlock*, const char*, uint8_t);
    };
    for (const Call& c : {Call{"open", block_open}, Call{"create", block_create}}) {
        SCOPED_TRACE(c.name);
        // Cleared so that EBUSY is known to come from this call and not from the round before.
        errno = 0;
        EXPECT_EQ(c.call(block.get(), other.c_str(), 2), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(*block.get(), before) << "the file, its pending bytes and flags stay";
    }
    // Ten bytes read plus five pending: the reported position includes bytes that have not reached
    // the file yet.
    EXPECT_EQ(block_tell(block.get()), 15);
    EXPECT_EQ(block.spy.calls(PlatformCall::open) + block.spy.calls(PlatformCall::create), 0);

    ASSERT_EQ(block_close(block.get()), 0);
    std::string expected = kHundred;
    expected.replace(10, 5, "ABCDE");
    EXPECT_EQ(block.contents(), expected) << "the old file's bytes reach it at its close";
    EXPECT_EQ(testing::read_file(other), "other");
    EXPECT_EQ(testing::open_descriptors(), descriptors) << "no descriptor left over";
}

// The twenty bytes stay in the buffer until the close, which has to write them while the
// descriptor is still open. It leaves the handle at -1, and a second close then fails instead of
// closing something twice.
TEST(BlockClose, WritesPendingBytesAndReturnsTheBlockToNoFile) {
    BlockOnFile block;
    ASSERT_EQ(block.create(), 0);
    ASSERT_EQ(block.write(kHundred.substr(0, 20)), 20);
    EXPECT_EQ(block.spy.calls(PlatformCall::write), 0);

    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>{20});
    EXPECT_EQ(block.spy.calls(PlatformCall::close), 1);
    EXPECT_EQ(block->handle, -1);
    EXPECT_EQ(block->mode, 0);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 0);
    EXPECT_EQ(block.cursor_offset(), 0);
    EXPECT_EQ(block.contents(), kHundred.substr(0, 20));

    EXPECT_EQ(block_close(block.get()), -1) << "no file to close";
}

// ---------------------------------------------------------------------------
// The fields through fills, flushes and drains

TEST(BlockFields, ReadSideThroughReadFillAndFlush) {
    // With a 64-byte buffer the 100-byte file comes in as 64 and 36 bytes, and a third fill finds
    // its end. On the read side `count` is what the last fill brought and `avail` what is still
    // unread, so the cursor stands at their difference: 64 - 54 = 10.
    BlockOnFile block(64);
    ASSERT_EQ(block.open(kHundred), 0);

    EXPECT_EQ(block.read(10), kHundred.substr(0, 10));
    EXPECT_EQ(block->flags, FB_FILLED);
    EXPECT_EQ(block->count, 64);
    EXPECT_EQ(block->avail, 54);
    EXPECT_EQ(block.cursor_offset(), 10);
    // The byte at the cursor is the next one a read delivers.
    const FileBlock* const seen = block.get();
    EXPECT_EQ(block_data(block.get()), block.buffer() + 10);
    EXPECT_EQ(block_data(seen), block.buffer() + 10);
    EXPECT_EQ(*block_data(seen), static_cast<unsigned char>(kHundred[10]));

    // A fill replaces the unread bytes with the next stretch of the file.
    EXPECT_EQ(block_fill(block.get()), 36);
    EXPECT_EQ(block->count, 36);
    EXPECT_EQ(block->avail, 36);
    EXPECT_EQ(block.cursor_offset(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.buffer()), 36), kHundred.substr(64));

    // The flush drops the 36 unread bytes and does not step the platform position back, so the
    // fill below starts at 100 and brings nothing.
    EXPECT_EQ(block_flush(block.get()), 0);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 0);
    EXPECT_EQ(block.cursor_offset(), 0);

    EXPECT_EQ(block_fill(block.get()), 0);
    EXPECT_EQ(block->flags, FB_FILLED | FB_EOF) << "a fill that brings nothing";
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 0);
    // These are the sizes asked for. The sizes delivered were 64, 36 and 0.
    EXPECT_EQ(block.spy.read_sizes, (std::vector<int32_t>{64, 64, 64}));
}

TEST(BlockFields, WriteSideThroughStoreDrainAndFlush) {
    BlockOnFile block(64);
    ASSERT_EQ(block.create(), 0);
    const std::string data = pattern_bytes(200);

    // Into an empty buffer `avail` goes below 0; the fields beside it keep theirs.
    EXPECT_EQ(block.write(data.substr(0, 10)), 10);
    EXPECT_EQ(block->flags, FB_PENDING);
    EXPECT_EQ(block->count, 10);
    EXPECT_EQ(block->avail, -10);
    EXPECT_EQ(block->mode, FB_MODE_READWRITE);
    EXPECT_EQ(block.cursor_offset(), 10);

    // 54 bytes fill the buffer, which goes out whole; 6 stay pending.
    EXPECT_EQ(block.write(data.substr(10, 60)), 60);
    EXPECT_EQ(block->flags, FB_PENDING);
    EXPECT_EQ(block->count, 6);
    // Sending the full buffer set `avail` to 64, and six stored bytes bring it down to 58. After
    // an open or a flush it counts down from 0 instead, which gave -10 above. Its value therefore
    // means unread bytes only when FB_FILLED is set.
    EXPECT_EQ(block->avail, 58);
    EXPECT_EQ(block.cursor_offset(), 6);

    EXPECT_EQ(block_flush(block.get()), 0);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 0);
    EXPECT_EQ(block.cursor_offset(), 0);

    // Two whole bufferfuls leave the buffer drained.
    EXPECT_EQ(block.write(data.substr(70, 128)), 128);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, 64);
    EXPECT_EQ(block.cursor_offset(), 0);

    // The first 70 bytes went out as 64 and 6, the next 128 as two bufferfuls, which makes the 198
    // bytes expected in the file.
    EXPECT_EQ(block.spy.write_sizes, (std::vector<int32_t>{64, 6, 64, 64}));
    EXPECT_EQ(block.contents(), data.substr(0, 198));
}

// ---------------------------------------------------------------------------
// Platform calls per record

TEST(BlockRecords, OnePlatformReadPer128RecordsRead) {
    // Records of 32 bytes divide the 4096-byte buffer evenly. Record 0 causes the first fill.
    // Record 127 takes the last unread bytes and causes the second, as 1 + 128 / 128 = 2. Record
    // 383 causes the fourth, which finds the end of the file and sets FB_EOF.
    BlockOnFile block;
    const std::string file = pattern_bytes(3 * 4096);
    ASSERT_EQ(block.open(file), 0);

    for (int i = 0; i < 384; ++i) {
        ASSERT_EQ(block.read(32), file.substr(static_cast<std::size_t>(i) * 32, 32)) << i;
        // The record that takes the last unread bytes also fills the buffer again.
        ASSERT_EQ(block.spy.calls(PlatformCall::read), 1 + (i + 1) / 128) << "record " << i;
    }
    EXPECT_EQ(block.spy.read_sizes, std::vector<int32_t>(4, 4096));
    EXPECT_EQ(block.spy.total_calls(), 4);
    EXPECT_NE(block->flags & FB_EOF, 0);
}

// Unlike a read, a write does no work ahead: record 127 fills the buffer without a platform call,
// and record 128 sends it, as 128 / 128 = 1. After 384 records two bufferfuls are in the file and
// the third goes out at the close.
TEST(BlockRecords, OnePlatformWritePer128RecordsWritten) {
    BlockOnFile block;
    ASSERT_EQ(block.create(), 0);
    const std::string data = pattern_bytes(3 * 4096);

    for (int i = 0; i < 384; ++i) {
        ASSERT_EQ(block.write(data.substr(static_cast<std::size_t>(i) * 32, 32)), 32);
        ASSERT_EQ(block.spy.calls(PlatformCall::write), i / 128) << "record " << i;
    }
    EXPECT_EQ(block->count, 4096) << "a full buffer waits for the next write";
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>(3, 4096));
    // The sum equals the total, so the block made no seek or read on the way.
    EXPECT_EQ(block.spy.calls(PlatformCall::write) + block.spy.calls(PlatformCall::close),
              block.spy.total_calls());
    EXPECT_EQ(block.contents(), data);
}

// ---------------------------------------------------------------------------
// Reads in fixed requests

struct ReadCase {
    const char* name;
    int file_size;
    uint16_t buffer_size;
    int16_t request;
    // Must be as long as `reads_after`, because the test takes its number of requests from this
    // list and indexes both with it.
    std::vector<int> results;      ///< bytes each request delivers
    std::vector<int> reads_after;  ///< platform reads made so far, after each request
    int eof_from;                  ///< first request after which FB_EOF is set
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockReadRequests : public ::testing::TestWithParam<ReadCase> {};

// The rows go on until a request delivers nothing, so the joined pieces have to equal the file.
// FB_EOF appears with the request whose read-ahead found the end, which may still have delivered
// its full length; that is why `eof_from` can be 0.
TEST_P(BlockReadRequests, DeliverTheFileInOrderWithTheExpectedFills) {
    const ReadCase& c = GetParam();
    BlockOnFile block(c.buffer_size);
    const std::string file = pattern_bytes(static_cast<std::size_t>(c.file_size));
    ASSERT_EQ(block.open(file), 0);

    std::string delivered;
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const std::string got = block.read(c.request);
        EXPECT_EQ(static_cast<int>(got.size()), c.results[i]);
        delivered += got;
        EXPECT_EQ(block.spy.calls(PlatformCall::read), c.reads_after[i]);
        EXPECT_EQ((block->flags & FB_EOF) != 0, static_cast<int>(i) >= c.eof_from);
        EXPECT_EQ(block->flags & FB_ERROR, 0);
    }
    EXPECT_EQ(delivered, file);
    for (const int32_t size : block.spy.read_sizes) {
        EXPECT_EQ(size, c.buffer_size) << "every fill asks for a whole bufferful";
    }
}

// In the first row one fill takes in the 100 bytes, three requests use 96, and the fourth takes
// the last 4 and tries another fill. With a one-byte buffer, request 0 makes 32 fills and one of
// read-ahead; request 1 already has a byte at hand, so 32 more bring the count to 65. The request
// for 10000 takes 4096, 4096 and 1808 bytes, and a fourth fill finds the end. 32767 is the largest
// request an int16_t can hold.
INSTANTIATE_TEST_SUITE_P(
    Requests, BlockReadRequests,
    ::testing::Values(
        // The fifth request finds end of file and tries one more fill.
        ReadCase{"hundred_in_32s", 100, 4096, 32, {32, 32, 32, 4, 0}, {1, 1, 1, 2, 3}, 3},
        ReadCase{"hundred_in_32s_buffer_100", 100, 100, 32, {32, 32, 32, 4, 0}, {1, 1, 1, 2, 3}, 3},
        // One byte per fill, and one fill of read-ahead after each full request.
        ReadCase{"buffer_of_one", 100, 1, 32, {32, 32, 32, 4, 0}, {33, 65, 97, 101, 102}, 3},
        // The read-ahead fill of an exact-size request finds end of file at once.
        ReadCase{"exact_size", 4096, 4096, 4096, {4096, 0}, {2, 3}, 0},
        ReadCase{"exact_largest_buffer", 32767, 32767, 32767, {32767, 0}, {2, 3}, 0},
        ReadCase{"request_beyond_buffer", 10000, 4096, 10000, {10000, 0}, {4, 5}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A read of length 0 is not a plain no-op: with no unread bytes it still makes the fill, here
// taking in the whole file, and delivers none of it.
TEST(BlockRead, ZeroLengthReadFillsOnlyAnEmptyBuffer) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);

    char sentinel = 'S';
    EXPECT_EQ(block_read(block.get(), &sentinel, 0), 0);
    EXPECT_EQ(sentinel, 'S');
    EXPECT_EQ(block.spy.calls(PlatformCall::read), 1) << "one fill on the empty buffer";
    EXPECT_EQ(block->avail, 100) << "the fill stays as read-ahead";
    EXPECT_EQ(block.cursor_offset(), 0);

    const FileBlock before = *block.get();
    EXPECT_EQ(block_read(block.get(), &sentinel, 0), 0);
    EXPECT_EQ(*block.get(), before);
    EXPECT_EQ(block.spy.total_calls(), 1) << "unread bytes serve it";
    // The volatile makes the null a value loaded at run time, so the compiler cannot treat the
    // argument as a known constant.
    void* volatile no_destination = nullptr;  // copies nothing, so needs none
    EXPECT_EQ(block_read(block.get(), no_destination, 0), 0);
    EXPECT_EQ(*block.get(), before);

    EXPECT_EQ(block.read(10), kHundred.substr(0, 10));
    EXPECT_EQ(block.spy.total_calls(), 1);
}

// ---------------------------------------------------------------------------
// Writes in given requests

struct WriteCase {
    const char* name;
    uint16_t buffer_size;
    // Must match `writes_after` in length, since one index runs over both lists.
    std::vector<int> requests;
    std::vector<int> writes_after;  ///< platform writes made so far, after each request
    int pending;                    ///< bytes pending at the end
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockWriteRequests : public ::testing::TestWithParam<WriteCase> {};

// A request that fits the free room is just stored, even when it fills the room exactly. A longer
// one tops up the buffer, sends it, sends the whole bufferfuls that follow and stores what is
// left.
TEST_P(BlockWriteRequests, WriteWholeBufferfulsAndKeepTheRestPending) {
    const WriteCase& c = GetParam();
    BlockOnFile block(c.buffer_size);
    ASSERT_EQ(block.create(), 0);

    std::string written;
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const std::string bytes =
            pattern_bytes(static_cast<std::size_t>(c.requests[i]), static_cast<unsigned>(i + 2));
        EXPECT_EQ(block.write(bytes), c.requests[i]);
        written += bytes;
        EXPECT_EQ(block.spy.calls(PlatformCall::write), c.writes_after[i]);
    }
    EXPECT_EQ(block->count, c.pending);
    EXPECT_EQ((block->flags & FB_PENDING) != 0, c.pending > 0);
    for (const int32_t size : block.spy.write_sizes) {
        EXPECT_EQ(size, c.buffer_size) << "every write hands over a whole bufferful";
    }
    // Before the close the file lacks exactly the pending bytes at the end; the close supplies
    // them.
    EXPECT_EQ(block.contents(), written.substr(0, written.size() - c.pending));

    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.contents(), written);
}

// In over_partial_room, 7 stored bytes leave room for 3, so the request of 8 adds 3, sends 10 and
// keeps 5. In buffer_of_one the second byte finds the buffer full, and both bytes go out. The five
// after it make 7 writes and leave the buffer empty, so the last byte waits there. A single
// bufferful stays pending, but two in one request both go out, which leaves twice_size_exactly
// with 0.
INSTANTIATE_TEST_SUITE_P(
    Requests, BlockWriteRequests,
    ::testing::Values(
        // Filling the room exactly costs nothing; one more byte sends the buffer.
        WriteCase{"exact_fit_then_one", 4096, {4096, 1}, {0, 1}, 1},
        WriteCase{"fill_in_parts_then_one", 4096, {4000, 96, 1}, {0, 0, 1}, 1},
        WriteCase{"twice_size_plus_k", 4096, {2 * 4096 + 100}, {2}, 100},
        WriteCase{"twice_size_exactly", 4096, {2 * 4096}, {2}, 0},
        WriteCase{"over_partial_room", 10, {7, 8}, {0, 1}, 5},
        // A one-byte buffer sends every byte that does not fit at once.
        WriteCase{"buffer_of_one", 1, {1, 1, 5, 1}, {0, 2, 7, 7}, 1},
        WriteCase{"largest_buffer", 32767, {32767, 32767, 3}, {0, 2, 2}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockWrite, ZeroAndNegativeLengthsChangeNothing) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    char byte = 'S';

    // Tries the refused lengths on the block as it stands, and needs the spy's counts to be 0 on
    // entry. A read of 0 is not among them, because it would fill an empty buffer. The value
    // -32768 is the lowest int16_t, and its negation does not fit in 16 bits.
    const auto expect_refused = [&](const char* state) {
        SCOPED_TRACE(state);
        const FileBlock before = *block.get();
        for (const int16_t n : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
            EXPECT_EQ(block_write(block.get(), &byte, n), 0) << n;
            EXPECT_EQ(*block.get(), before) << n;
        }
        for (const int16_t n : {int16_t{-1}, int16_t{-32768}}) {
            EXPECT_EQ(block_read(block.get(), &byte, n), 0) << n;
            EXPECT_EQ(*block.get(), before) << n;
        }
        EXPECT_EQ(byte, 'S');
        EXPECT_EQ(block.spy.total_calls(), 0);
    };

    expect_refused("empty");
    block.read(10);
    // The read made a platform call of its own, which would break the helper's expected total of
    // 0.
    block.spy.reset_counts();
    expect_refused("read data");
    // The flush discards the 90 unread bytes and leaves the platform position at 100, so "abc"
    // lands behind the old contents.
    ASSERT_EQ(block_flush(block.get()), 0);
    block.write("abc");
    block.spy.reset_counts();
    expect_refused("unwritten data");

    // Nothing extra reached the file: a zero-byte write would still count as one.
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>{3});
    EXPECT_EQ(block.contents(), kHundred + "abc");
}

// ---------------------------------------------------------------------------
// Switching between reading and writing

TEST(BlockSwitch, FlushOnReadDataSkipsTheUnreadBytes) {
    // The fill takes offsets 0 to 39 and the read uses ten of them. The flush drops the other 30
    // without a seek, so reading goes on at 40 and not at 10.
    BlockOnFile block(40);
    ASSERT_EQ(block.open(kHundred), 0);
    EXPECT_EQ(block.read(10), kHundred.substr(0, 10));
    EXPECT_EQ(block_flush(block.get()), 0);
    EXPECT_EQ(block.read(10), kHundred.substr(40, 10));
    EXPECT_EQ(block.spy.calls(PlatformCall::seek), 0);
}

TEST(BlockSwitch, ReadAfterWritesSendsThemFirstAndGoesOnAfterThem) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    ASSERT_EQ(block.write("0123456789"), 10);

    // The ten bytes are still pending here. Writing them moves the platform position to 10, and
    // the fill that follows starts there.
    EXPECT_EQ(block.read(10), kHundred.substr(10, 10));
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>{10});
    EXPECT_EQ(block.contents(), "0123456789" + kHundred.substr(10));
}

TEST(BlockSwitch, ReadAfterADrainReadsTheFileNotTheOldBuffer) {
    BlockOnFile block(16);
    ASSERT_EQ(block.open(kHundred), 0);
    const std::string data = pattern_bytes(32, 7);
    ASSERT_EQ(block.write(data), 32);
    // A drained buffer shows `avail` 16 although it holds nothing to read. A read that went by
    // `avail` alone would hand out the 16 old bytes left in the buffer; the clear FB_FILLED flag
    // tells the two states apart.
    ASSERT_EQ(block->avail, 16) << "drained";

    EXPECT_EQ(block.read(10), kHundred.substr(32, 10));
    EXPECT_EQ(block.contents(), data + kHundred.substr(32));
}

TEST(BlockSwitch, WriteAfterAPartialReadLandsAtTheLogicalPosition) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    EXPECT_EQ(block.read(10), kHundred.substr(0, 10));

    // The fill left the platform position at 100 with 90 bytes unread. Those 90 have to be taken
    // back before the new bytes go out, or they would land at 100 instead of 10. A flush in the
    // same state skips the unread bytes.
    ASSERT_EQ(block.write("WXYZ!"), 5);
    ASSERT_EQ(block_close(block.get()), 0);
    std::string expected = kHundred;
    expected.replace(10, 5, "WXYZ!");
    EXPECT_EQ(block.contents(), expected);
}

TEST(BlockSwitch, FillOverPendingBytesWritesThemFirst) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    ASSERT_EQ(block.write("0123456789"), 10);

    // The fill reuses the buffer that holds the pending bytes, so they must be written before it
    // is overwritten. That moves the platform position to 10, and the remaining 90 bytes come in.
    EXPECT_EQ(block_fill(block.get()), 90);
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>{10});
    EXPECT_EQ(block->flags, FB_FILLED);
    EXPECT_EQ(block.read(90), kHundred.substr(10));
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.contents(), "0123456789" + kHundred.substr(10));
}

}  // namespace
}  // namespace torvane
