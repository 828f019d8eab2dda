// The name holds the old version or the new, whole: when the replacing
// process is killed before or after any platform call, and for a reader that
// opens it again and again while a thousand replacements run.

#include <torvane/filelib/atomic_file.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <type_traits>

#include "src/filelib/platform_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each platform call passes two points, before it and after it; the process
// kills itself at the point `kill_at` counts down to.
PlatformFileCalls real_file;
PlatformReplaceCalls real_replace;
int kill_at = 0;
int points = 0;

void point() {
    ++points;
    if (--kill_at == 0) {
        ::raise(SIGKILL);
    }
}

template <typename Table>
Table& real_table();
template <>
PlatformFileCalls& real_table() {
    return real_file;
}
template <>
PlatformReplaceCalls& real_table() {
    return real_replace;
}

template <auto Member>
struct Killing;

template <typename Table, typename R, typename... A, R (*Table::*Member)(A...)>
struct Killing<Member> {
    static R call(A... args) {
        point();
        if constexpr (std::is_void_v<R>) {
            (real_table<Table>().*Member)(args...);
            point();
        } else {
            const R result = (real_table<Table>().*Member)(args...);
            point();
            return result;
        }
    }
};

template <typename Table, auto... Members>
void kill_around(Table& calls) {
    ((calls.*Members = Killing<Members>::call), ...);
}

void install_killing_calls() {
    real_file = platform_file;
    real_replace = platform_replace;
    using F = PlatformFileCalls;
    using R = PlatformReplaceCalls;
    kill_around<F, &F::open, &F::create, &F::read, &F::write, &F::seek, &F::pread, &F::pwrite,
                &F::close, &F::exists, &F::remove, &F::sync, &F::is_directory>(platform_file);
    kill_around<R, &R::create_new, &R::status, &R::set_mode, &R::set_owner, &R::rename,
                &R::sync_directory, &R::resolve>(platform_replace);
}

// A version is 40 KiB of one letter: a mix or a cut shows.
std::string version(char letter) {
    return std::string(40 * 1024, letter);
}

void write_version(const std::string& name, char letter) {
    AtomicFile atomic = AtomicFile::begin(name.c_str());
    const std::string bytes = version(letter);
    // Bufferfuls of 4,096 bytes, ten platform writes.
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        atomic.file().write(bytes.data() + at,
                            static_cast<int32_t>(std::min<size_t>(1000, bytes.size() - at)));
    }
    if (atomic.commit() != 0) {
        ::_exit(3);
    }
}

TEST(AtomicWholeVersions, AProcessKilledAtAnyPointLeavesTheOldOrTheNew) {
    const TempDir dir;
    const std::string name = dir.file("records");
    write_file(name, version('o'));
    // A run without a kill counts the points.
    const auto counted = testing::run_in_child([&] {
        install_killing_calls();
        kill_at = -1;
        write_version(name, 'n');
        ::_exit(points);  // below 256 for this replacement
    });
    ASSERT_GT(counted.status, 10);
    const int total = counted.status;
    int old_seen = 0;
    int new_seen = 0;
    for (int at = 1; at <= total; ++at) {
        SCOPED_TRACE(at);
        write_file(name, version('o'));
        const auto killed = testing::run_in_child([&] {
            install_killing_calls();
            kill_at = at;
            write_version(name, 'n');
            ::_exit(0);
        });
        EXPECT_EQ(killed.status, -SIGKILL);
        const std::string held = read_file(name);
        ASSERT_TRUE(held == version('o') || held == version('n')) << held.size() << " bytes";
        (held == version('o') ? old_seen : new_seen) += 1;
        // A killed writer's temporary file stays, under its own name only.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string left = entry.path().filename().string();
            if (left != "records") {
                EXPECT_EQ(left.rfind(".records.", 0), 0U) << left;
                std::filesystem::remove(entry.path());
            }
        }
    }
    // The rename is the point of change: kills before it leave the old.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
    std::cout << "killed at " << total << " points: old " << old_seen << ", new " << new_seen
              << "\n";
}

TEST(AtomicWholeVersions, AReaderSeesOnlyWholeVersionsAcrossAThousandReplacements) {
    const TempDir dir;
    const std::string name = dir.file("records");
    write_file(name, version('a'));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        char bytes[40 * 1024 + 1];
        while (!done.load()) {
            BufferedFile file = BufferedFile::open(name.c_str(), FB_ACCESS_READ, 0);
            const int32_t got = file.read_count(bytes, sizeof bytes);
            const bool whole =
                got == 40 * 1024 && std::string(bytes, 40 * 1024) == version(bytes[0]);
            broken += whole ? 0 : 1;
            ++reads;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        AtomicFile atomic = AtomicFile::begin(name.c_str());
        const std::string bytes = version(static_cast<char>('a' + i % 26));
        atomic.file().write(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(atomic.commit(), 0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(reads.load(), 100);
    std::cout << reads.load() << " whole reads across 1,000 replacements\n";
}

}  // namespace
}  // namespace torvane
