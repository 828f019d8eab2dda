#pragma once

// A library of a user's own on top of Torvane, built shared: the static
// Torvane links into it as well as the shared one does.

#include <cstdint>

/// Reads the file at `path` through a block; true with its length and the sum
/// of its bytes, false (errno set) when it cannot be opened or a read failed.
bool byte_sum(const char* path, int64_t* length, uint64_t* sum);
