// The system calls of every positioning move, of sync and of a close that
// fails, counted where they happen: this program links with the C library's
// file calls wrapped, so each call the library makes shows, whatever it is.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <torvane/filelib/atomic_file.h>
#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/block_fixture.h"
#include "tests/support/syscall_log.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockOnFile;
using testing::pattern_bytes;
using testing::syscalls_of;
using testing::TempDir;
using Calls = std::vector<std::string>;

// Shorter than the default buffer of 4,096, so the first fill brings the whole file and leaves the
// system's file position at 100. The relative lseek offsets expected in the tests on this file are
// counted from there.
const std::string kHundred = pattern_bytes(100);
// What telling the position costs: the system is asked where it stands, and the buffer state
// corrects the answer. Unread bytes are subtracted and pending ones added. Some seeks make the
// same call, when the target is exactly where the system already stands.
const char* const kTell = "lseek(0, SEEK_CUR)";

// One row of a walkthrough. The result is 64 bits wide so that calls returning 16, 32 or 64 bits
// fit the same table, and the calls must match in number, order and arguments.
struct Step {
    const char* what;
    std::function<int64_t()> run;
    int64_t result;
    Calls calls;
};

// The steps usually share one block, so each starts from the state the previous one left, and
// adding, removing or moving a row changes the calls expected further down. A mismatch doesn't
// stop the run, so one wrong step can make later ones fail too; look at the first failure.
void run_steps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        int64_t result = 0;
        // The step runs inside the recorder and its result is carried out by reference, so a step
        // made of several library calls is logged as one sequence.
        EXPECT_EQ(syscalls_of([&] { result = step.run(); }), step.calls);
        EXPECT_EQ(result, step.result);
    }
}

// ---------------------------------------------------------------------------
// Relative moves inside and around the unread bytes

struct ReadSeekCase {
    const char* name;
    // Bytes taken before the move. What is left unread, 100 minus this, decides whether a forward
    // move can stay in the buffer.
    int16_t read_first;
    int32_t offset;
    uint8_t whence;
    Calls calls;  ///< none: served from the unread bytes
    // The expected logical position from the start of the file, not the system's own position,
    // which can be ahead by the unread bytes.
    int32_t lands;
    bool wide = false;  ///< block_seek64 and block_tell64
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const ReadSeekCase& c, std::ostream* os) {
    *os << c.name;
}

class SeekOverReadData : public ::testing::TestWithParam<ReadSeekCase> {};

// Each case is checked in three ways after the move: the header's flags, the position told, and
// the bytes the next read delivers. The last one catches a move that reports the right place but
// leaves the buffer and the file out of step.
TEST_P(SeekOverReadData, LandsAtTheLogicalTargetWithOneCallAtMost) {
    const ReadSeekCase& c = GetParam();
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    // Fills the buffer, which puts the system at 100 while the logical position is read_first. A
    // read of all 100 bytes also makes a second, empty fill, so that case starts from a buffer
    // that has met the end of the file.
    ASSERT_EQ(block.read(c.read_first), kHundred.substr(0, static_cast<std::size_t>(c.read_first)));

    int16_t result = -1;
    EXPECT_EQ(syscalls_of([&] {
                  result = c.wide ? block_seek64(block.get(), c.offset, c.whence)
                                  : block_seek(block.get(), c.offset, c.whence);
              }),
              c.calls);
    ASSERT_EQ(result, 0);
    // Without a system call the fill must still be in place, with fewer bytes unread: after a read
    // of 10 and a move by 50, 100 - 60 = 40 remain. The exact comparison of the flags also rules
    // out a leftover error or end-of-file flag.
    if (c.calls.empty()) {
        EXPECT_EQ(block->flags, FB_FILLED);
        EXPECT_EQ(block->avail, 100 - c.lands);
    } else {
        EXPECT_EQ(block->flags, 0) << "flushed";
    }
    EXPECT_EQ(c.wide ? block_tell64(block.get()) : block_tell(block.get()), c.lands);
    // Near the end fewer than 5 bytes are left. Landing on 99 gives one byte, and landing on 100
    // gives an empty string, since substr accepts a start equal to the length.
    EXPECT_EQ(block.read(5), kHundred.substr(static_cast<std::size_t>(c.lands), 5));
}

