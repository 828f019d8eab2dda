#pragma once

/// @file
/// The one way the library ends a program.

#include <torvane/common/export.h>

namespace torvane {

/// Writes the fatal banner around `text` to standard output, flushes it and
/// ends the program with exit status 255. Never returns.
[[noreturn]] TORVANE_API void fatal_error(const char* text);

}  // namespace torvane
