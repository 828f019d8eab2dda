// What the file object reports of a lost write, produced for real: a short
// drain on a small tmpfs, a full medium, a write the handle refuses, a disk
// that fills and then frees space. flush(), checked before the next call, says
// every loss; close_checked() says what the flags still show after that call.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include "tests/support/scratch_mount.h"
#endif

namespace torvane {
namespace {

using testing::pattern_bytes;
using testing::read_file;
using testing::write_file;

#ifndef _WIN32

constexpr int32_t kPage = 4096;

// A 64 KiB tmpfs in a fresh folder: a disk that fills after 16 bufferfuls.
class LostWrites : public ::testing::Test {
protected:
    void SetUp() override {
        mount_ = std::make_unique<testing::ScratchMount>(testing::ScratchMount::tmpfs("64k"));
        if (!mount_->skipped().empty()) {
            GTEST_SKIP() << mount_->skipped();
        }
        small_ = mount_->path();
    }
    void TearDown() override { mount_.reset(); }

    testing::TempDir dir_;
    std::unique_ptr<testing::ScratchMount> mount_;
    std::string small_;
};

// 24 bufferfuls onto the 16 the disk takes: 8 lost, the last one pending.
void write_pages(BufferedFile& file, int pages) {
    const std::string page = pattern_bytes(kPage);
    for (int i = 0; i < pages; ++i) {
        file.write(page.data(), kPage);
    }
}

TEST_F(LostWrites, FlushReportsEveryLossBeforeTheNextCall) {
    const std::string ten = pattern_bytes(10);
    write_file("ten", ten);
    const std::string lossy = small_ + "/lossy";
    struct Row {
        const char* name;
        std::function<BufferedFile()> lose;       ///< the file, after what it went through
        int16_t flush;                            ///< flush(), twice: the trace stays
        int flush_reason;                         ///< the first one's errno after -1
        std::function<void(BufferedFile&)> then;  ///< the program's next call, if any
        int16_t closed;                           ///< close_checked() after it
        int close_reason;
    };
    const auto lost_pages = [&] {
        BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
        write_pages(file, 24);
        return file;
    };
    const std::vector<Row> rows = {
        {"bufferfuls lost, then a seek", lost_pages, -1, ENOSPC,
         [](BufferedFile& f) { EXPECT_EQ(f.seek(0, FB_SEEK_END), 0); }, 0, 0},
        {"bufferfuls lost, then block_rewind", lost_pages, -1, ENOSPC,
         [](BufferedFile& f) { EXPECT_EQ(block_rewind(f.block()), 0); }, 0, 0},
        {"bufferfuls lost, then read_at(0)", lost_pages, -1, ENOSPC,
         [](BufferedFile& f) {
             char byte = 0;
             EXPECT_EQ(f.read_at(0, &byte, 1), 1);
         },
         0, 0},
        {"bufferfuls lost, then the close", lost_pages, -1, ENOSPC, nullptr, -1, ENOSPC},
        {"a seek that failed on the loss, ignored, then a read",
         [&] {
             BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
             write_pages(file, 17);  // 16 reach the disk, the last one is pending
             EXPECT_EQ(file.seek(0, FB_SEEK_START), -1);
             return file;
         },
         -1, ENOSPC,
         [](BufferedFile& f) {  // at the end of what reached the disk
             char byte = 0;
             EXPECT_EQ(f.read_count(&byte, 1), 0);
             EXPECT_TRUE(f.eof());
         },
         0, 0},
        {"the disk filled, then got space back",
         [&] {
             const std::string filler = small_ + "/filler";
             write_file(filler, std::string(15 * kPage, 'f'));  // one page left
             BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
             const std::string record = pattern_bytes(32);
             for (int i = 0; i < 1250; ++i) {  // 40,000 bytes
                 if (i == 300) {
                     std::filesystem::remove(filler);
                 }
                 file.write(record.data(), 32);
             }
             return file;
         },
         -1, ENOSPC, [](BufferedFile& f) { EXPECT_EQ(f.seek(0, FB_SEEK_START), 0); }, 0, 0},
        // The old file's loss goes with its close(), which reports nothing.
        {"a move-assignment over a file that lost bytes", lost_pages, -1, ENOSPC,
         [](BufferedFile& f) { f = BufferedFile::open("ten", FB_ACCESS_READ, 0); }, 0, 0},
        {"the medium full",
         [] {
             BufferedFile file = BufferedFile::open("/dev/full", FB_ACCESS_WRITE, 0);
             file.write("0123456789", 10);
             return file;
         },
         -1, ENOSPC, nullptr, -1, ENOSPC},
        {"a write the handle refuses",
         [] {
             BufferedFile file = BufferedFile::open("ten", FB_ACCESS_READ, 0);
             file.write("0123456789", 10);
             return file;
         },
         -1, EBADF, nullptr, -1, EIO},
        {"a refused whence, with nothing lost",
         [] {
             BufferedFile file = BufferedFile::open("ten", FB_ACCESS_READWRITE, 0);
             EXPECT_EQ(file.seek(0, 3), -1);
             return file;
         },
         -1, EIO, [](BufferedFile& f) { EXPECT_EQ(block_rewind(f.block()), 0); }, 0, 0},
        // Losing nothing: read data stays through flush(), so the end of the
        // file is no sign of a short write.
        {"read to the end, flush(), then a write",
         [&] {
             BufferedFile file = BufferedFile::create("eleven", FB_ACCESS_READWRITE, 0);
             file.write(ten.data(), 10);
             EXPECT_EQ(file.seek(0, FB_SEEK_START), 0);
             char all[20];
             EXPECT_EQ(file.read_count(all, 20), 10);
             return file;
         },
         0, 0, [](BufferedFile& f) { f.write("!", 1); }, 0, 0},
        {"a read-only file read to its end",
         [] {
             BufferedFile file = BufferedFile::open("ten", FB_ACCESS_READ, 0);
             char all[20];
             EXPECT_EQ(file.read_count(all, 20), 10);
             return file;
         },
         0, 0, nullptr, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(lossy);
        BufferedFile file = row.lose();
        ASSERT_NE(file.block(), nullptr);
        errno = 0;
        EXPECT_EQ(file.flush(), row.flush);
        if (row.flush != 0) {
            EXPECT_EQ(errno, row.flush_reason);
        }
        EXPECT_EQ(file.flush(), row.flush) << "the flags keep the trace";
        EXPECT_EQ(file.error(), row.flush != 0);
        if (row.then) {
            row.then(file);
        }
        errno = 0;
        EXPECT_EQ(file.close_checked(), row.closed);
        if (row.closed != 0) {
            EXPECT_EQ(errno, row.close_reason);
        }
    }
    EXPECT_EQ(read_file("eleven"), ten + "!");
    EXPECT_EQ(read_file("ten"), ten);
}

// The bytes that flush() reports lost are missing from the file.
TEST_F(LostWrites, TheFileHoldsWhatReachedTheDisk) {
    const std::string lossy = small_ + "/lossy";
    BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
    write_pages(file, 24);
    EXPECT_EQ(file.flush(), -1);
    EXPECT_TRUE(file.error());
    EXPECT_FALSE(file.eof());
    ASSERT_EQ(file.seek(0, FB_SEEK_END), 0);
    const int64_t length = file.tell();
    EXPECT_LT(length, 24 * kPage);
    EXPECT_EQ(static_cast<int64_t>(read_file(lossy).size()), length);
    EXPECT_EQ(file.close_checked(), 0) << "the seek cleared the trace; flush() had said it";
}

#endif  // _WIN32

// A handle closed behind the file's back: the close fails once, and nothing
// closes the number again (it may be another file's by then).
TEST(CloseChecked, AFailedPlatformCloseIsTheOnlyClose) {
    testing::TempDir dir;
    BufferedFile file = BufferedFile::create("f", FB_ACCESS_READWRITE, 0);
    ASSERT_NE(file.block(), nullptr);
    ASSERT_EQ(testing::close_descriptor(file.block()->handle), 0);
    testing::PlatformSpy spy;
    errno = 0;
    EXPECT_EQ(file.close_checked(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(spy.calls(testing::PlatformCall::close), 1);
    EXPECT_EQ(file.block(), nullptr);
}

}  // namespace
}  // namespace torvane
