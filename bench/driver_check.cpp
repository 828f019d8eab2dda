// The driver's own main, unchanged, with the scratch file compared to the
// input's first 160,000 bytes before each delete the library makes.

#include <cstring>

#include "bench/peer_common.h"
#include "src/filelib/platform_file.h"

int torvane_driver_main();

namespace {

void checking_remove(const char* path) {
    if (std::strcmp(path, bench::scratch_name) == 0) {
        bench::check_scratch();
    }
    torvane::platform_file_posix.remove(path);
}

}  // namespace

int main() {
    torvane::platform_file.remove = checking_remove;
    const int status = torvane_driver_main();
    return status != 0 ? status : bench::check_result();
}
