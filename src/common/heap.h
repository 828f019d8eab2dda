#pragma once

#include <cstddef>

namespace torvane {

/// The library's heap: a request for 0 bytes gives none, as on every platform
/// the library was written for, so callers see one meaning for a null result.
void* heap_allocate(std::size_t n);

/// Releases a buffer from heap_allocate; a null pointer is ignored.
void heap_release(void* p);

}  // namespace torvane