// A relative move that leaves the buffer is corrected by the unread bytes, because the system
// stands behind them: after a read of 10, a move by -5 becomes -5 - 90 = -95. The limit is strict.
// With 40 bytes unread, a move by 39 stays in the buffer, while a move by 40 gives it up and asks
// for 40 - 40 = 0.
INSTANTIATE_TEST_SUITE_P(
    Seeks, SeekOverReadData,
    ::testing::Values(
        ReadSeekCase{"forward_inside", 10, 50, 1, {}, 60},
        ReadSeekCase{"to_last_unread_byte", 60, 39, 1, {}, 99},
        ReadSeekCase{"to_end_of_unread", 60, 40, 1, {"lseek(0, SEEK_CUR)"}, 100},
        ReadSeekCase{"by_zero_with_unread", 10, 0, 1, {}, 10},
        ReadSeekCase{"by_zero_none_unread", 100, 0, 1, {"lseek(0, SEEK_CUR)"}, 100},
        ReadSeekCase{"backward_inside_taken", 10, -5, 1, {"lseek(-95, SEEK_CUR)"}, 5},
        ReadSeekCase{"from_start", 10, 30, 0, {"lseek(30, SEEK_SET)"}, 30},
        // From the end the position is asked for first, to go back to it on overflow.
        ReadSeekCase{"from_end", 10, -10, 2, {"lseek(0, SEEK_CUR)", "lseek(-10, SEEK_END)"}, 90},
        ReadSeekCase{"forward_inside_64", 10, 50, 1, {}, 60, true},
        ReadSeekCase{"to_end_of_unread_64", 60, 40, 1, {"lseek(0, SEEK_CUR)"}, 100, true},
        ReadSeekCase{"backward_inside_taken_64", 10, -5, 1, {"lseek(-95, SEEK_CUR)"}, 5, true},
        ReadSeekCase{"from_start_64", 10, 30, 0, {"lseek(30, SEEK_SET)"}, 30, true},
        // Any result fits: one call from the end too.
        ReadSeekCase{"from_end_64", 10, -10, 2, {"lseek(-10, SEEK_END)"}, 90, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The walkthrough of positioning, step by step

TEST(PositioningCalls, ReadingTellingMovingAndWritingBack) {
    // One block goes through fills, moves, a write-back and writes, so the expected calls depend
    // on the whole history up to each step.
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    FileBlock* b = block.get();
    char dest[100];
    // The count is captured by value because the step runs after this helper has returned. The
    // destination is captured by reference and reused by every read; the steps compare counts, not
    // its bytes.
    const auto read = [&](int16_t n) {
        return [b, n, &dest] { return int32_t{block_read(b, dest, n)}; };
    };
    // The inner lambda copies its arguments, since they are gone by the time the step runs.
    const auto seek = [&](int32_t offset, uint8_t whence) {
        return [=] { return int32_t{block_seek(b, offset, whence)}; };
    };
    const auto tell = [&] { return block_tell(b); };
    const auto writeback = [&] { return int32_t{block_writeback(b)}; };
    // Once the seek back to 55 has given up the buffer, the next read fills 45 bytes and takes 5,
    // hence the 40 unread in the step after. The write-back later returns a whole fill of 90, from
    // 10 to 100, not just the 10 bytes read from it. Writing after 10 bytes read from the start
    // first moves back over the 90 unread, so the new bytes land at 10 and the position told is 10
    // + 5 = 15.
    run_steps({
        {"tell, fresh", tell, 0, {kTell}},
        {"write-back, nothing filled", writeback, 0, {}},
        {"read 10", read(10), 10, {"read(4096)"}},
        {"tell over read data", tell, 10, {kTell}},
        {"seek by 50 inside the unread bytes", seek(50, 1), 0, {}},
        {"tell", tell, 60, {kTell}},
        {"seek back by 5", seek(-5, 1), 0, {"lseek(-45, SEEK_CUR)"}},
        {"tell", tell, 55, {kTell}},
        {"read 5", read(5), 5, {"read(4096)"}},
        {"seek by the 40 unread bytes", seek(40, 1), 0, {kTell}},
        {"tell at the end", tell, 100, {kTell}},
        {"seek from the start", seek(10, 0), 0, {"lseek(10, SEEK_SET)"}},
        {"read 10", read(10), 10, {"read(4096)"}},
        {"write-back", writeback, 90, {"lseek(-90, SEEK_CUR)", "write(90)"}},
        {"tell after the write-back", tell, 100, {kTell}},
        {"rewind", [&] { return int32_t{block_rewind(b)}; }, 0, {"lseek(0, SEEK_SET)"}},
        {"read 10", read(10), 10, {"read(4096)"}},
        {"write after reads: the unread bytes given back",
         [&] { return int32_t{block_write(b, "WXYZ!", 5)}; },
         5,
         {"lseek(-90, SEEK_CUR)"}},
        {"tell over pending bytes", tell, 15, {kTell}},
        {"seek from the end writes them first",
         seek(-85, 2),
         0,
         {"write(5)", "lseek(0, SEEK_CUR)", "lseek(-85, SEEK_END)"}},
        {"read to the end", read(85), 85, {"read(4096)", "read(4096)"}},
        {"write after reading everything",
         [&] { return int32_t{block_write(b, "end", 3)}; },
         3,
         {}},
        {"write-back over pending bytes", writeback, 0, {}},
        {"close", [&] { return int32_t{block_close(b)}; }, 0, {"write(3)", "close"}},
    });
    // The write-back returned unchanged bytes, so just the two writes show: five bytes replaced at
    // 10, where the move back put them, and three appended at 100.
    std::string expected = kHundred + "end";
    expected.replace(10, 5, "WXYZ!");
    EXPECT_EQ(block.contents(), expected);
}

// With bytes pending the system stands before them, so they are written first and a relative move
// then needs no correction: after write(20) a move by 7 is passed on as 7.
TEST(PositioningCalls, MovingOverPendingBytes) {
    BlockOnFile block;
    ASSERT_EQ(block.create(), 0);
    FileBlock* b = block.get();
    const std::string twenty = pattern_bytes(20, 5);
    const auto write20 = [&] { return int32_t{block_write(b, twenty.data(), 20)}; };
    const auto seek = [&](int32_t offset, uint8_t whence) {
        return [=] { return int32_t{block_seek(b, offset, whence)}; };
    };
    // The refused whence makes no call at all, not even the write of the 20 pending bytes. The
    // rewind after it proves they were kept, as it is the step that writes them.
    run_steps({
        {"write 20", write20, 20, {}},
        {"tell", [&] { return block_tell(b); }, 20, {kTell}},
        {"relative seek", seek(7, 1), 0, {"write(20)", "lseek(7, SEEK_CUR)"}},
        {"write 20", write20, 20, {}},
        {"seek by 0", seek(0, 1), 0, {"write(20)", kTell}},
        {"write 20", write20, 20, {}},
        {"seek to the end",
         seek(0, 2),
         0,
         {"write(20)", "lseek(0, SEEK_CUR)", "lseek(0, SEEK_END)"}},
        {"write 20", write20, 20, {}},
        {"an unknown whence is refused", seek(0, 3), -1, {}},
        {"rewind",
         [&] { return int32_t{block_rewind(b)}; },
         0,
         {"write(20)", "lseek(0, SEEK_SET)"}},
    });
}

// The 64-bit calls, the append open and the moves that return no position:
// one system call per move, from the end too.
TEST(PositioningCalls, WideCallsAndTheAppendOpen) {
    // The fixture opens the block outside the recorder, so the steps close it and open the same
    // block again to log what an append open does.
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    FileBlock* b = block.get();
    char dest[100];
    const auto seek = [&](int64_t offset, uint8_t whence) {
        return [=] { return int64_t{block_seek64(b, offset, whence)}; };
    };
    const auto tell = [&] { return block_tell64(b); };
    // Kept in a variable that outlives the steps, because the open step takes a pointer into it
    // when it runs.
    const std::string path = block.path();
    // The read at 20 fills 80 bytes and takes 10, leaving 70 unread at position 30. Moving by 50
    // leaves 20, so the step back by 5 asks for -5 - 20 = -25 and lands on 75. The 5 bytes written
    // at 90 are pending until the seek to the end, which therefore finds the end still at 100.
    run_steps({
        {"close", [&] { return int64_t{block_close(b)}; }, 0, {"close"}},
        {"append open",
         [&] { return int64_t{block_open(b, path.c_str(), 3)}; },
         0,
         {"open", "lseek(0, SEEK_END)"}},
        {"tell at the end", tell, 100, {kTell}},
        {"seek from the start", seek(20, 0), 0, {"lseek(20, SEEK_SET)"}},
        {"read 10", [&] { return int64_t{block_read(b, dest, 10)}; }, 10, {"read(4096)"}},
        {"seek by 50 inside the unread bytes", seek(50, 1), 0, {}},
        {"tell", tell, 80, {kTell}},
        {"seek back by 5", seek(-5, 1), 0, {"lseek(-25, SEEK_CUR)"}},
        {"seek from the end", seek(-10, 2), 0, {"lseek(-10, SEEK_END)"}},
        {"write 5", [&] { return int64_t{block_write(b, "WXYZ!", 5)}; }, 5, {}},
        {"seek to the end over pending bytes", seek(0, 2), 0, {"write(5)", "lseek(0, SEEK_END)"}},
        {"tell", tell, 100, {kTell}},
        {"an unknown whence is refused", seek(0, 3), -1, {}},
    });
}

// The in-place update: one read, one lseek and one write per bufferful.
TEST(PositioningCalls, InPlaceUpdate) {
    // Three full bufferfuls and a rest of 10 bytes, so the loop meets full fills, a short one and
    // the empty one that ends it.
    BlockOnFile block(64);
    ASSERT_EQ(block.open(pattern_bytes(3 * 64 + 10)), 0);
    FileBlock* b = block.get();
    const Calls calls = syscalls_of([&] {
        while (block_fill(b) > 0) {
            // Changes the fill in place through the buffer's memory. The write-back then returns
            // as many bytes as the fill brought and leaves the file at the start of the next
            // stretch, so the loop needs no seek of its own.
            block.buffer()[0] = '*';
            block_writeback(b);
        }
    });
    const Calls bufferful = {"read(64)", "lseek(-64, SEEK_CUR)", "write(64)"};
    Calls expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), bufferful.begin(), bufferful.end());
    }
    // The short fill goes back as 10 bytes, not 64, so the file doesn't grow. The last read brings
    // nothing and ends the loop.
    expected.insert(expected.end(), {"read(64)", "lseek(-10, SEEK_CUR)", "write(10)", "read(64)"});
    EXPECT_EQ(calls, expected);
    const std::string file = block.contents();
    // The first byte of each fill sits at a multiple of 64, the last at 3 * 64 = 192.
    EXPECT_EQ(std::string() + file[0] + file[64] + file[128] + file[192], "****");
}

