#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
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
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the spy goes before the directory. The tests use bare
// relative names and rely on `dir` to keep them apart from other files.
class BufferedFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::PlatformSpy spy;
};

TEST_F(BufferedFileTest, BufferSizeZeroMeansDefaultAndAboveTheRangeGivesNoBlock) {
    struct Case {
        uint16_t requested;
        int expected;  ///< buffer size of the block; 0 when none
    };
    // 32767 is the largest size taken, and 0 stands for 4096. Larger requests are refused, not
    // reduced.
    for (const Case c : {Case{0, 4096}, Case{1, 1}, Case{100, 100}, Case{32767, 32767},
                         Case{32768, 0}, Case{65535, 0}}) {
        SCOPED_TRACE(c.requested);
        const std::string name = "f" + std::to_string(c.requested);
        // The spy lives for the whole test, so the counts are cleared to make them belong to this
        // row.
        spy.reset_counts();
        BufferedFile file(name.c_str(), 2, c.requested);
        if (c.expected != 0) {
            ASSERT_NE(file.block(), nullptr);
            EXPECT_EQ(file.block()->size, c.expected);
            EXPECT_GE(file.block()->handle, 0);
            continue;
        }
        EXPECT_EQ(file.block(), nullptr);
        // Seven letters and the zero byte fill the array, so a read that stored anything would
        // show in the comparison below.
        char bytes[8] = "sentine";
        EXPECT_FALSE(file.read(bytes, 8));
        file.write(bytes, 8);
        EXPECT_STREQ(bytes, "sentine");
        EXPECT_EQ(spy.total_calls(), 0) << "no block, so no file either";
        EXPECT_FALSE(file_exists(name));
    }
}

// The factories take the size as it was computed: one the block cannot hold is
// refused whole (a uint16_t parameter turned 65,536 into the default and
// 70,000 into 4,464), with nothing made or opened.
TEST_F(BufferedFileTest, FactoriesRefuseABufferSizeTheyCannotHonour) {
    using Factory = BufferedFile (*)(const char*, uint16_t, int32_t);
    const Factory factories[] = {&BufferedFile::open, &BufferedFile::create};
    struct Case {
        int32_t requested;
        int expected;  ///< buffer size of the block; 0 when none
    };
    for (const Factory factory : factories) {
        for (const Case c : {Case{0, 4096}, Case{1, 1}, Case{32767, 32767}, Case{-1, 0},
                             Case{INT32_MIN, 0}, Case{32768, 0}, Case{65536, 0}, Case{70000, 0}}) {
            SCOPED_TRACE(c.requested);
            write_file("there", "bytes");  // create truncates it
            spy.reset_counts();
            errno = 0;
            BufferedFile file = factory("there", FB_ACCESS_READWRITE, c.requested);
            if (c.expected != 0) {
                ASSERT_TRUE(file.is_open());
                EXPECT_EQ(file.block()->size, c.expected);
                continue;
            }
            EXPECT_FALSE(file.is_open());
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(spy.total_calls(), 0);
            EXPECT_EQ(read_file("there"), "bytes");
        }
    }
}

// Wherever malloc puts the allocation, the buffer after the 12-byte header
// starts on a 64-byte boundary (DOS has no such boundary), and every byte of
// it is the block's: writing them all disturbs no neighbour, which the
// sanitizers and the heap's own checks would show at the release.
TEST_F(BufferedFileTest, EveryBufferStartsOnA64ByteBoundary) {
    for (const uint16_t size : {1, 12, 52, 4096, 32767}) {
        SCOPED_TRACE(size);
        std::vector<FileBlock*> blocks;
        for (int i = 0; i < 1000; ++i) {
            FileBlock* block = block_alloc(size);
            ASSERT_NE(block, nullptr);
            const auto buffer = reinterpret_cast<std::uintptr_t>(block) + sizeof(FileBlock);
            ASSERT_EQ(buffer % 64, 0U) << "block " << i;
            std::memset(block + 1, 0xA5, size);
            blocks.push_back(block);
        }
        for (FileBlock* block : blocks) {
            EXPECT_EQ(block->size, size);
            block_free(block);
        }
    }
}

