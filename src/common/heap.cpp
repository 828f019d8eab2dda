#include "src/common/heap.h"

#include <cstdlib>

namespace torvane {

void* heap_allocate(std::size_t n) {
    // Every caller asks for more, but malloc(0) may give a pointer, and the
    // contract gives none on every platform.
    if (n == 0) {
        return nullptr;
    }
    return std::malloc(n);
}

void heap_release(void* p) {
    std::free(p);
}

}  // namespace torvane