// ---------------------------------------------------------------------------
// Reads at a position: one move to the bufferful that holds it, fills on
// bufferful boundaries

TEST(PositioningCalls, ReadsAtAPosition) {
    // With a buffer of 64, position 150 is rounded down to 128 and the first 22 bytes of the fill
    // are skipped. Reading 50 bytes from there ends at 200, past the boundary at 192, so it takes
    // a second fill.
    BlockOnFile block(64);
    ASSERT_EQ(block.open(pattern_bytes(300)), 0);
    FileBlock* b = block.get();
    char dest[100];
    const auto read_at = [&](int64_t position, int16_t n) {
        return [=, &dest] { return int64_t{block_read_at(b, position, dest, n)}; };
    };
    // The read across the boundary ends at 200 with 56 bytes of its fill unread, which the
    // following write gives back before its bytes go to 200. At 310 the fill from 256 brings just
    // 44 bytes; the target lies 54 into it, so the remaining 54 - 44 = 10 are moved over in the
    // file, where the next read finds nothing.
    run_steps({
        {"inside one bufferful", read_at(150, 10), 10, {"lseek(128, SEEK_SET)", "read(64)"}},
        {"again inside the same bufferful: no position is kept",
         read_at(140, 10),
         10,
         {"lseek(128, SEEK_SET)", "read(64)"}},
        {"across a boundary",
         read_at(150, 50),
         50,
         {"lseek(128, SEEK_SET)", "read(64)", "read(64)"}},
        {"after a write over read data: the pending bytes go out first",
         [&] {
             block_write(b, "WXYZ!", 5);
             return int64_t{block_read_at(b, 70, dest, 4)};
         },
         4,
         {"lseek(-56, SEEK_CUR)", "write(5)", "lseek(64, SEEK_SET)", "read(64)"}},
        {"past the end: the move from the short fill goes to the file",
         read_at(310, 4),
         0,
         {"lseek(256, SEEK_SET)", "read(64)", "lseek(10, SEEK_CUR)", "read(64)"}},
        {"before the start", read_at(-1, 4), 0, {"lseek(-1, SEEK_SET)"}},
    });
    // The write made before the read at 70 landed at 200, where the read before it had ended.
    EXPECT_EQ(block.contents().substr(200, 5), "WXYZ!");
}