TEST_F(BufferedFileTest, OperatorBoolAndIsOpenSayTheObjectOwnsABlock) {
    BufferedFile file = BufferedFile::create("made", FB_ACCESS_READWRITE, 0);
    EXPECT_TRUE(static_cast<bool>(file));
    EXPECT_TRUE(file.is_open());
    BufferedFile taken = std::move(file);
    EXPECT_FALSE(file);  // NOLINT(bugprone-use-after-move): a moved-from object owns nothing
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(taken);
    taken.close();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(taken.is_open());
    EXPECT_FALSE(BufferedFile::open("missing", FB_ACCESS_READ, 0));
    static_assert(!std::is_convertible_v<BufferedFile, bool>, "the test is explicit");
}

TEST_F(BufferedFileTest, MissingFileIsCreatedEmptyAndOpenedWithTheLowByte) {
    struct Case {
        uint16_t access;
        uint8_t mode;
    };
    // 0x0100 tells two decisions apart: the whole value is not zero, so the missing file is
    // created and not fatal, while the low byte 0 selects reading as the mode.
    for (const Case c : {Case{1, FB_MODE_WRITE}, Case{2, FB_MODE_READWRITE},
                         Case{3, FB_MODE_APPEND}, Case{0x0100, FB_MODE_READ}}) {
        SCOPED_TRACE(c.access);
        const std::string name = "new" + std::to_string(c.access);
        spy.reset_counts();
        BufferedFile file(name.c_str(), c.access, 0);
        ASSERT_NE(file.block(), nullptr);
        EXPECT_EQ(file.block()->mode, c.mode);
        EXPECT_EQ(spy.calls(PlatformCall::create), 1);
        EXPECT_EQ(spy.calls(PlatformCall::open), 1) << "created, closed, then opened";
        file.close();
        EXPECT_TRUE(file_exists(name));
        EXPECT_EQ(read_file(name), "");
    }
}

TEST_F(BufferedFileTest, ExistingFileIsOpenedAsItIs) {
    const std::string bytes = pattern_bytes(100);
    write_file("old", bytes);
    BufferedFile file("old", 2, 0);
    std::string got(100, '\0');
    EXPECT_TRUE(file.read(got.data(), 100));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(spy.calls(PlatformCall::create), 0);
}

// A file that another process creates between the existence test and the
// create is kept: the create does not truncate, and the file is opened unchanged.
bool appears_meanwhile(const char* path) {
    write_file(path, "made by someone else");
    // Answering false although the file now exists sends the constructor on to its create, as if
    // another process had been quicker.
    return false;
}

TEST_F(BufferedFileTest, FileMadeBetweenTestAndCreateIsNotTruncated) {
    const auto saved = platform_file.exists;
    // One entry of the table is replaced; the create still goes through the spy and is counted
    // below.
    platform_file.exists = appears_meanwhile;
    BufferedFile file("raced", 2, 0);
    platform_file.exists = saved;

    ASSERT_NE(file.block(), nullptr);
    EXPECT_EQ(spy.calls(PlatformCall::create), 1);
    EXPECT_EQ(read_file("raced"), "made by someone else");
    // The text is exactly 20 characters, so the array needs no zero byte and is turned into a
    // string by length.
    char got[20];
    EXPECT_TRUE(file.read(got, 20));
    EXPECT_EQ(std::string(got, 20), "made by someone else");
}

// Creating symbolic links takes a privilege on Windows.
#ifndef _WIN32
// The name is a link to a file that does not exist yet: the link's target is
// created, as any create through the name would, at the same platform calls.
TEST_F(BufferedFileTest, DanglingLinkGetsItsTargetCreated) {
    fs::create_symlink("target", "link");
    BufferedFile file("link", 2, 0);
    ASSERT_NE(file.block(), nullptr);
    // The existence test follows the link and finds nothing, so the constructor takes the path of
    // a missing file: create, close, then open.
    EXPECT_EQ(spy.calls(PlatformCall::exists), 1);
    EXPECT_EQ(spy.calls(PlatformCall::create), 1);
    EXPECT_EQ(spy.calls(PlatformCall::close), 1);
    EXPECT_EQ(spy.calls(PlatformCall::open), 1);
    file.write("abc", 3);
    // The three bytes are still in the buffer until the close, so the target is read after it.
    file.close();
    EXPECT_EQ(read_file("target"), "abc");
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_EQ(fs::read_symlink("link"), "target");
}
#endif

