#pragma once

// POSIX only: Windows has no RLIMIT_DATA, the limit that exhausts the heap here.

#include <cstddef>

namespace torvane::testing {

/// In a forked child: limits the data memory (the heap and every private
/// writable mapping, which holds under AddressSanitizer too) to a little above
/// what is in use and takes every block the heap can still give, down to the
/// smallest; the blocks are kept. Standard output gets a static buffer first,
/// and the sanitizers' leak check runs before, not at exit. The child exits
/// with status 3 when the limit cannot be set.
void exhaust_heap();

/// True when the heap still gives a block of n bytes (which is then kept).
bool heap_gives(std::size_t n);

}  // namespace torvane::testing
