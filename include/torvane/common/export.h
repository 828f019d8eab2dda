#pragma once

/// @file
/// TORVANE_API marks each declaration that a program calls in the library.
/// The library is compiled with its symbols hidden; only the marked ones are
/// seen outside it, so the shared library exports the interface and nothing
/// internal.

/// Default visibility on ELF and Mach-O targets. On Windows, where the library
/// is built static only (no DLL), it expands to nothing.
#if defined(__GNUC__) && !defined(_WIN32) && !defined(__CYGWIN__)
#define TORVANE_API __attribute__((visibility("default")))
#else
#define TORVANE_API
#endif