// Whatever the name leads to is emptied where it is: the same file (a hard
// link to it sees the new bytes), with its permissions, behind the same link;
// a missing one is made.
TEST_F(BufferedFileTest, CreateStartsTheFileAfreshInPlace) {
    struct Case {
        const char* name;
        const char* file;  ///< what the name leads to
        bool existing;
        const char* link_to;  ///< the name is a link to `file`; null: it is the file
    };
    const std::vector<Case> cases = {
        Case{"fresh", "fresh", false, nullptr},
        Case{"old", "old", true, nullptr},
#ifndef _WIN32  // symbolic links take a privilege on Windows
        Case{"link", "linked", true, "linked"},
        Case{"dangling", "made", false, "made"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The twin is a second hard link to the same file. Had the create put a new file in place
        // of the old one, the twin would still hold the 5,000 old bytes.
        const std::string twin = std::string(c.file) + ".twin";
        std::optional<fs::perms> before;
        if (c.existing) {
            write_file(c.file, pattern_bytes(5000));
            fs::permissions(c.file,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            fs::create_hard_link(c.file, twin);
            // Read back, not assumed, because a platform may keep just a part of the permissions
            // asked for. A set value also tells the checks below that a twin exists.
            before = fs::status(c.file).permissions();
        }
        if (c.link_to != nullptr) {
            fs::create_symlink(c.link_to, c.name);
        }
        spy.reset_counts();
        BufferedFile file = BufferedFile::create(c.name, FB_ACCESS_WRITE, 0);
        ASSERT_NE(file.block(), nullptr);
        EXPECT_EQ(file.block()->size, 4096);
        EXPECT_EQ(file.block()->mode, FB_MODE_WRITE);
        EXPECT_EQ(spy.calls(PlatformCall::create), 1);
        // Unlike the constructor, which creates, closes and opens again, create goes on with the
        // handle it got.
        EXPECT_EQ(spy.total_calls(), 1) << "no existence test, no second open";
        // Checked before any write, which shows that the old content goes at the create and not at
        // the first flush.
        EXPECT_EQ(read_file(c.file), "") << "empty at once";

        file.write("new", 3);
        file.close();
        EXPECT_EQ(read_file(c.file), "new");
        if (before) {
            EXPECT_EQ(read_file(twin), "new") << "the same file, not a new one";
            EXPECT_EQ(fs::status(c.file).permissions(), *before);
        }
        if (c.link_to != nullptr) {
            EXPECT_EQ(fs::read_symlink(c.name), c.link_to) << "the link is kept";
        }
    }
}

TEST_F(BufferedFileTest, CreateThatFailsOwnsNoBlock) {
    ASSERT_TRUE(fs::create_directory("folder"));
    BufferedFile file = BufferedFile::create("folder", FB_ACCESS_READWRITE, 0);
    EXPECT_EQ(file.block(), nullptr);
    EXPECT_EQ(spy.calls(PlatformCall::create), 1);
    EXPECT_TRUE(fs::is_directory("folder"));

    spy.reset_counts();
    // The size is refused before the platform is asked for anything, so a bad size cannot empty an
    // existing file.
    BufferedFile too_large = BufferedFile::create("big", FB_ACCESS_READWRITE, 32768);
    EXPECT_EQ(too_large.block(), nullptr);
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_FALSE(file_exists("big"));
}

// A directory as the file: the one test of it for the file object (the block
// calls on a directory are in real_faults_test).
TEST_F(BufferedFileTest, ObjectWithoutABlockTouchesNoMemory) {
    // A directory cannot be opened for reading and writing.
    ASSERT_TRUE(fs::create_directory("folder"));
    const int before = testing::open_descriptors();
    // The existence test finds the folder, so no create is tried and the open is what fails.
    BufferedFile file("folder", 2, 0);
    ASSERT_EQ(file.block(), nullptr);
    EXPECT_EQ(spy.calls(PlatformCall::open), 1);
    EXPECT_EQ(spy.calls(PlatformCall::create), 0);

    spy.reset_counts();
    // Null buffers: any copy would crash. Volatile, so the compiler cannot see it.
    char* volatile nowhere = nullptr;
    // The counts reach both sides of the chunk size of 24,576: two below it, one equal to it, and
    // 60,000, which needs three chunks.
    for (const int32_t count : {1, 32, 24576, 60000}) {
        EXPECT_FALSE(file.read(nowhere, count)) << count;
        file.write(nowhere, count);
    }
    // Closing an object without a block does nothing, so it may be repeated.
    file.close();
    file.close();
    EXPECT_EQ(spy.total_calls(), 0);
    EXPECT_EQ(testing::open_descriptors(), before);
}

TEST_F(BufferedFileTest, CloseTwiceClosesOnce) {
    BufferedFile file("twice", 2, 0);
    ASSERT_NE(file.block(), nullptr);
    spy.reset_counts();
    file.close();
    // The first close gives up the block, which is how the second one knows there is nothing left
    // to do. With no bytes pending, the close is the one platform call.
    EXPECT_EQ(file.block(), nullptr);
    file.close();
    EXPECT_EQ(spy.calls(PlatformCall::close), 1);
    EXPECT_EQ(spy.total_calls(), 1);
}

TEST_F(BufferedFileTest, CountsOfZeroOrLessTouchNothing) {
    write_file("small", "abc");
    BufferedFile file("small", 2, 0);
    spy.reset_counts();
    char byte = 'S';
    for (const int32_t count : {0, -1, INT32_MIN}) {
        // A count of zero or less is true here, although false otherwise means that no byte came:
        // nothing was asked for, so nothing is missing.
        EXPECT_TRUE(file.read(&byte, count)) << count;
        file.write(&byte, count);
    }
    EXPECT_EQ(byte, 'S');
    file.close();
    EXPECT_EQ(spy.total_calls(), 1) << "the close alone";
    EXPECT_EQ(read_file("small"), "abc");
}

TEST_F(BufferedFileTest, LongReadsGoInChunksPlacedAChunkApart) {
    struct Case {
        std::size_t file_size;
        int32_t count;
        bool result;
        int fills;  ///< platform reads through a buffer of one chunk
    };
    // With a buffer of one chunk, a chunk that finds no byte still costs a fill:
    // the counts show that 60,000 bytes ask for a third chunk and 49,152 do not,
    // and that 98,304 ask for no fourth after the empty third; one byte past a
    // chunk is a second chunk, false when it finds no byte.
    for (const Case c :
         {Case{30000, 60000, false, 4}, Case{30000, 49152, true, 3}, Case{60000, 60000, true, 4},
          Case{30000, 98304, false, 4}, Case{24576, 24577, false, 3}}) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.file_size));
        const std::string bytes = pattern_bytes(c.file_size);
        write_file("long", bytes);
        BufferedFile file("long", 2, 24576);
        spy.reset_counts();

        std::string got = pattern_bytes(static_cast<std::size_t>(c.count), 9);
        const std::string untouched = got.substr(c.file_size);
        EXPECT_EQ(file.read(got.data(), c.count), c.result);
        EXPECT_EQ(got.substr(0, c.file_size), bytes);
        EXPECT_EQ(got.substr(c.file_size), untouched);
        EXPECT_EQ(spy.calls(PlatformCall::read), c.fills);
    }
}