// A step back after get() stays in the buffer: block_seek64 would give the
// fill up and read it again (an lseek and a read of 4,096).
TEST(PositioningCalls, FileObjectStepsBackInsideTheFillWithoutACall) {
    const TempDir dir;
    testing::write_file("data", kHundred);
    BufferedFile file("data", FB_ACCESS_READ, 0);
    int byte = 0;
    int16_t result = -1;
    EXPECT_EQ(syscalls_of([&] { byte = file.get(); }), Calls{"read(4096)"});
    EXPECT_EQ(syscalls_of([&] { result = file.seek(-1, FB_SEEK_CURRENT); }), Calls{});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(syscalls_of([&] { EXPECT_EQ(file.get(), byte); }), Calls{});
    // From 1 this lands on 100, exactly the end of the fill. The object keeps the buffer even
    // there, and so the move back by 100 needs no call either.
    EXPECT_EQ(syscalls_of([&] { result = file.seek(99, FB_SEEK_CURRENT); }), Calls{});
    EXPECT_EQ(syscalls_of([&] { result = file.seek(-100, FB_SEEK_CURRENT); }), Calls{});
    // Leaves 99 of the 100 bytes unread, so a step back by 1 through the block has to ask the
    // system for -1 - 99 = -100.
    EXPECT_EQ(file.get(), byte);
    // The same step through the block's own call gives the fill up.
    EXPECT_EQ(syscalls_of([&] { result = block_seek64(file.block(), -1, FB_SEEK_CURRENT); }),
              Calls{"lseek(-100, SEEK_CUR)"});
}

