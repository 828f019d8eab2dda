// Reads and writes at a position: against the system's own positional calls on
// a shadow file over random scripts, then their edges one by one.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/block_fixture.h"
#include "tests/support/descriptors.h"
#include "tests/support/owned_block.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockOnFile;
using testing::pattern_bytes;
using testing::PlatformCall;

// ---------------------------------------------------------------------------
// The differential

// The system's positional transfer on a descriptor, the position kept: POSIX's
// pread and pwrite; Windows has none, so its descriptor is moved and put back.
template <typename Transfer>
int32_t at_kept_position(int fd, Transfer transfer) {
#ifdef _WIN32
    const int64_t saved = testing::descriptor_position(fd);
    const auto moved = static_cast<int32_t>(transfer());
    _lseeki64(fd, saved, SEEK_SET);
    return moved;
#else
    (void)fd;
    return static_cast<int32_t>(transfer());
#endif
}

// The shadow does by hand what the calls promise: pending bytes written, read
// data given up before a write (as a seek to the logical position does), then
// the system's call on the descriptor behind the block.
// What both calls do first: nothing for no count, a refusal for a position
// before the start, the pending bytes written. False, with the call's result
// in *result, when the call ends there.
bool shadow_begins(BufferedFile& file, int64_t position, int32_t count, int32_t* result) {
    *result = 0;
    if (count <= 0) {
        return false;
    }
    if (position < 0) {
        errno = EINVAL;
        *result = -1;
        return false;
    }
    return (file.block()->flags & FB_PENDING) == 0 || block_flush(file.block()) == 0;
}

int32_t shadow_pread(BufferedFile& file, int64_t position, void* dest, int32_t count) {
    int32_t result = 0;
    if (!shadow_begins(file, position, count, &result)) {
        return result;
    }
    const int fd = file.block()->handle;
    return at_kept_position(
        fd, [&] { return testing::read_at(fd, dest, static_cast<std::size_t>(count), position); });
}

int32_t shadow_pwrite(BufferedFile& file, int64_t position, const void* src, int32_t count) {
    int32_t result = 0;
    if (!shadow_begins(file, position, count, &result)) {
        return result;
    }
    if ((file.block()->flags & FB_FILLED) != 0 && file.seek(file.tell(), FB_SEEK_START) != 0) {
        return 0;
    }
    const int fd = file.block()->handle;
    return at_kept_position(
        fd, [&] { return testing::write_at(fd, src, static_cast<std::size_t>(count), position); });
}

enum class Op { read, write, seek, read_at, flush, pread, pwrite, kinds };

struct Step {
    Op op;
    int64_t position;  ///< seek's offset
    int32_t count;     ///< seek's whence
    unsigned seed;
};

std::string describe(const Step& s) {
    static const char* const names[] = {"read",  "write", "seek",  "read_at",
                                        "flush", "pread", "pwrite"};
    return std::string(names[static_cast<int>(s.op)]) + "(" + std::to_string(s.position) + ", " +
           std::to_string(s.count) + ")";
}

struct Seen {
    int64_t result;
    int reason;
    std::string bytes;
};

// One step on one side; `shadow` picks the hand-made positional calls.
Seen apply(BufferedFile& file, const Step& s, bool shadow) {
    const std::string data =
        pattern_bytes(static_cast<std::size_t>(s.count > 0 ? s.count : 0), s.seed);
    std::string dest(static_cast<std::size_t>(s.count > 0 ? s.count : 0) + 1, '\xA5');
    errno = 0;
    int64_t result = 0;
    switch (s.op) {
        case Op::read:
            result = file.read(dest.data(), s.count);
            break;
        case Op::write:
            file.write(data.data(), s.count);
            break;
        case Op::seek:
            result = file.seek(s.position, static_cast<uint8_t>(s.count));
            break;
        case Op::read_at:
            result = file.read_at(s.position, dest.data(), s.count);
            break;
        case Op::flush:
            result = file.flush();
            break;
        case Op::pread:
            result = shadow ? shadow_pread(file, s.position, dest.data(), s.count)
                            : file.pread(s.position, dest.data(), s.count);
            break;
        case Op::pwrite:
            result = shadow ? shadow_pwrite(file, s.position, data.data(), s.count)
                            : file.pwrite(s.position, data.data(), s.count);
            break;
        case Op::kinds:
            break;
    }
    return Seen{result, result == -1 ? errno : 0, dest};
}

