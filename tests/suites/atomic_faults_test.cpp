// AtomicFile's commit failing at each step for real: a full tmpfs and a file
// size limit (the write), an ext4 image whose write-back fails (the sync), an
// immutable target (the rename), and through the platform table the folder's
// sync, which no machine here fails. After each the name holds the old bytes
// exactly (the new after the folder's sync) and no temporary file is left. A
// loss the program cleared still fails the commit; one that a block call made
// and reported does not.

#include <torvane/filelib/atomic_file.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "src/filelib/platform_file.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::names_in;
using testing::pattern_bytes;
using testing::read_file;
using testing::ScratchMount;
using testing::TempDir;
using testing::write_file;

const std::string old_bytes = "the old records, whole\n";

// What a failed commit left: its result, errno and step.
struct Outcome {
    int16_t result;
    int reason;
    AtomicStep step;
};

Outcome replace(const std::string& name, int32_t bytes) {
    const std::string data = pattern_bytes(static_cast<size_t>(bytes));
    AtomicFile atomic = AtomicFile::begin(name.c_str());
    if (atomic.file().block() == nullptr) {
        return {-2, errno, AtomicStep::none};
    }
    atomic.file().write(data.data(), bytes);
    const int16_t result = atomic.commit();
    return {result, errno, atomic.failed_step()};
}

void expect_old_and_alone(const std::string& folder, const std::string& name) {
    EXPECT_EQ(read_file(folder + "/" + name), old_bytes);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
}

TEST(AtomicFaults, AFullMediumFailsTheWrite) {
    const ScratchMount mount = ScratchMount::tmpfs("64k");
    if (!mount.skipped().empty()) {
        GTEST_SKIP() << mount.skipped();
    }
    write_file(mount.path() + "/records", old_bytes);
    const Outcome outcome = replace(mount.path() + "/records", 256 * 1024);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.reason, ENOSPC);
    EXPECT_EQ(outcome.step, AtomicStep::write);
    expect_old_and_alone(mount.path(), "records");
}

// The program saw the loss and cleared it, and its later writes reached the
// file: the new version still lacks the lost bytes, so it never replaces the
// old one.
TEST(AtomicFaults, AClearedLossStillFailsTheWrite) {
    const ScratchMount mount = ScratchMount::tmpfs("64k");
    if (!mount.skipped().empty()) {
        GTEST_SKIP() << mount.skipped();
    }
    const std::string name = mount.path() + "/records";
    write_file(name, old_bytes);
    const std::string body = pattern_bytes(256 * 1024);
    AtomicFile atomic = AtomicFile::begin(name.c_str());
    ASSERT_NE(atomic.file().block(), nullptr);
    atomic.file().write(body.data(), static_cast<int32_t>(body.size()));
    errno = 0;
    EXPECT_EQ(atomic.file().flush(), -1);
    EXPECT_EQ(errno, ENOSPC);
    atomic.file().clear_error();
    // A header over bytes that reached the medium takes no new room.
    EXPECT_EQ(atomic.file().seek(0, FB_SEEK_START), 0);
    atomic.file().write("a header, whole\n", 16);
    EXPECT_EQ(atomic.file().flush(), 0);
    EXPECT_FALSE(atomic.file().error());
    errno = 0;
    EXPECT_EQ(atomic.commit(), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(atomic.failed_step(), AtomicStep::write);
    expect_old_and_alone(mount.path(), "records");
}

// On a 64 KiB tmpfs: a page of the new version reached the medium, then a
// filler took the rest, and `abc` was left pending in the block after the page.
class AtomicAfterABlockCall : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mount_.skipped().empty()) {
            GTEST_SKIP() << mount_.skipped();
        }
        write_file(name_, old_bytes);
        atomic_ = AtomicFile::begin(name_.c_str());
        ASSERT_NE(atomic_.file().block(), nullptr);
        atomic_.file().write(page_.data(), static_cast<int32_t>(page_.size()));
        ASSERT_EQ(atomic_.file().flush(), 0);
        write_file(mount_.path() + "/filler", std::string(64 * 1024, 'f'));
        ASSERT_EQ(block_write(atomic_.file().block(), "abc", 3), 3);
        errno = 0;
    }

    // What the name holds, and that the filler is the only other file.
    void expect_name_holds(const std::string& bytes) const {
        EXPECT_EQ(read_file(name_), bytes);
        EXPECT_EQ(names_in(mount_.path()), (std::vector<std::string>{"filler", "records"}));
    }

    const ScratchMount mount_ = ScratchMount::tmpfs("64k");
    const std::string name_ = mount_.path() + "/records";
    const std::string page_ = pattern_bytes(4096);
    AtomicFile atomic_ = AtomicFile::begin(nullptr);  // none until SetUp()
};