TEST_F(BufferedFileTest, ShortLastRecordIsTrueAndTheNextFalse) {
    const std::string bytes = pattern_bytes(100);
    write_file("records", bytes);
    BufferedFile file("records", 2, 0);
    char record[32];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(file.read(record, 32));
    }
    // 100 bytes are three records of 32 and 4 bytes more. True means that something arrived, so it
    // does not tell a short record from a whole one; read_count gives the number.
    EXPECT_TRUE(file.read(record, 32)) << "4 bytes remain";
    EXPECT_EQ(std::string(record, 4), bytes.substr(96));
    EXPECT_FALSE(file.read(record, 32));
}

TEST_F(BufferedFileTest, LongWriteReachesTheFileWhole) {
    const std::string bytes = pattern_bytes(60000);
    BufferedFile file("out", 2, 0);
    file.write(bytes.data(), 60000);
    file.close();
    EXPECT_EQ(read_file("out"), bytes);
    // Parentheses matter: this makes 14 elements of 4096, where braces would make the two elements
    // 14 and 4096. The 14 full buffers carry 57,344 bytes and leave 2,656 for the last write.
    std::vector<int32_t> expected(14, 4096);
    expected.push_back(60000 - 14 * 4096);
    EXPECT_EQ(spy.write_sizes, expected);
}

