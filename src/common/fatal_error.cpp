#include <torvane/common/fatal_error.h>

#include <cstdio>
#include <cstdlib>

namespace torvane {

[[noreturn]] void fatal_error(const char* text) {
    std::printf("\n\nFatal Error Encountered:  \"%s\"", text != nullptr ? text : "");
    // exit flushes standard output. 255 is what -1 becomes where a status has
    // 8 bits; Windows keeps all 32, so the status is given as 255 itself.
    std::exit(255);
}

}  // namespace torvane