// The block call reports its own loss and the object records none (the
// declaration of file()): the commit puts the file in place as it is.
TEST_F(AtomicAfterABlockCall, ItsLossDoesNotStopTheCommitTheNameHoldsTheFileWithoutTheLostBytes) {
    EXPECT_EQ(block_rewind(atomic_.file().block()), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(atomic_.commit(), 0);
    EXPECT_EQ(atomic_.failed_step(), AtomicStep::none);
    expect_name_holds(page_);
}

// Bytes a block call left pending are the object's to write: lost in the
// commit's own flush, they fail it.
TEST_F(AtomicAfterABlockCall, BytesItLeftPendingAreLostInTheCommitTheNameKeepsTheOldBytes) {
    EXPECT_EQ(atomic_.commit(), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(atomic_.failed_step(), AtomicStep::write);
    expect_name_holds(old_bytes);
}

TEST(AtomicFaults, AFileSizeLimitFailsTheWrite) {
    const TempDir dir;
    write_file(dir.file("records"), old_bytes);
    const auto result = testing::run_in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10000, 10000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const Outcome outcome = replace(dir.file("records"), 64 * 1024);
        const bool as_expected =
            outcome.result == -1 && outcome.step == AtomicStep::write && outcome.reason == EFBIG;
        ::_exit(as_expected ? 0 : 1);
    });
    EXPECT_EQ(result.status, 0);
    expect_old_and_alone(dir.path(), "records");
}

// The image takes the bytes into the page cache; its backing file cannot
// hold them, so the write-back, and with it the sync, fails.
TEST(AtomicFaults, AFailedWriteBackFailsTheSync) {
    const ScratchMount mount = ScratchMount::ext4_over_tmpfs(64, "8m");
    if (!mount.skipped().empty()) {
        GTEST_SKIP() << mount.skipped();
    }
    write_file(mount.path() + "/records", old_bytes);
    ::sync();  // the old file safely in the image before the fault
    const Outcome outcome = replace(mount.path() + "/records", 32 * 1024 * 1024);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_TRUE(outcome.reason == EIO || outcome.reason == ENOSPC) << outcome.reason;
    EXPECT_EQ(outcome.step, AtomicStep::sync);
    std::vector<std::string> names = names_in(mount.path());
    names.erase(std::remove(names.begin(), names.end(), "lost+found"), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"records"});
    EXPECT_EQ(read_file(mount.path() + "/records"), old_bytes);
}

// Not even root may replace an immutable file: chattr +i needs a file system
// that keeps the attribute (the work disk's ext4; tmpfs does not).
TEST(AtomicFaults, AnImmutableTargetFailsTheRename) {
    const TempDir dir;
    const std::string name = dir.file("records");
    write_file(name, old_bytes);
    if (std::system(("chattr +i " + name + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "chattr +i cannot be set here (root on a file system that keeps it)";
    }
    const Outcome outcome = replace(name, 8192);
    std::system(("chattr -i " + name).c_str());
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.reason, EPERM);
    EXPECT_EQ(outcome.step, AtomicStep::rename);
    expect_old_and_alone(dir.path(), "records");
}

// The platform call fails as a file system that cannot write the folder's
// entry would: the new bytes are under the name, possibly not on the medium.
TEST(AtomicFaults, AFailedFolderSyncIsReportedAfterTheRename) {
    const TempDir dir;
    write_file(dir.file("records"), old_bytes);
    const PlatformReplaceCalls saved = platform_replace;
    platform_replace.sync_directory = [](const char*) -> int16_t {
        errno = EIO;
        return -1;
    };
    const std::string data = pattern_bytes(5000);
    AtomicFile atomic = AtomicFile::begin(dir.file("records").c_str());
    atomic.file().write(data.data(), static_cast<int32_t>(data.size()));
    const int16_t result = atomic.commit();
    const int reason = errno;
    platform_replace = saved;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(reason, EIO);
    EXPECT_EQ(atomic.failed_step(), AtomicStep::directory_sync);
    EXPECT_EQ(read_file(dir.file("records")), data);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"records"});
}

// The steps no machine here fails on a healthy file: the old file's status,
// its owner or mode given to the new one count as the write, its close as the
// sync.
TEST(AtomicFaults, FailedStatusModeOwnerAndCloseFailBeforeTheRename) {
    struct Case {
        const char* what;
        void (*arm)(PlatformFileCalls& file, PlatformReplaceCalls& replace);
        AtomicStep step;
    };
    static const Case cases[] = {
        {"status",
         [](PlatformFileCalls&, PlatformReplaceCalls& c) {
             c.status = [](const char*, PlatformFileStatus*) -> int16_t {
                 errno = EIO;
                 return -1;
             };
         },
         AtomicStep::write},
        {"mode",
         [](PlatformFileCalls&, PlatformReplaceCalls& c) {
             c.set_mode = [](int16_t, uint32_t) -> int16_t {
                 errno = EIO;
                 return -1;
             };
         },
         AtomicStep::write},
        {"owner",
         [](PlatformFileCalls&, PlatformReplaceCalls& c) {
             c.set_owner = [](int16_t, uint32_t, uint32_t) -> int16_t {
                 errno = EIO;
                 return -1;
             };
         },
         AtomicStep::write},
        {"close",
         [](PlatformFileCalls& c, PlatformReplaceCalls&) {
             c.close = [](int16_t handle) -> int16_t {
                 platform_file_posix.close(handle);
                 errno = EIO;
                 return -1;
             };
         },
         AtomicStep::sync},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        write_file(dir.file("records"), old_bytes);
        AtomicFile atomic = AtomicFile::begin(dir.file("records").c_str());
        atomic.file().write("new", 3);
        const PlatformFileCalls saved_file = platform_file;
        const PlatformReplaceCalls saved_replace = platform_replace;
        c.arm(platform_file, platform_replace);
        const int16_t result = atomic.commit();
        const int reason = errno;
        platform_file = saved_file;
        platform_replace = saved_replace;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(reason, EIO);
        EXPECT_EQ(atomic.failed_step(), c.step);
        expect_old_and_alone(dir.path(), "records");
    }
}

}  // namespace
}  // namespace torvane