// The object's form: block_read_at for the first chunk, block_read for the rest.
TEST(PositioningCalls, FileObjectReadsAtAPositionWithOneMove) {
    // Position 100 is rounded down to 0, the start of its bufferful, and the first 100 bytes
    // filled are skipped. The request reaches past the end, so 30,000 - 100 = 29,900 bytes are
    // delivered.
    const TempDir dir;
    testing::write_file("data", pattern_bytes(30000));
    BufferedFile file("data", FB_ACCESS_READ, 0);
    std::string bytes(30000, '\0');
    int32_t result = 0;
    const Calls calls = syscalls_of([&] { result = file.read_at(100, bytes.data(), 30000); });
    EXPECT_EQ(result, 29900);
    Calls expected = {"lseek(0, SEEK_SET)"};
    // Bytes 0 to 30,000 in eight fills, and the fill that finds the end.
    expected.insert(expected.end(), 9, "read(4096)");
    EXPECT_EQ(calls, expected);
}

// ---------------------------------------------------------------------------
// Transfers at a position: one system call, after the pending bytes; a write
// over read data first gives it back

TEST(PositioningCalls, TransfersAtAPosition) {
    // The transfers go past the buffer and leave the logical position alone, while the ordinary
    // reads and writes between them move it on.
    BlockOnFile block(64);
    ASSERT_EQ(block.open(pattern_bytes(300)), 0);
    FileBlock* b = block.get();
    char dest[32];
    const auto pread = [&](int64_t position, int16_t n) {
        return [=, &dest] { return int64_t{block_pread(b, position, dest, n)}; };
    };
    // The source holds 10 bytes, so n must not be larger.
    const auto pwrite = [&](int64_t position, int16_t n) {
        return [=] { return int64_t{block_pwrite(b, position, "0123456789", n)}; };
    };
    const auto read10 = [&] { return int64_t{block_read(b, dest, 10)}; };
    const auto write5 = [&] { return int64_t{block_write(b, "WXYZ!", 5)}; };
    // Two reads of 10 leave 64 - 20 = 44 bytes unread, the distance the positioned write moves
    // back to drop a fill that might no longer match the file. The five bytes then written go to
    // 20, and the next five to 25. The negative position is refused without asking the system.
    run_steps({
        {"read, nothing buffered", pread(200, 32), 32, {"pread(32)"}},
        {"write, nothing buffered", pwrite(290, 10), 10, {"pwrite(10)"}},
        {"past the end", pread(310, 32), 0, {"pread(32)"}},
        {"fill with a read of 10", read10, 10, {"read(64)"}},
        {"read over read data: kept", pread(100, 32), 32, {"pread(32)"}},
        {"the read data serves the next read", read10, 10, {}},
        {"write over read data: given back after",
         pwrite(150, 10),
         10,
         {"pwrite(10)", "lseek(-44, SEEK_CUR)"}},
        {"buffer 5 bytes", write5, 5, {}},
        {"read with pending bytes: written first", pread(0, 32), 32, {"write(5)", "pread(32)"}},
        {"buffer 5 bytes", write5, 5, {}},
        {"write with pending bytes: written first", pwrite(0, 10), 10, {"write(5)", "pwrite(10)"}},
        {"a position before the start", pread(-1, 32), 0, {}},
    });
    // Two reads of 10 and two writes of 5 make 30; none of the positioned transfers counts.
    EXPECT_EQ(block_tell64(b), 30);
}