TEST_F(BufferedFileTest, DeleteIfExistsRemovesOnlyWhatIsThere) {
    // The existence test comes first, so a missing file costs no remove call.
    delete_if_exists("nothing");
    EXPECT_EQ(spy.calls(PlatformCall::exists), 1);
    EXPECT_EQ(spy.calls(PlatformCall::remove), 0);

    write_file("something", "x");
    delete_if_exists("something");
    EXPECT_EQ(spy.calls(PlatformCall::remove), 1);
    EXPECT_FALSE(file_exists("something"));
}

// Names are UTF-8; the folder lists the name as it was given, and the same
// name finds the file again.
TEST_F(BufferedFileTest, Utf8NameRoundTrip) {
    // Up to C++17 a u8 literal is an array of plain char and can start a std::string. In C++20 it
    // becomes char8_t, and this line and the u8string() call below would no longer compile.
    const std::string name = u8"\u00DCbersicht-\u65E5\u672C.dat";  // Übersicht-日本.dat
    const std::string bytes = pattern_bytes(5000);
    BufferedFile out(name.c_str(), 2, 0);
    ASSERT_NE(out.block(), nullptr);
    out.write(bytes.data(), 5000);
    out.close();

    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(".")) {
        listed.push_back(entry.path().filename().u8string());
    }
    // Comparing the whole list also demands that the folder holds nothing else, such as a second
    // file under a wrongly converted name.
    EXPECT_EQ(listed, std::vector<std::string>{name});
    // Access 0 does not create: if the name did not lead back to the file, the constructor would
    // end the program.
    BufferedFile in(name.c_str(), 0, 0);
    std::string got(5000, '\0');
    EXPECT_TRUE(in.read(got.data(), 5000));
    EXPECT_EQ(got, bytes);
    in.close();
    delete_if_exists(name.c_str());
    EXPECT_FALSE(file_exists(name));
}

TEST_F(BufferedFileTest, DestructorWritesPendingBytesAndCloses) {
    const std::string bytes = pattern_bytes(100);
    {
        BufferedFile file("kept", 2, 0);
        file.write(bytes.data(), 100);
        // The 100 bytes fit in the default buffer, so nothing has been written yet; the write and
        // the close checked below are the destructor's.
        spy.reset_counts();
    }
    EXPECT_EQ(spy.write_sizes, std::vector<int32_t>{100});
    EXPECT_EQ(spy.calls(PlatformCall::close), 1);
    EXPECT_EQ(read_file("kept"), bytes);
}

TEST_F(BufferedFileTest, MoveHandsTheBlockOver) {
    // The optional lets the test destroy the moved-from object at a chosen moment, with reset(),
    // and count what its destructor does.
    std::optional<BufferedFile> first;
    first.emplace("moved", 2, 0);
    first->write("0123456789", 10);
    FileBlock* const block = first->block();

    BufferedFile second(std::move(*first));
    EXPECT_EQ(second.block(), block);
    EXPECT_EQ(first->block(), nullptr);
    spy.reset_counts();
    first.reset();
    EXPECT_EQ(spy.total_calls(), 0) << "the moved-from object closes nothing";

    BufferedFile third("other", 2, 0);
    third.write("abc", 3);
    spy.reset_counts();
    // The target first closes its own file, which writes the pending "abc", and then takes over
    // the block. Dropping its old block without a close would lose those bytes and the handle.
    third = std::move(second);
    EXPECT_EQ(third.block(), block);
    EXPECT_EQ(second.block(), nullptr);
    EXPECT_EQ(read_file("other"), "abc") << "the file it owned before is closed";
    // The ten bytes travel with the block: they are still in its buffer, so the file stays empty
    // until the new owner closes it.
    EXPECT_EQ(read_file("moved"), "");

    third.close();
    EXPECT_EQ(read_file("moved"), "0123456789");
}

// ---------------------------------------------------------------------------
// Positioning through the object, and a close that reports a lost write

