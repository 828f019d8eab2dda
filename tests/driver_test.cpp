// The benchmark program as a user runs it: console bytes, exit status and the
// files it leaves behind.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::ChildResult;
using testing::TempDir;

constexpr const char* input_name = "ZEL.LIB";
constexpr const char* scratch_name = "TORVA.TST";

// The console output byte for byte, checked by tests/support/check_console.sh,
// the one check of it that every stage uses. A test under Windows cannot start
// that shell script: there each run's bytes go to a file in
// TORVANE_CONSOLE_DIR, and the ctest Driver.ConsoleOutputOfEveryRun checks
// every file with the script afterwards, from the host.
void expect_console_output(const std::string& output) {
#ifdef _WIN32
    const char* dir = std::getenv("TORVANE_CONSOLE_DIR");
    if (dir == nullptr) {
        GTEST_SKIP() << "no TORVANE_CONSOLE_DIR: the console runs are checked from a cross "
                        "build's host, where the script runs";
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    static int runs = 0;
    const std::string file = std::string(dir) + "/" + test->test_suite_name() + "." + test->name() +
                             "." + std::to_string(++runs);
    testing::write_file(file, output);
    EXPECT_EQ(testing::read_file(file), output) << file;
#else
    const TempDir dir(false);
    const std::string file = dir.file("console");
    testing::write_file(file, output);
    testing::ProgramSetup setup;
    setup.errors = dir.file("why");
    setup.host_program = true;
    const ChildResult check = testing::run_program(
        "/usr/bin/env", {"bash", TORVANE_CHECK_CONSOLE, file}, dir.path(), setup);
    EXPECT_EQ(check.status, 0) << testing::read_file(setup.errors);
#endif
}

// Reports the first differing offset instead of printing 160,000 bytes.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; first difference at offset " << at;
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("TORVANE_DRIVER");
        ASSERT_TRUE(path != nullptr && *path != '\0') << "TORVANE_DRIVER names the program";
        // Under Wine a Linux path names a file only from the drive that maps /.
        driver_ = std::filesystem::absolute(path).u8string();
    }

    ChildResult run(const std::vector<std::string>& args = {}) {
        return testing::run_program(driver_, args, dir_.path());
    }

    std::string file(const char* name) const { return dir_.file(name); }

    std::string driver_;
    TempDir dir_{false};
};

TEST_F(Driver, CopyRunLeavesInputAsItWasAndNoScratchFile) {
    const std::string input = testing::pattern_bytes(200000, 7);
    testing::write_file(file(input_name), input);

    const ChildResult result = run();

    EXPECT_EQ(result.status, 0);
    expect_console_output(result.output);
    EXPECT_TRUE(same_bytes(testing::read_file(file(input_name)), input));
    EXPECT_EQ(entries_of(dir_.path()), std::vector<std::string>{input_name});
}

TEST_F(Driver, ScratchFileThatExistedBeforeIsGoneAfterwards) {
    testing::write_file(file(input_name), testing::pattern_bytes(1000, 3));
    testing::write_file(file(scratch_name), testing::pattern_bytes(300000, 4));

    const ChildResult result = run();

    EXPECT_EQ(result.status, 0);
    expect_console_output(result.output);
    EXPECT_FALSE(testing::file_exists(file(scratch_name)));
}

TEST_F(Driver, MissingInputIsCreatedEmptyAndTheRunGoesOn) {
    const ChildResult result = run();

    EXPECT_EQ(result.status, 0);
    expect_console_output(result.output);
    ASSERT_TRUE(testing::file_exists(file(input_name)));
    EXPECT_EQ(testing::read_file(file(input_name)), "");
    EXPECT_FALSE(testing::file_exists(file(scratch_name)));
}

TEST_F(Driver, ArgumentsAreIgnored) {
    const std::string input = testing::pattern_bytes(40, 5);
    testing::write_file(file(input_name), input);

    const ChildResult result = run({"-h", "--version", "other.lib", "TORVA.TST"});

    EXPECT_EQ(result.status, 0);
    expect_console_output(result.output);
    EXPECT_EQ(testing::read_file(file(input_name)), input);
    EXPECT_EQ(entries_of(dir_.path()), std::vector<std::string>{input_name});
}

// Compiled out on Windows: strace traces Linux system calls.
#ifndef _WIN32

// Runs the driver under strace, which observes its system calls from outside
// and can make one chosen call do nothing.
class TracedDriver : public Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        if (HasFatalFailure()) {
            return;
        }
#ifdef TORVANE_EMULATED
        GTEST_SKIP() << "strace would trace the emulator's system calls, not the driver's";
