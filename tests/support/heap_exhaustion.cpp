#include "tests/support/heap_exhaustion.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#if defined(TORVANE_SANITIZED)
#include <sanitizer/lsan_interface.h>

// AddressSanitizer's heap, when it can map no more, gives null as the system's
// does instead of ending the program.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace torvane::testing {
namespace {

// Blocks taken from the heap stay reachable here, so no allocation is elided.
void* volatile taken_block;

// Keeps the stack that the fatal path needs already mapped.
void touch_stack() {
    volatile char pages[256 * 1024];
    for (std::size_t i = 0; i < sizeof pages; i += 512) {
        pages[i] = 1;
    }
}

// The limit before the heap was exhausted, given back once the fatal path has
// failed and ends the program, so that what runs at exit (the sanitizers'
// work, the destructors) has memory.
rlimit unlimited{};

void lift_limit() {
    setrlimit(RLIMIT_DATA, &unlimited);
}

// The private writable memory in use, in bytes (VmData), or 0.
rlim_t data_in_use() {
    long kilobytes = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr &&
               std::sscanf(line, "VmData: %ld kB", &kilobytes) != 1) {
        }
        std::fclose(status);
    }
    return static_cast<rlim_t>(kilobytes) * 1024;
}

}  // namespace

bool heap_gives(std::size_t n) {
    taken_block = std::malloc(n);
    return taken_block != nullptr;
}

void exhaust_heap() {
    // Under the sanitizers the leak check runs now and not at exit, where it
    // would count the blocks taken to exhaust the heap.
#if defined(TORVANE_SANITIZED)
    __lsan_do_leak_check();
#endif
    touch_stack();
    static char out_buffer[4096];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    const rlim_t in_use = data_in_use();
    if (in_use == 0) {
        std::_Exit(3);
    }
    if (getrlimit(RLIMIT_DATA, &unlimited) != 0 || std::atexit(lift_limit) != 0) {
        std::_Exit(3);
    }
    const rlimit limit{in_use + (4 << 20), unlimited.rlim_max};  // the soft limit only
    if (setrlimit(RLIMIT_DATA, &limit) != 0) {
        std::_Exit(3);
    }
    for (std::size_t size = 1 << 20; size > 1024; size /= 2) {
        while (heap_gives(size)) {
        }
    }
    // Every small size, so no size class keeps a spare block.
    for (std::size_t size = 1024; size >= 1; --size) {
        while (heap_gives(size)) {
        }
    }
}

}  // namespace torvane::testing