TEST_F(BufferedFileTest, SeekTellAndFlushAreTheBlocksCallsOnTheOwnedBlock) {
    BufferedFile file("positioned", 2, 0);
    ASSERT_NE(file.block(), nullptr);
    file.write("0123456789", 10);
    EXPECT_EQ(file.tell(), 10);
    EXPECT_EQ(read_file("positioned"), "") << "tell leaves the bytes pending";
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(read_file("positioned"), "0123456789");

    char record[4] = {};
    ASSERT_EQ(file.seek(2, FB_SEEK_START), 0);
    ASSERT_TRUE(file.read(record, 4));
    EXPECT_EQ(std::string(record, 4), "2345");
    ASSERT_EQ(file.seek(-3, FB_SEEK_CURRENT), 0);
    EXPECT_EQ(file.tell(), 3);
    ASSERT_EQ(file.seek(-1, FB_SEEK_END), 0);
    EXPECT_EQ(file.tell(), 9);
    EXPECT_EQ(file.seek(-20, FB_SEEK_START), -1) << "before the start";
    EXPECT_EQ(file.tell(), 9) << "a failed seek stays put";
    EXPECT_TRUE(file.error()) << "the failed seek left FB_ERROR";
    EXPECT_EQ(file.close_checked(), 0) << "it lost no byte";
}

TEST_F(BufferedFileTest, WithoutABlockTheMembersGiveEbadf) {
    BufferedFile file("closed", 2, 0);
    file.close();
    // Lambdas without captures convert to plain function pointers, and the common int64_t result
    // lets calls with different return types share one table.
    const std::vector<std::pair<const char*, int64_t (*)(BufferedFile&)>> calls = {
        {"seek", [](BufferedFile& f) -> int64_t { return f.seek(0, FB_SEEK_START); }},
        {"tell", [](BufferedFile& f) -> int64_t { return f.tell(); }},
        {"flush", [](BufferedFile& f) -> int64_t { return f.flush(); }},
        {"close_checked", [](BufferedFile& f) -> int64_t { return f.close_checked(); }},
    };
    spy.reset_counts();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(call(file), -1);
        EXPECT_EQ(errno, EBADF);
    }
    EXPECT_EQ(spy.total_calls(), 0);
}