class Scripts {
public:
    explicit Scripts(unsigned seed) : random_(seed) {}

    int64_t pick(int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random_);
    }

    // Counts near 0, near the buffer size and, now and then, past a chunk.
    int32_t count(int16_t size) {
        switch (pick(0, 19)) {
            case 0:
                return static_cast<int32_t>(pick(-2, 0));
            case 1:
                return static_cast<int32_t>(pick(24570, 30000));
            case 2:
            case 3:
            case 4:
                return static_cast<int32_t>(size + pick(-1, 1));
            default:
                return static_cast<int32_t>(pick(1, 40));
        }
    }

    Step step(int16_t size, int64_t length) {
        const auto op = static_cast<Op>(pick(0, static_cast<int>(Op::kinds) - 1));
        const int64_t reach = length + size + 50;
        int64_t position = pick(0, reach);
        if (pick(0, 30) == 0) {
            position = pick(-size, -1);
        }
        const auto seed = static_cast<unsigned>(pick(1, 1 << 20));
        if (op == Op::seek) {
            const auto whence = static_cast<int32_t>(pick(0, 2));
            return Step{op, whence == FB_SEEK_START ? position : pick(-size, size), whence, seed};
        }
        return Step{op, position, count(size), seed};
    }

private:
    std::mt19937 random_;
};

// Every result, errno, byte delivered, logical position and flag after each
// step, and the two files at the end.
TEST(Positional, AgreesWithTheSystemsPositionalCallsOverRandomScripts) {
    const testing::TempDir dir;
    Scripts scripts(20261225);
    int scripts_run = 0;
    for (const int16_t size : {1, 7, 512, 4096, 32767}) {
        for (int multiple = 0; multiple <= 3; ++multiple) {
            for (const int off : {-1, 0, 1}) {
                const int64_t length = int64_t{multiple} * size + off;
                if (length < 0) {
                    continue;
                }
                const std::string initial =
                    pattern_bytes(static_cast<std::size_t>(length), static_cast<unsigned>(size));
                testing::write_file("library", initial);
                testing::write_file("shadow", initial);
                BufferedFile library("library", FB_ACCESS_READWRITE, static_cast<uint16_t>(size));
                BufferedFile shadow("shadow", FB_ACCESS_READWRITE, static_cast<uint16_t>(size));
                ASSERT_NE(library.block(), nullptr);
                ASSERT_NE(shadow.block(), nullptr);
                std::string trail;
                for (int i = 0; i < 30; ++i) {
                    const Step s = scripts.step(size, length);
                    trail += "  " + describe(s) + "\n";
                    SCOPED_TRACE("buffer " + std::to_string(size) + ", file " +
                                 std::to_string(length) + ", steps:\n" + trail);
                    const Seen got = apply(library, s, false);
                    const Seen want = apply(shadow, s, true);
                    ASSERT_EQ(got.result, want.result);
                    ASSERT_EQ(got.reason, want.reason);
                    ASSERT_EQ(got.bytes, want.bytes);
                    ASSERT_EQ(library.block()->flags, shadow.block()->flags);
                    ASSERT_EQ(library.tell(), shadow.tell());
                }
                ASSERT_EQ(library.close_checked(), shadow.close_checked());
                ASSERT_EQ(testing::read_file("library"), testing::read_file("shadow"))
                    << "buffer " << size << ", file " << length;
                ++scripts_run;
            }
        }
    }
    EXPECT_GT(scripts_run, 50);
}

