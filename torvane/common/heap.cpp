/*
 * Passes memory requests on to malloc and free.
 */
#include <torvane/common/heap.h>

#include <cstdlib>

namespace torvane {

void* heap_allocate(std::size_t n) {
    // malloc(0) may return a non-null pointer.
    if (n == 0) {
        return nullptr;
    }
    return std::malloc(n);
}

void heap_release(void* p) {
    // free ignores null.
    std::free(p);
}

}  // namespace torvane