// What close_checked says after each way a file object's bytes can end.
TEST_F(BufferedFileTest, CloseCheckedReportsEveryLoss) {
    const std::string bytes = pattern_bytes(5000);
    struct Case {
        const char* name;
        std::function<void(BufferedFile&, testing::PlatformSpy&)> use;
        int16_t result;
        int reason;              ///< errno after a -1
        std::size_t file_bytes;  ///< how many of `bytes` the file holds afterwards
    };
    const std::vector<Case> cases = {
        {"clean writes", [&](BufferedFile& f, auto&) { f.write(bytes.data(), 5000); }, 0, 0, 5000},
        {"read to the end only",
         [&](BufferedFile& f, auto&) {
             f.write(bytes.data(), 5000);
             f.seek(0, FB_SEEK_START);
             std::string all(6000, '\0');
             f.read(all.data(), 6000);
         },
         0, 0, 5000},
        {"writes after a read that met the end",
         [&](BufferedFile& f, auto&) {
             f.write(bytes.data(), 4000);
             f.seek(0, FB_SEEK_START);
             std::string all(6000, '\0');
             f.read(all.data(), 6000);
             f.write(bytes.data() + 4000, 1000);
         },
         0, 0, 5000},
        {"a read that met the end, then flush()",
         [&](BufferedFile& f, auto&) {
             f.write(bytes.data(), 5000);
             f.seek(0, FB_SEEK_START);
             std::string all(6000, '\0');
             f.read(all.data(), 6000);
             f.flush();
         },
         0, 0, 5000},
        // The record outlives the calls that clear the flags.
        {"a read after a short drain keeps it",
         [&](BufferedFile& f, testing::PlatformSpy& s) {
             s.inject(PlatformCall::write, 1, testing::FaultKind::short_write, 1000);
             f.write(bytes.data(), 5000);
             char byte = 0;
             f.read(&byte, 1);
         },
         -1, ENOSPC, 1000},
        {"a write that failed before the close",
         [&](BufferedFile& f, testing::PlatformSpy& s) {
             s.inject(PlatformCall::write, 1);
             f.write(bytes.data(), 5000);
         },
         -1, EIO, 0},
        {"the close's flush failed",
         [&](BufferedFile& f, testing::PlatformSpy& s) {
             f.write(bytes.data(), 100);
             s.inject(PlatformCall::write, 1);
         },
         -1, EIO, 0},
        {"a short drain",
         [&](BufferedFile& f, testing::PlatformSpy& s) {
             s.inject(PlatformCall::write, 1, testing::FaultKind::short_write, 1000);
             f.write(bytes.data(), 5000);
         },
         -1, ENOSPC, 1000},
        {"the platform close failed",
         [&](BufferedFile& f, testing::PlatformSpy& s) {
             f.write(bytes.data(), 5000);
             s.inject(PlatformCall::close, 1);
         },
         -1, EIO, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("reported");
        BufferedFile file("reported", 2, 0);
        ASSERT_NE(file.block(), nullptr);
        c.use(file, spy);
        errno = 0;
        EXPECT_EQ(file.close_checked(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(errno, c.reason);
        }
        EXPECT_EQ(file.block(), nullptr);
        EXPECT_EQ(read_file("reported"), bytes.substr(0, c.file_bytes));
    }
}

// A null name names no file, as the empty name: nothing crashes, nothing is made.
TEST_F(BufferedFileTest, NullNameIsTheEmptyName) {
    // Access 0 is left out because a missing file is fatal there; the last test covers it with a
    // null name.
    for (const uint16_t access : {1, 2, 3}) {
        errno = 0;
        BufferedFile file(nullptr, access, 0);
        EXPECT_EQ(file.block(), nullptr) << access;
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(BufferedFile::create(nullptr, access, 0).block(), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
    delete_if_exists(nullptr);
    EXPECT_EQ(spy.calls(PlatformCall::remove), 0);

    FileBlock* block = block_alloc(64);
    ASSERT_NE(block, nullptr);
    for (const auto call : {block_open, block_create}) {
        errno = 0;
        EXPECT_EQ(call(block, nullptr, 2), -1);
        EXPECT_EQ(errno, ENOENT);
        // A handle of -1 means that the block has no open file; a failed call must leave it so.
        EXPECT_EQ(block->handle, -1);
    }
    block_free(block);
}

std::string long_name(std::size_t n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    for (std::size_t i = 0; i < n; ++i) {
        // sizeof counts the literal's zero byte, so 1 is taken off and the 36 characters repeat. A
        // varied text shows where a message was cut.
        name += kChars[i % (sizeof kChars - 1)];
    }
    return name;
}

// The one test of the fatal path: a missing name, the null name, a name that
// cannot be reached, and the message cut to 120 characters.
TEST_F(BufferedFileTest, MissingFileWithAccessZeroIsFatal) {
    struct Case {
        std::string name;
        std::string text;   ///< the quoted text, cut to 120 characters
        bool null = false;  ///< a null name in place of `name`
    };
    // "plain" is a file, so nothing can exist below it, and "plain/inner" must end the same way as
    // a name that is merely absent.
    write_file("plain", "a file, no folder");
    // " missing" has 8 characters, so a name of 112 just fits whole, 115 leaves room for " miss",
    // and from 120 on the name fills the message alone.
    const std::vector<Case> cases = {
        {"absent", "absent missing"},
        {"", " missing", true},
        {"plain/inner", "plain/inner missing"},
        {long_name(112), long_name(112) + " missing"},
        {long_name(115), long_name(115) + " miss"},
        {long_name(120), long_name(120)},
        {long_name(130), long_name(120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.null ? std::string("null name")
                            : std::to_string(c.name.size()) + " characters");
        // The constructor ends its process, so it runs in a child, whose exit status and output
        // are then compared here.
        const testing::ChildResult child = testing::run_in_child(
            [&] { BufferedFile file(c.null ? nullptr : c.name.c_str(), 0, 0); });
        EXPECT_EQ(child.status, 255);
        // The closing quote follows even a cut text, so the limit of 120 applies to what stands
        // between the quotes and not to the whole line.
        EXPECT_EQ(child.output,
                  testing::console_text("\n\nFatal Error Encountered:  \"" + c.text + "\""));
        EXPECT_FALSE(file_exists(c.name));
    }
}

}  // namespace
}  // namespace torvane
