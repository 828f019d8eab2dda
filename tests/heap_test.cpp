#include "src/common/heap.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// malloc(0) may give a pointer; the library's heap gives none on every platform.
TEST(Heap, ARequestForNothingGivesNoneAndNullIsReleased) {
    EXPECT_EQ(heap_allocate(0), nullptr);
    void* one = heap_allocate(1);
    EXPECT_NE(one, nullptr);
    heap_release(one);
    heap_release(nullptr);
}

}  // namespace
}  // namespace torvane