// ---------------------------------------------------------------------------
// Moves that fail: the extra work is on this path only

TEST(PositioningCalls, FailedMovesOverReadData) {
    // After 13 of 512 bytes, 499 are unread, so a relative move passes on its offset less 499:
    // -149 becomes -648, which from 512 would land at -136 and is refused. INT32_MAX - 5 becomes
    // 2147483143, which lands at 2147483655, beyond what 32 bits hold. The system accepts that
    // move, so a second call has to return to 512.
    struct Case {
        int64_t offset;
        uint8_t whence;
        bool wide;  ///< block_seek64
        Calls calls;
    };
    // 13 bytes read of a fill of 512: the file position is 512.
    const Case cases[] = {
        {-1, 0, false, {"lseek(-1, SEEK_SET)"}},
        {-149, 1, false, {"lseek(-648, SEEK_CUR)"}},
        {INT32_MIN, 1, false, {"lseek(-2147484147, SEEK_CUR)"}},
        {-1001, 2, false, {"lseek(0, SEEK_CUR)", "lseek(-1001, SEEK_END)"}},
        {INT32_MAX - 5, 1, false, {"lseek(2147483143, SEEK_CUR)", "lseek(512, SEEK_SET)"}},
        {INT32_MAX - 5,
         2,
         false,
         {"lseek(0, SEEK_CUR)", "lseek(2147483642, SEEK_END)", "lseek(512, SEEK_SET)"}},
        {-1, 0, true, {"lseek(-1, SEEK_SET)"}},
        {-149, 1, true, {"lseek(-648, SEEK_CUR)"}},
        {INT64_MIN, 1, true, {}},  // the move itself would not fit
        {-1001, 2, true, {"lseek(-1001, SEEK_END)"}},
    };
    const std::string file = pattern_bytes(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence) +
                     (c.wide ? " (64-bit)" : ""));
        // A new block for each case, so that an error flag or position left by one failed move
        // can't affect the next.
        BlockOnFile block(512);
        ASSERT_EQ(block.open(file), 0);
        ASSERT_EQ(block.read(13), file.substr(0, 13));
        int16_t result = 0;
        EXPECT_EQ(syscalls_of([&] {
                      result = c.wide ? block_seek64(block.get(), c.offset, c.whence)
                                      : block_seek(block.get(), static_cast<int32_t>(c.offset),
                                                   c.whence);
                  }),
                  c.calls);
        EXPECT_EQ(result, -1);
        // Had the failed move dropped the fill, this would tell 512. The answer 13 shows that the
        // 499 unread bytes are still counted.
        EXPECT_EQ(block_tell64(block.get()), 13);
    }
}

// ---------------------------------------------------------------------------
// sync and a failed close