#endif
        strace_ = find_on_path("strace");
        if (strace_.empty()) {
            GTEST_SKIP() << "strace is not installed";
        }
        // Tracing may be forbidden (no ptrace in the container).
        const ChildResult probe =
            run_traced({"-e", "trace=exit_group", "-o", "/dev/null", strace_, "-V"});
        if (probe.status != 0) {
            GTEST_SKIP() << "strace cannot trace here";
        }
    }

    static std::string find_on_path(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path != nullptr ? path : "");
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        return {};
    }

    ChildResult run_traced(const std::vector<std::string>& args) {
        const std::string dir = dir_.path();
        return testing::run_in_child([&] {
            if (::chdir(dir.c_str()) != 0) {
                std::_Exit(126);
            }
            // The leak checker attaches with ptrace at exit, which fails under strace.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            // Only the traced calls stop the program, which keeps the run short.
            std::vector<char*> argv{const_cast<char*>(strace_.c_str()),
                                    const_cast<char*>("--seccomp-bpf"), const_cast<char*>("-f")};
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(strace_.c_str(), argv.data());
            std::_Exit(127);
        });
    }

    std::string strace_;
};

TEST_F(TracedDriver, ConsoleOutputToAPipeArrivesInOneWrite) {
    testing::write_file(file(input_name), testing::pattern_bytes(1000, 2));
    TempDir trace_dir(false);
    const std::string trace = trace_dir.file("trace");

    const ChildResult result = run_traced({"-e", "trace=write", "-o", trace, driver_});

    EXPECT_EQ(result.status, 0);
    expect_console_output(result.output);
    const std::regex console_write(R"((^|\s)write\(1,)");
    std::stringstream lines(testing::read_file(trace));
    std::string line;
    int writes = 0;
    while (std::getline(lines, line)) {
        writes += std::regex_search(line, console_write) ? 1 : 0;
    }
    EXPECT_EQ(writes, 1) << testing::read_file(trace);
}

constexpr std::size_t scratch_bytes = 160000;

std::string repeat(const std::string& piece, int times) {
    std::string bytes;
    for (int i = 0; i < times; ++i) {
        bytes += piece;
    }
    return bytes;
}

struct RecordCase {
    const char* name;
    std::optional<std::string> input;  // nullopt: no input file before the run
    bool scratch_before;
    std::string expected;
};

// The last pass's scratch file is kept by turning the final delete into a no-op;
// every pass writes the same records, so it shows what each pass wrote. Without
// a scratch file before the run, passes 2 to 80 and the final delete unlink it
// (80 calls); one that existed before adds the first pass's delete (81).
TEST_F(TracedDriver, ScratchFileHoldsTheRecordsOfAPass) {
    const std::string large = testing::pattern_bytes(200000, 11);
    const std::string forty = testing::pattern_bytes(40, 12);
    const std::string ten = testing::pattern_bytes(10, 13);
    const std::vector<RecordCase> cases = {
        {"input of 200,000 bytes", large, false, large.substr(0, scratch_bytes)},
        {"input of exactly 160,000 bytes", large.substr(0, scratch_bytes), false,
         large.substr(0, scratch_bytes)},
        {"input of 40 bytes", forty, false,
         forty.substr(0, 32) + repeat(forty.substr(32, 8) + forty.substr(8, 24), 4999)},
        {"input of 10 bytes", ten, false, repeat(ten + std::string(22, '\0'), 5000)},
        {"empty input", std::string(), false, std::string(scratch_bytes, '\0')},
        {"missing input", std::nullopt, false, std::string(scratch_bytes, '\0')},
        {"scratch file existed before", large, true, large.substr(0, scratch_bytes)},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file(input_name));
        std::filesystem::remove(file(scratch_name));
        if (c.input) {
            testing::write_file(file(input_name), *c.input);
        }
        if (c.scratch_before) {
            testing::write_file(file(scratch_name), testing::pattern_bytes(300000, 14));
        }
        const std::string inject =
            "inject=unlink:retval=0:when=" + std::string(c.scratch_before ? "81" : "80");

        const ChildResult result =
            run_traced({"-o", "/dev/null", "-e", "trace=unlink", "-e", inject, driver_});

        EXPECT_EQ(result.status, 0);
        expect_console_output(result.output);
        if (!testing::file_exists(file(scratch_name))) {
            ADD_FAILURE() << "the scratch file of the last pass was not kept";
            continue;
        }
        EXPECT_TRUE(same_bytes(testing::read_file(file(scratch_name)), c.expected));
        EXPECT_TRUE(same_bytes(testing::read_file(file(input_name)), c.input.value_or("")));
    }
}

#endif

}  // namespace
}  // namespace torvane