// ---------------------------------------------------------------------------
// The edges

// What a block holds before the transfer.
enum class Holding { nothing, read_data, drained };

void prepare(BlockOnFile& block, Holding holding) {
    char scratch[64];
    if (holding == Holding::read_data) {
        ASSERT_EQ(block_read(block.get(), scratch, 10), 10);
    } else if (holding == Holding::drained) {
        // A write of exactly two bufferfuls leaves it drained, all written.
        const std::string bytes = pattern_bytes(128, 9);
        ASSERT_EQ(block_write(block.get(), bytes.data(), 128), 128);
        ASSERT_EQ(block->flags & FB_PENDING, 0);
    }
    block.spy.reset_counts();
}

// Nothing pending: a read, and a write without read data, leave the header and
// the file position exactly as they were and make one platform call.
TEST(Positional, WithNothingPendingTheBufferAndTheFilePositionStay) {
    const std::string bytes = pattern_bytes(300);
    struct Case {
        Holding holding;
        bool write;
    };
    for (const Case c : {Case{Holding::nothing, false}, Case{Holding::read_data, false},
                         Case{Holding::drained, false}, Case{Holding::nothing, true},
                         Case{Holding::drained, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.holding)) + (c.write ? " write" : " read"));
        BlockOnFile block(64);
        ASSERT_EQ(block.open(bytes), 0);
        prepare(block, c.holding);
        const FileBlock before = *block.get();
        const int64_t position = testing::descriptor_position(block->handle);
        char got[20];
        if (c.write) {
            EXPECT_EQ(block_pwrite(block.get(), 200, "0123456789", 10), 10);
            EXPECT_EQ(block.spy.calls(PlatformCall::pwrite), 1);
        } else {
            EXPECT_EQ(block_pread(block.get(), 200, got, 20), 20);
            EXPECT_EQ(std::string(got, 20), bytes.substr(200, 20));
            EXPECT_EQ(block.spy.calls(PlatformCall::pread), 1);
        }
        EXPECT_EQ(block.spy.total_calls(), 1);
        EXPECT_EQ(*block.get(), before);
        EXPECT_EQ(testing::descriptor_position(block->handle), position);
    }
}

TEST(Positional, PendingBytesAreWrittenFirst) {
    BlockOnFile block(64);
    ASSERT_EQ(block.open(pattern_bytes(100)), 0);
    ASSERT_EQ(block_seek(block.get(), 40, FB_SEEK_START), 0);
    ASSERT_EQ(block.write("pending"), 7);
    char got[10] = {};
    EXPECT_EQ(block_pread(block.get(), 38, got, 10), 10);
    EXPECT_EQ(std::string(got, 10),
              pattern_bytes(100).substr(38, 2) + "pending" + pattern_bytes(100).substr(47, 1));
    EXPECT_EQ(block->flags, 0) << "the buffer is empty";
    EXPECT_EQ(block_tell(block.get()), 47);
    EXPECT_EQ(block_pwrite(block.get(), 0, "XY", 2), 2);
    EXPECT_EQ(block.write("after"), 5);
    ASSERT_EQ(block_flush(block.get()), 0);
    std::string expected = pattern_bytes(100);
    expected.replace(0, 2, "XY").replace(40, 12, "pendingafter");
    EXPECT_EQ(block.contents(), expected);
}

