#pragma once

#include <functional>
#include <string>
#include <vector>

namespace torvane::testing {

/// The system calls that `step` makes, in order, as text: "read(4096)",
/// "write(5)", "lseek(-90, SEEK_CUR)", "open", "close". It sees the file calls
/// that a program linking `torvane_syscall_log` makes, since that program links
/// with them wrapped; anywhere else it throws rather than report none.
std::vector<std::string> syscalls_of(const std::function<void()>& step);

}  // namespace torvane::testing