// One fsync after the pending bytes, also when they did not reach the file
// (the loss is reported); on a FIFO the system refuses it (EINVAL), and sync()
// says so.
TEST(SyncCalls, OneFsyncAfterThePendingBytes) {
    // Three targets: one that takes both the write and the sync, one that refuses the write for
    // lack of space, and one that takes the write but can't be synced.
    const TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    testing::write_file("durable", "");
    struct Case {
        const char* name;
        uint16_t access;
        int16_t result;
        int reason;
        Calls calls;
    };
    const Case cases[] = {
        {"durable", FB_ACCESS_READWRITE, 0, 0, {"write(10)", "fsync"}},
        {"/dev/full", FB_ACCESS_WRITE, -1, ENOSPC, {"write(10)", "fsync"}},
        {"fifo", FB_ACCESS_READWRITE, -1, EINVAL, {"write(10)", "fsync"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferedFile file = BufferedFile::open(c.name, c.access, 0);
        ASSERT_NE(file.block(), nullptr);
        // Ten bytes stay in the buffer, so the write in the log belongs to sync().
        file.write("0123456789", 10);
        int16_t result = 0;
        // Cleared so that a reason found afterwards was set by sync(). For the full device it must
        // still be the write's ENOSPC, although an fsync follows the failed write.
        errno = 0;
        EXPECT_EQ(syscalls_of([&] { result = file.sync(); }), c.calls);
        EXPECT_EQ(result, c.result);
        if (c.result != 0) {
            EXPECT_EQ(errno, c.reason);
        }
    }
    EXPECT_EQ(testing::read_file("durable"), "0123456789");
}

// A small file written a byte at a time: put() makes no system call while the
// buffer has room, and the close makes one write of every byte.
TEST(PutCalls, AHundredByteFileIsOneWriteAtTheClose) {
    const TempDir dir;
    BufferedFile file = BufferedFile::create("small", FB_ACCESS_WRITE, 0);
    ASSERT_NE(file.block(), nullptr);
    bool taken = true;
    EXPECT_EQ(syscalls_of([&] {
                  for (const char byte : kHundred) {
                      // put() stands on the left of && so that every byte is offered even after
                      // one was refused. The cast keeps bytes above 127 from turning negative
                      // where char is signed.
                      taken = file.put(static_cast<unsigned char>(byte)) && taken;
                  }
              }),
              Calls{});
    EXPECT_TRUE(taken);
    int16_t result = -1;
    EXPECT_EQ(syscalls_of([&] { result = file.close_checked(); }), (Calls{"write(100)", "close"}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testing::read_file("small"), kHundred);
}

// A descriptor closed behind the file's back: close_checked() makes one close,
// which fails, and no second one.
TEST(CloseCalls, AFailedCloseIsMadeOnce) {
    const TempDir dir;
    BufferedFile file = BufferedFile::create("f", FB_ACCESS_READWRITE, 0);
    ASSERT_NE(file.block(), nullptr);
    // Made outside the recorder, so this close isn't counted. Nothing has been written, and so no
    // write comes before the close in the log below.
    ASSERT_EQ(::close(file.block()->handle), 0);
    int16_t result = 0;
    EXPECT_EQ(syscalls_of([&] { result = file.close_checked(); }), Calls{"close"});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, EBADF);
}

// ---------------------------------------------------------------------------
// replacing a file

// Every byte written before the mode is set, the mode before the sync (so
// that it is on the medium with the data), the close before the rename, and
// the folder's sync after it.
TEST(ReplaceCalls, WritesModeSyncCloseRenameAndTheFoldersSyncInThatOrder) {
    const TempDir dir;
    testing::write_file("records", "old");
    const std::string page = pattern_bytes(4096);
    // Optional, so that the object can be built inside the recorded lambda and still live on for
    // the writes and the commit.
    std::optional<AtomicFile> atomic;
    const Calls began = syscalls_of([&] { atomic.emplace(AtomicFile::begin("records")); });
    EXPECT_EQ(began, (Calls{"stat", "realpath", "open"}));
    int16_t result = -1;
    // Writes and commit are logged as one sequence, because buffered bytes may go out as late as
    // the commit.
    const Calls calls = syscalls_of([&] {
        for (int i = 0; i < 3; ++i) {
            atomic->file().write(page.data(), 4096);
        }
        result = atomic->commit();
    });
    EXPECT_EQ(result, 0);
    // The owner is changed before the mode because a change of owner can clear the set-user-ID and
    // set-group-ID bits, which a mode set earlier would lose. The last open, fsync and close are
    // made on the folder.
    EXPECT_EQ(calls, (Calls{"write(4096)", "write(4096)", "write(4096)", "stat", "fchown", "fchmod",
                            "fsync", "close", "rename", "open", "fsync", "close"}));
}

}  // namespace
}  // namespace torvane
