#pragma once

#include <functional>
#include <string>
#include <vector>

namespace torvane::testing {

/// What a child process left behind: its exit status (or -signal) and stdout.
struct ChildResult {
    int status;
    std::string output;
};

/// Runs `body` in a child process whose standard output goes to a pipe; the
/// child exits with 0 when `body` returns.
///
/// POSIX forks. Windows runs this test program again on the current test
/// alone, and there the same call of run_in_child (the first, the second...)
/// runs `body`; earlier calls return {-1, ""} without running theirs, so the
/// checks between the calls must not stop the test.
ChildResult run_in_child(const std::function<void()>& body);

#ifndef _WIN32
/// run_in_child for a case that permissions must stop: a child of root first
/// drops to the unprivileged user nobody (65534), any other caller keeps its
/// own rights. A child that cannot drop prints "skip: <reason>" and returns.
ChildResult run_unprivileged(const std::function<void()>& body);
#endif

/// What a program's process gets besides its folder: by default standard
/// output goes to the captured pipe and standard error is the caller's.
struct ProgramSetup {
    std::string output;                 ///< a file for standard output instead
    std::string errors;                 ///< a file for standard error
    std::function<void()> before_exec;  ///< e.g. a resource limit (POSIX only)
    bool host_program = false;          ///< a tool of the machine, never through the emulator
};

/// Runs a program with arguments in `dir`, standard output captured.
ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& dir, const ProgramSetup& setup = {});

/// Console text as a program writes it to standard output in text mode: each
/// line break becomes the platform's line end (CR LF on Windows).
std::string console_text(const std::string& text);

}  // namespace torvane::testing
