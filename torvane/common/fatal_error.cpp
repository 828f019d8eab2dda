#include <torvane/common/fatal_error.h>

#include <cstdio>
#include <cstdlib>

namespace torvane {

[[noreturn]] void fatal_error(const char* text) {
    std::printf("\n\nFatal Error Encountered:  \"%s\"", text != nullptr ? text : "");
    // exit flushes standard output; -1 is reported as status 255.
    std::exit(-1);
}

}  // namespace torvane
