/*
 * Pins down where a file block reads and writes next after a seek, tell, rewind or write-back, and
 * which flags survive. A case puts a block into a buffer state (read data, unwritten data or
 * empty), makes the move, then compares flags, position and file contents. Many go on with another
 * read or write, because a wrong position may only show in where the next bytes land. The position
 * that counts is the logical one, the caller's place in the data, which differs from the system's
 * file position while bytes sit unread or unwritten in the buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <torvane/filelib/file_block.h>
#include "tests/support/block_fixture.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockOnFile;
using testing::pattern_bytes;
using testing::PlatformCall;

// Both patterns fit the fixture's default buffer: one fill takes all 100 bytes, and 20 written
// bytes stay pending until a seek, rewind or close sends them out.
const std::string kHundred = pattern_bytes(100);
const std::string kTwenty = pattern_bytes(20, 5);

// ---------------------------------------------------------------------------
// Seeking over read data

TEST(BlockSeek, InMemoryMoveThenBackwardMoveFromTheMovedPlace) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    block.read(10);
    EXPECT_EQ(block_tell(block.get()), 10);

    // 10 + 50 = 60 still lies inside the 100 bytes filled, so the fill is kept.
    ASSERT_EQ(block_seek(block.get(), 50, 1), 0);
    EXPECT_EQ(block->flags, FB_FILLED) << "served from the unread bytes";
    EXPECT_EQ(block_tell(block.get()), 60);

    // The move counts from 60, the moved place, not from 100 where the fill ended. Going backward
    // drops the fill, so the read below has to fetch its bytes again.
    ASSERT_EQ(block_seek(block.get(), -5, 1), 0);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block_tell(block.get()), 55);
    EXPECT_EQ(block.read(10), kHundred.substr(55, 10));
}

TEST(BlockSeek, ClearsEndOfFileButKeepsAnEarlierError) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    block.read(100);
    ASSERT_NE(block->flags & FB_EOF, 0);
    ASSERT_EQ(block_seek(block.get(), 0, 0), 0);
    EXPECT_EQ(block->flags, 0);

    block.read(10);
    // Flags are set by hand to stand for an earlier failure. The 5-byte move fits in the 90 unread
    // bytes, so FB_FILLED stays and only FB_EOF goes.
    block->flags |= FB_ERROR | FB_EOF;
    ASSERT_EQ(block_seek(block.get(), 5, 1), 0) << "served in memory";
    EXPECT_EQ(block->flags, FB_FILLED | FB_ERROR);
}

// ---------------------------------------------------------------------------
// Seeking over unwritten data

class SeekOverPendingBytes : public ::testing::TestWithParam<int32_t> {};

TEST_P(SeekOverPendingBytes, WritesThemThenMovesFromTheirEnd) {
    const int32_t d = GetParam();
    BlockOnFile block;
    ASSERT_EQ(block.create(), 0);
    ASSERT_EQ(block.write(kTwenty), 20);
    EXPECT_EQ(block_tell(block.get()), 20);
    EXPECT_EQ(block.spy.calls(PlatformCall::write), 0);

    ASSERT_EQ(block_seek(block.get(), d, 1), 0);
    // One write of exactly 20 bytes: the seek itself flushed them, before any close.
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>{20});
    EXPECT_EQ(block.contents(), kTwenty);
    EXPECT_EQ(block_tell(block.get()), 20 + d);

    ASSERT_EQ(block.write("Z"), 1);
    ASSERT_EQ(block_close(block.get()), 0);
    std::string expected = kTwenty;
    // With d = 7 the Z lands at 27, the file grows to 28 bytes and 20 to 26 read as zeros. With d
    // = -5 it replaces byte 15 and the length stays 20.
    expected.resize(std::max<std::size_t>(20, static_cast<std::size_t>(20 + d + 1)), '\0');
    expected[static_cast<std::size_t>(20 + d)] = 'Z';
    EXPECT_EQ(block.contents(), expected);
}

INSTANTIATE_TEST_SUITE_P(Offsets, SeekOverPendingBytes, ::testing::Values(0, 7, -5, -20));

TEST(BlockSeek, ToTheEndAfterBufferedWritesCountsThem) {
    BlockOnFile block;
    ASSERT_EQ(block.create(), 0);
    ASSERT_EQ(block.write(kTwenty), 20);

    // The file is empty until the pending bytes go out, so finding the end before flushing would
    // give 0 instead of 20.
    ASSERT_EQ(block_seek(block.get(), 0, 2), 0);
    EXPECT_EQ(block->flags, 0) << "nothing left pending";
    EXPECT_EQ(block.contents(), kTwenty);
    EXPECT_EQ(block_tell(block.get()), 20);
    ASSERT_EQ(block.write("Z"), 1);
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.contents(), kTwenty + "Z");
}

TEST(BlockSeek, UnknownWhenceIsRefusedBeforeAnythingMoves) {
    for (const uint8_t whence : {3, 4, 255}) {
        // Widened to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int{whence});
        BlockOnFile block;
        ASSERT_EQ(block.create(), 0);
        ASSERT_EQ(block.write(kTwenty), 20);
        // Set so that a refused seek that cleared FB_EOF, as a successful one does, would show.
        block->flags |= FB_EOF;
        const FileBlock before = *block.get();

        EXPECT_EQ(block_seek(block.get(), 0, whence), -1);
        FileBlock expected = before;
        expected.flags |= FB_ERROR;
        EXPECT_EQ(*block.get(), expected) << "still pending, FB_EOF untouched";

        // The FB_ERROR left by the refusal must not keep close from writing the pending bytes.
        ASSERT_EQ(block_close(block.get()), 0);
        EXPECT_EQ(block.contents(), kTwenty);
    }
}

// A move that fails, from each state of the buffer: the logical position stays,
// and the next read and write go on from there. Pending bytes still go out first.
TEST(BlockSeek, BeforeTheStartOrPast2GiBFailsAndStaysPut) {
    // The order must match state_names, which is indexed by the enumerator's value.
    enum class State { read_data, pending, empty };
    const char* const state_names[] = {"read data", "pending", "empty"};
    struct Move {
        int32_t offset;
        uint8_t whence;
    };
    // Over read data the system's position is 512 while the logical one is 13. An offset of -149
    // applied to 512 would give a valid 363, so that row fails only if the 499 unread bytes are
    // taken off first.
    const Move moves[] = {
        {-1, 0},             // before the start
        {-149, 1},           // before the start, from the logical position
        {INT32_MIN, 1},      // before the start; over read data, beyond a 32-bit move
        {-1001, 2},          // before the start, from the end
        {INT32_MAX - 5, 1},  // past 2 GiB
        {INT32_MAX - 5, 2},  // past 2 GiB, from the end
    };
    const std::string file = pattern_bytes(1000);
    for (const State state : {State::read_data, State::pending, State::empty}) {
        for (const Move& move : moves) {
            SCOPED_TRACE(std::string(state_names[static_cast<int>(state)]) + ", offset " +
                         std::to_string(move.offset) + " whence " + std::to_string(move.whence));
            BlockOnFile block(512);
            ASSERT_EQ(block.open(file), 0);
            std::string expected = file;
            int32_t logical = 13;
            if (state == State::read_data) {
                ASSERT_EQ(block.read(13), file.substr(0, 13));  // one fill of 512
            } else {
                // A seek on a fresh block leaves nothing in the buffer, which is the empty state
                // and also the start for pending.
                ASSERT_EQ(block_seek(block.get(), 13, 0), 0);
            }
            if (state == State::pending) {
                ASSERT_EQ(block.write("abcde"), 5);
                expected.replace(13, 5, "abcde");
                logical = 18;
            }
            ASSERT_EQ(block_tell(block.get()), logical);

            EXPECT_EQ(block_seek(block.get(), move.offset, move.whence), -1);
            EXPECT_NE(block->flags & FB_ERROR, 0);
            EXPECT_EQ(block->flags & FB_PENDING, 0);
            EXPECT_TRUE(block.contents() == expected) << "pending bytes written, nothing else";
            EXPECT_EQ(block_tell(block.get()), logical);

            const auto at = static_cast<std::size_t>(logical);
            // No seek or flag reset comes between the failed move and these calls: FB_ERROR must
            // not block them, and the write must land right after the two bytes read, at 15 or 20,
            // not at the end of the fill.
            EXPECT_EQ(block.read(2), expected.substr(at, 2));
            ASSERT_EQ(block.write("WXYZ"), 4);
            ASSERT_EQ(block_close(block.get()), 0);
            expected.replace(at + 2, 4, "WXYZ");
            EXPECT_EQ(block.contents().find("WXYZ"), at + 2);
            EXPECT_TRUE(block.contents() == expected);
        }
    }
}

// ---------------------------------------------------------------------------
// Tell and rewind

TEST(BlockTell, FreshBlockIsAtTheStartOrAfterAnAppendOpenAtTheEnd) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred, 2), 0);
    EXPECT_EQ(block_tell(block.get()), 0);
    ASSERT_EQ(block_close(block.get()), 0);
    // Mode 3 starts at the file's length, where mode 2 above started at 0.
    ASSERT_EQ(block.open(kHundred, 3), 0);
    EXPECT_EQ(block_tell(block.get()), 100);
}

TEST(BlockTell, ChangesNoField) {
    BlockOnFile block(64);
    ASSERT_EQ(block.open(kHundred), 0);
    block.read(10);
    const std::vector<std::string> states = {"read data", "unwritten data"};
    for (const std::string& state : states) {
        SCOPED_TRACE(state);
        const FileBlock before = *block.get();
        EXPECT_EQ(block_tell(block.get()), 10);
        EXPECT_EQ(*block.get(), before);
        // Prepares the next pass: back to 0, then 10 bytes written and left pending, so tell must
        // again give 10, this time by counting unwritten bytes.
        ASSERT_EQ(block_seek(block.get(), -10, 1), 0);
        ASSERT_EQ(block.write(kHundred.substr(0, 10)), 10);
    }
}

TEST(BlockRewind, WritesPendingBytesMovesToTheStartAndClearsTheFlags) {
    BlockOnFile block;
    ASSERT_EQ(block.create(), 0);
    ASSERT_EQ(block.write(kTwenty), 20);
    // Added to the pending state. Unlike a seek, which keeps FB_ERROR, a rewind clears it, and the
    // error must not stop the 20 bytes from going out.
    block->flags |= FB_ERROR | FB_EOF;

    ASSERT_EQ(block_rewind(block.get()), 0);
    EXPECT_EQ(block.spy.write_sizes, std::vector<int32_t>{20});
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block_tell(block.get()), 0);
    EXPECT_EQ(block.read(20), kTwenty);
}

TEST(BlockRewind, DiscardsUnreadBytes) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    block.read(30);
    ASSERT_EQ(block_rewind(block.get()), 0);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block.read(10), kHundred.substr(0, 10));
}

// ---------------------------------------------------------------------------
// Write-back

TEST(BlockWriteback, WritesTheFillBackWhereItCameFrom) {
    BlockOnFile block;
    ASSERT_EQ(block.open(kHundred), 0);
    block.read(10);
    // Changed straight in the buffer, past the 10 bytes read and up to the last one filled. No
    // flag records this, so write-back has to send the whole fill.
    block.buffer()[50] ^= 0xFF;
    block.buffer()[99] ^= 0xFF;

    EXPECT_EQ(block_writeback(block.get()), 100);
    EXPECT_EQ(block->flags, 0);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->avail, block->size) << "drained";
    std::string expected = kHundred;
    expected[50] = static_cast<char>(expected[50] ^ 0xFF);
    expected[99] = static_cast<char>(expected[99] ^ 0xFF);
    EXPECT_EQ(block.contents(), expected);
    // The position is now the end of the fill, not the 10 reached by reading, so the next write
    // extends the file to 105 bytes.
    EXPECT_EQ(block_tell(block.get()), 100);

    ASSERT_EQ(block.write("after"), 5);
    ASSERT_EQ(block_close(block.get()), 0);
    EXPECT_EQ(block.contents(), expected + "after");
}

TEST(BlockWriteback, RefusedWithoutFilledBytes) {
    struct Case {
        const char* state;
        int16_t read_first;  ///< bytes read before; -1 writes 10 bytes instead
    };
    // Fresh; after a read-ahead fill that brought nothing; with bytes pending.
    for (const Case c : {Case{"fresh", 0}, Case{"empty fill", 100}, Case{"pending", -1}}) {
        SCOPED_TRACE(c.state);
        BlockOnFile block;
        ASSERT_EQ(block.open(kHundred), 0);
        if (c.read_first > 0) {
            ASSERT_EQ(block.read(c.read_first), kHundred);
            ASSERT_EQ(block->count, 0);
        } else if (c.read_first < 0) {
            ASSERT_EQ(block.write("0123456789"), 10);
        }
        const FileBlock before = *block.get();

        // A refusal returns 0 and sets no FB_ERROR. In the pending case the 10 bytes stay in the
        // buffer and the file is still unchanged.
        EXPECT_EQ(block_writeback(block.get()), 0);
        EXPECT_EQ(*block.get(), before);
        EXPECT_EQ(block.contents(), kHundred);
    }
}

}  // namespace
}  // namespace torvane