// The sharp edge: a write at a position gives read data up, edits made through
// block_data with it; a write-back first keeps them, as the header advises.
TEST(Positional, AWriteGivesUpReadDataAndItsEditsUnlessWrittenBackFirst) {
    const std::string bytes = pattern_bytes(100);
    for (const bool write_back_first : {false, true}) {
        SCOPED_TRACE(write_back_first);
        BlockOnFile block(64);
        ASSERT_EQ(block.open(bytes), 0);
        ASSERT_EQ(block.read(10), bytes.substr(0, 10));
        block_data(block.get())[0] = '!';  // byte 10, edited in the buffer
        if (write_back_first) {
            ASSERT_EQ(block_writeback(block.get()), 64);
        }
        EXPECT_EQ(block_pwrite(block.get(), 90, "tail", 4), 4);
        EXPECT_EQ(block->flags & FB_FILLED, 0);
        std::string expected = bytes;
        expected.replace(90, 4, "tail");
        if (write_back_first) {
            expected[10] = '!';
            EXPECT_EQ(block_tell(block.get()), 64);
        } else {
            EXPECT_EQ(block_tell(block.get()), 10) << "the logical position kept";
        }
        EXPECT_EQ(block.contents(), expected);
    }
}

// No count, no file, no block, and positions that are refused: none of them
// is taken for the end of the file, and read data stays.
TEST(Positional, CountsFilesAndPositionsThatMoveNothing) {
    BlockOnFile block(64);
    ASSERT_EQ(block.open(pattern_bytes(100)), 0);
    ASSERT_EQ(block.read(10).size(), 10U);
    block.spy.reset_counts();
    const FileBlock before = *block.get();
    char got[32];
    for (const int16_t n : {0, -1, INT16_MIN}) {
        EXPECT_EQ(block_pread(block.get(), 0, got, n), 0);
        EXPECT_EQ(block_pwrite(block.get(), 0, got, n), 0);
    }
    struct Refused {
        int64_t position;
        int reason;
    };
    for (const Refused r :
         {Refused{-1, EINVAL}, Refused{INT64_MIN, EINVAL}, Refused{INT64_MAX - 16, EOVERFLOW}}) {
        SCOPED_TRACE(r.position);
        errno = 0;
        EXPECT_EQ(block_pread(block.get(), r.position, got, 32), 0);
        EXPECT_EQ(errno, r.reason);
        errno = 0;
        EXPECT_EQ(block_pwrite(block.get(), r.position, got, 32), 0);
        EXPECT_EQ(errno, r.reason);
    }
    EXPECT_EQ(block.spy.total_calls(), 2) << "the platform's refusals of the position beyond reach";
    EXPECT_EQ(*block.get(), before);

    const testing::OwnedBlock no_file(64);
    errno = 0;
    EXPECT_EQ(block_pread(no_file.get(), 0, got, 32), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(no_file->flags, FB_ERROR);
    EXPECT_EQ(block_pwrite(no_file.get(), 0, got, 32), 0);

    BufferedFile file(block.path().c_str(), FB_ACCESS_READWRITE, 64);
    file.write("1234", 4);
    for (const Refused r : {Refused{-5, EINVAL}, Refused{INT64_MAX - 16, EOVERFLOW}}) {
        SCOPED_TRACE(r.position);
        errno = 0;
        EXPECT_EQ(file.pread(r.position, got, 32), -1);
        EXPECT_EQ(errno, r.reason);
        errno = 0;
        EXPECT_EQ(file.pwrite(r.position, got, 32), -1);
        EXPECT_EQ(errno, r.reason);
        EXPECT_EQ(file.block()->flags & (FB_ERROR | FB_EOF), 0);
    }
    EXPECT_EQ(file.pread(0, nullptr, 0), 0);
    EXPECT_EQ(file.pwrite(0, nullptr, -7), 0);
    file.close();
    errno = 0;
    EXPECT_EQ(file.pread(0, got, 32), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file.pwrite(0, got, 32), -1);
}

// A stand-in for the platform's pread that refuses every position from its
// n-th call on, as the system refuses one beyond its reach.
int refused_from = 0;
int pread_calls = 0;
int32_t (*forward_pread)(int16_t, void*, int32_t, int64_t) = nullptr;

int32_t pread_refusing_later(int16_t handle, void* buffer, int32_t n, int64_t position) {
    if (++pread_calls >= refused_from) {
        errno = EOVERFLOW;
        return platform_position_refused;
    }
    return forward_pread(handle, buffer, n, position);
}

// The object's chunks of 24,576 bytes: one block call each, each at the
// position after the one before, until one comes back short; a refused
// position gives -1 only when no byte has moved yet.
TEST(Positional, TheObjectGoesInChunksAndStopsAtTheFirstShortOne) {
    const testing::TempDir dir;
    const std::string bytes = pattern_bytes(70000);
    testing::write_file("data", bytes);
    testing::PlatformSpy spy;
    BufferedFile file("data", FB_ACCESS_READWRITE, 0);
    struct Case {
        int64_t position;
        int32_t count;
        int32_t moved;
        int calls;
        int refused_from = 0;  ///< the platform call from which positions are refused
    };
    for (const Case c : {Case{100, 60000, 60000, 3}, Case{40000, 60000, 30000, 2},
                         Case{69999, 24577, 1, 1}, Case{70000, 10, 0, 1}, Case{-1, 30000, -1, 0},
                         Case{100, 60000, 24576, 2, 2}, Case{100, 60000, -1, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.position) + ", refused from call " +
                     std::to_string(c.refused_from));
        std::string got(static_cast<std::size_t>(c.count), '\0');
        spy.reset_counts();
        forward_pread = platform_file.pread;
        refused_from = c.refused_from;
        pread_calls = 0;
        if (c.refused_from > 0) {
            platform_file.pread = pread_refusing_later;
        }
        errno = 0;
        EXPECT_EQ(file.pread(c.position, got.data(), c.count), c.moved);
        platform_file.pread = forward_pread;
        EXPECT_EQ(spy.calls(PlatformCall::pread), c.calls - (c.refused_from > 0 ? 1 : 0));
        if (c.moved < 0) {
            EXPECT_NE(errno, 0);
            continue;
        }
        EXPECT_EQ(
            got.substr(0, static_cast<std::size_t>(c.moved)),
            bytes.substr(static_cast<std::size_t>(c.position), static_cast<std::size_t>(c.moved)));
    }
    const std::string patch = pattern_bytes(50000, 3);
    spy.reset_counts();
    EXPECT_EQ(file.pwrite(30000, patch.data(), 50000), 50000);
    EXPECT_EQ(spy.calls(PlatformCall::pwrite), 3);
    EXPECT_EQ(file.tell(), 0);
    EXPECT_EQ(file.close_checked(), 0);
    EXPECT_EQ(testing::read_file("data"), bytes.substr(0, 30000) + patch);
}

// The platform's calls themselves leave the file position where it was
// (Windows moves it in the transfer and must put it back).
TEST(Positional, ThePlatformCallsKeepTheFilePosition) {
    const testing::TempDir dir;
    testing::write_file("data", pattern_bytes(100));
    const int16_t handle = platform_file.open("data", FB_ACCESS_READWRITE);
    ASSERT_GE(handle, 0);
    int64_t position = 0;
    ASSERT_EQ(platform_file.seek(handle, 17, FB_SEEK_START, &position), 0);
    char got[30];
    EXPECT_EQ(platform_file.pread(handle, got, 30, 80), 20);
    EXPECT_EQ(std::string(got, 20), pattern_bytes(100).substr(80));
    EXPECT_EQ(platform_file.pread(handle, got, 30, 100), 0);
    EXPECT_EQ(platform_file.pread(handle, got, 30, 5000), 0);
    EXPECT_EQ(platform_file.pwrite(handle, "grow", 4, 110), 4);
    EXPECT_EQ(platform_file.pread(handle, got, 30, 100), 14);
    EXPECT_EQ(std::string(got, 14), std::string(10, '\0') + "grow");
    EXPECT_EQ(testing::descriptor_position(handle), 17);
    EXPECT_EQ(platform_file.pwrite(handle, "x", 1, -1), platform_position_refused);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform_file.close(handle), 0);
}

}  // namespace
}  // namespace torvane
