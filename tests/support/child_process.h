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

/// Runs `body` in a forked child whose standard output goes to a pipe; the
/// child exits with 0 when `body` returns.
ChildResult run_in_child(const std::function<void()>& body);

/// What a program's process gets besides its folder: by default standard
/// output goes to the captured pipe and standard error is the caller's.
struct ProgramSetup {
    std::string output;                 ///< a file for standard output instead
    std::string errors;                 ///< a file for standard error
    std::function<void()> before_exec;  ///< e.g. a resource limit
};

/// Runs a program with arguments in `dir`, standard output captured.
ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& dir, const ProgramSetup& setup = {});

}  // namespace torvane::testing
