#pragma once

/// @file
/// The one way the library ends a program.

namespace torvane {

/// Writes the fatal banner around `text` to standard output, flushes it and
/// ends the program with exit status 255. Never returns.
[[noreturn]] void fatal_error(const char* text);

}  // namespace torvane
