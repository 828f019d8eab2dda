// What the file object reports of a lost write, produced for real: a short
// drain on a small tmpfs, a full medium, a file-size limit, a pipe without a
// reader, a write the handle refuses, a disk that fills and then frees space,
// a write-back that fails under ext4. The loss record keeps the first loss's
// errno through every call until clear_error() or the close.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"
#ifdef __linux__
#include "tests/support/scratch_mount.h"
#endif

namespace torvane {
namespace {

using testing::pattern_bytes;
using testing::read_file;
using testing::write_file;

#ifdef __linux__

constexpr int32_t kPage = 4096;
const std::string kPageBytes = pattern_bytes(kPage);

// Bufferfuls through write(), which returns nothing.
void write_pages(BufferedFile& file, int pages) {
    for (int i = 0; i < pages; ++i) {
        file.write(kPageBytes.data(), kPage);
    }
}

// A soft file-size limit with SIGXFSZ ignored, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit lower{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lower);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

class LostWrites : public ::testing::Test {
protected:
    testing::TempDir dir_;
};

// Realistic programs, each run to its close: what flush() (twice: the record
// stays), sync(), error() and close_checked() give, and what the file holds.
TEST_F(LostWrites, EveryProgramSeesTheFirstLossUntilTheClose) {
    // A disk that fills after 16 bufferfuls.
    const testing::ScratchMount disk = testing::ScratchMount::tmpfs("64k");
    const std::string& small = disk.path();
    const std::string ten = pattern_bytes(10);
    write_file("ten", ten);
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const std::string lossy = small + "/lossy";
    const std::string filler = small + "/filler";
    struct Program {
        const char* name;
        bool small_disk;                    ///< needs the 64 KiB tmpfs
        std::function<BufferedFile()> run;  ///< the program up to its checks
        int lost;            ///< the errno flush(), sync() and close_checked() give; 0 none lost
        bool error;          ///< error() after the first flush()
        std::string file;    ///< whose length is checked, empty for none
        int64_t file_bytes;  ///< its length after the close
        int sync_refused;    ///< sync()'s errno when the file cannot take it
    };
    const auto lost_pages = [&] {
        BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
        write_pages(file, 24);  // 16 reach the disk, 7 are lost, the last one is pending
        return file;
    };
    const auto fill_disk = [&] { write_file(filler, std::string(16 * kPage, 'f')); };
    const auto read_ten = [] {
        BufferedFile file = BufferedFile::open("ten", FB_ACCESS_READ, 0);
        char all[20];
        EXPECT_EQ(file.read_count(all, 20), 10);
        return file;
    };
    const std::vector<Program> programs = {
        {"a body written, then the header patched", true,
         [&] {
             BufferedFile file = lost_pages();
             file.seek(0, FB_SEEK_START);
             file.write(kPageBytes.data(), 16);
             return file;
         },
         ENOSPC, true, lossy, 16 * kPage, 0},
        {"written, then the first record read back", true,
         [&] {
             BufferedFile file = lost_pages();
             file.seek(0, FB_SEEK_START);
             char record[16];
             file.read_count(record, 16);
             return file;
         },
         ENOSPC, true, lossy, 16 * kPage, 0},
        {"written, then read_at", true,
         [&] {
             BufferedFile file = lost_pages();
             char byte = 0;
             file.read_at(0, &byte, 1);
             EXPECT_EQ(file.read_at(0, &byte, 1), 1);
             return file;
         },
         ENOSPC, true, lossy, 16 * kPage, 0},
        {"written, then get", true,
         [&] {
             BufferedFile file = lost_pages();
             file.get();
             EXPECT_EQ(file.seek(0, FB_SEEK_START), 0);
             EXPECT_EQ(file.get(), static_cast<unsigned char>(kPageBytes[0]));
             return file;
         },
         ENOSPC, true, lossy, 16 * kPage, 0},
        {"written, then block_rewind", true,
         [&] {
             BufferedFile file = lost_pages();
             block_rewind(file.block());
             return file;
         },
         ENOSPC, true, lossy, 16 * kPage, 0},
        {"the disk filled, then got space back", true,
         [&] {
             write_file(filler, std::string(15 * kPage, 'f'));  // one page left
             BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
             const std::string record = pattern_bytes(32);
             for (int i = 0; i < 1250; ++i) {  // 40,000 bytes
                 if (i == 300) {
                     std::filesystem::remove(filler);
                 }
                 file.write(record.data(), 32);
             }
             EXPECT_EQ(file.seek(0, FB_SEEK_START), 0);
             return file;
         },
         ENOSPC, true, "", 0, 0},
        {"a file-size limit (EFBIG, SIGXFSZ ignored)", false,
         [] {
             BufferedFile file = BufferedFile::create("limited", FB_ACCESS_READWRITE, 0);
             const FileSizeLimit limit(1000);
             // The first page goes out short, the second is dropped, the third pending.
             write_pages(file, 3);
             return file;
         },
         EFBIG, true, "limited", 1000 + kPage, 0},
        {"a pipe whose reader is gone (EPIPE, SIGPIPE ignored)", false,
         [] {
             const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
             BufferedFile file = BufferedFile::open("fifo", FB_ACCESS_WRITE, 0);
             ::close(reader);
             auto* const old_handler = std::signal(SIGPIPE, SIG_IGN);
             write_pages(file, 2);
             std::signal(SIGPIPE, old_handler);
             return file;
         },
         EPIPE, true, "", 0, 0},
        {"/dev/full", false,
         [] {
             BufferedFile file = BufferedFile::open("/dev/full", FB_ACCESS_WRITE, 0);
             file.write("0123456789", 10);
             return file;
         },
         ENOSPC, true, "", 0, 0},
        {"a write the handle refuses", false,
         [] {
             BufferedFile file = BufferedFile::open("ten", FB_ACCESS_READ, 0);
             file.write("0123456789", 10);
             return file;
         },
         EBADF, true, "ten", 10, 0},
        {"clear_error(), then a write that succeeds", true,
         [&] {
             fill_disk();
             BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
             file.write("lost", 4);
             EXPECT_EQ(file.flush(), -1);
             std::filesystem::remove(filler);
             file.clear_error();
             EXPECT_FALSE(file.error());
             file.write("kept", 4);
             return file;
         },
         0, false, lossy, 4, 0},
        // The old file's loss goes with its close(), which reports nothing.
        {"a move-assignment over a file that lost bytes", true,
         [&] {
             BufferedFile file = lost_pages();
             file = BufferedFile::open("ten", FB_ACCESS_READ, 0);
             return file;
         },
         0, false, "ten", 10, 0},
        // A loss inside a block call is that call's to report.
        {"a block call's loss: block_write on a full disk, then block_rewind", true,
         [&] {
             fill_disk();
             BufferedFile file = BufferedFile::create(lossy.c_str(), FB_ACCESS_READWRITE, 0);
             EXPECT_EQ(block_write(file.block(), "abc", 3), 3);
             errno = 0;
             EXPECT_EQ(block_rewind(file.block()), -1);
             EXPECT_EQ(errno, ENOSPC);
             return file;
         },
         0, false, lossy, 0, 0},
        // Losing nothing.
        {"read-only, read to the end, then flush()", false, read_ten, 0, false, "ten", 10, 0},
        {"read-only, read to the end, then block_flush", false,
         [&] {
             BufferedFile file = read_ten();
             EXPECT_EQ(block_flush(file.block()), 0);
             return file;
         },
         0, false, "ten", 10, 0},
        {"read-only, read to the end, then block_sync", false,
         [&] {
             BufferedFile file = read_ten();
             EXPECT_EQ(block_sync(file.block()), 0);
             return file;
         },
         0, false, "ten", 10, 0},
        {"read to the end, flush(), then a write", false,
         [&] {
             BufferedFile file = BufferedFile::create("eleven", FB_ACCESS_READWRITE, 0);
             file.write(ten.data(), 10);
             EXPECT_EQ(file.seek(0, FB_SEEK_START), 0);
             char all[20];
             EXPECT_EQ(file.read_count(all, 20), 10);
             EXPECT_EQ(file.flush(), 0);
             file.write("!", 1);
             return file;
         },
         0, false, "eleven", 11, 0},
        {"a failed read on a write-only file", false,
         [] {
             BufferedFile file = BufferedFile::open("ten", FB_ACCESS_WRITE, 0);
             char byte = 0;
             EXPECT_EQ(file.read_count(&byte, 1), 0);
             return file;
         },
         0, true, "ten", 10, 0},
        {"a refused whence", false,
         [] {
             BufferedFile file = BufferedFile::open("ten", FB_ACCESS_READWRITE, 0);
             EXPECT_EQ(file.seek(0, 3), -1);
             return file;
         },
         0, true, "ten", 10, 0},
        {"a sync() the file cannot take: a FIFO", false,
         [] {
             BufferedFile file = BufferedFile::open("fifo", FB_ACCESS_READWRITE, 0);
             file.write("0123456789", 10);
             return file;
         },
         0, false, "", 0, EINVAL},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        if (program.small_disk && !disk.skipped().empty()) {
            std::printf("skipped: %s (%s)\n", program.name, disk.skipped().c_str());
            continue;
        }
        std::filesystem::remove(lossy);
        std::filesystem::remove(filler);
        BufferedFile file = program.run();
        ASSERT_NE(file.block(), nullptr);
        const int16_t expected = program.lost != 0 ? -1 : 0;
        for (int i = 0; i < 2; ++i) {
            errno = 0;
            EXPECT_EQ(file.flush(), expected);
            EXPECT_EQ(errno, program.lost);
            EXPECT_EQ(file.error(), program.error);
        }
        errno = 0;
        if (program.lost == 0 && program.sync_refused != 0) {
            EXPECT_EQ(file.sync(), -1);
            EXPECT_EQ(errno, program.sync_refused);
        } else {
            EXPECT_EQ(file.sync(), expected);
            EXPECT_EQ(errno, program.lost);
        }
        errno = 0;
        EXPECT_EQ(file.close_checked(), expected);
        EXPECT_EQ(errno, program.lost);
        if (!program.file.empty()) {
            EXPECT_EQ(static_cast<int64_t>(read_file(program.file).size()), program.file_bytes);
        }
    }
    EXPECT_EQ(read_file("eleven"), ten + "!");
    EXPECT_EQ(read_file("ten"), ten);
}

// The mark of a loss since the open outlives clear_error(); the record does not.
TEST_F(LostWrites, ClearErrorClearsTheRecordAndBothFlags) {
    BufferedFile file = BufferedFile::open("/dev/full", FB_ACCESS_WRITE, 0);
    ASSERT_NE(file.block(), nullptr);
    write_pages(file, 2);  // the first lost, the second dropped
    file.write("0123456789", 10);
    EXPECT_NE(file.block()->flags & FB_EOF, 0);
    file.clear_error();
    EXPECT_EQ(file.block()->flags & (FB_ERROR | FB_EOF), 0);
    EXPECT_FALSE(file.error());
    EXPECT_EQ(file.flush(), -1) << "the pending page, lost anew";
    EXPECT_EQ(errno, ENOSPC);

    BufferedFile none = BufferedFile::open("missing", FB_ACCESS_READ, 0);
    errno = EDOM;
    none.clear_error();
    EXPECT_EQ(errno, EDOM) << "without a block nothing changes";
    EXPECT_FALSE(none.error());
}

// A write-back that fails for real: ext4 on a loop device whose backing file
// lies on an 8 MiB tmpfs. The system's first fsync fails, a later one may
// succeed with the bytes gone; sync() stays failed with the first errno.
TEST_F(LostWrites, AFailedSyncIsFinal) {
    const testing::ScratchMount ext4 = testing::ScratchMount::ext4_over_tmpfs(64, "8m");
    if (!ext4.skipped().empty()) {
        GTEST_SKIP() << ext4.skipped();
    }
    const std::string name = ext4.path() + "/big";
    BufferedFile file = BufferedFile::create(name.c_str(), FB_ACCESS_READWRITE, 0);
    ASSERT_NE(file.block(), nullptr);
    write_pages(file, 32 * 256);  // 32 MiB
    EXPECT_EQ(file.flush(), 0) << "the page cache took every byte";
    errno = 0;
    EXPECT_EQ(file.sync(), -1);
    const int first = errno;
    EXPECT_TRUE(first == ENOSPC || first == EIO) << std::strerror(first);
    for (int i = 0; i < 2; ++i) {
        errno = 0;
        EXPECT_EQ(file.sync(), -1);
        EXPECT_EQ(errno, first);
    }
    EXPECT_TRUE(file.error());
    errno = 0;
    EXPECT_EQ(file.close_checked(), -1);
    EXPECT_EQ(errno, first);
}

// close_checked()'s errno when the platform close fails too: the record's
// before the close's, also when the close's own flush made the loss.
TEST_F(LostWrites, CloseCheckedGivesTheLossBeforeAFailedClose) {
    struct Case {
        const char* what;
        bool flushed;  ///< the loss recorded by flush() before the close
        void (*break_close)(BufferedFile& file, testing::PlatformSpy& spy);
    };
    static const Case cases[] = {
        {"flush() lost the bytes, then the handle was closed behind the file's back", true,
         [](BufferedFile& file, testing::PlatformSpy&) {
             ASSERT_EQ(testing::close_descriptor(file.block()->handle), 0);
         }},
        // No system here fails a close on a live handle: the table does.
        {"the close's own flush loses the bytes, then the close fails", false,
         [](BufferedFile&, testing::PlatformSpy& spy) {
             spy.inject(testing::PlatformCall::close, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BufferedFile file = BufferedFile::open("/dev/full", FB_ACCESS_WRITE, 0);
        ASSERT_NE(file.block(), nullptr);
        file.write("0123456789", 10);
        if (c.flushed) {
            EXPECT_EQ(file.flush(), -1);
        }
        testing::PlatformSpy spy;
        c.break_close(file, spy);
        errno = 0;
        EXPECT_EQ(file.close_checked(), -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(spy.calls(testing::PlatformCall::close), 1);
        EXPECT_EQ(file.block(), nullptr);
    }
}

#endif  // __linux__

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
