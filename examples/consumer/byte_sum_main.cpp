// Prints a file's length and the sum of its bytes:  byte_sum <file>
// Exit status 0 read, 1 failed, 2 usage.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "byte_sum.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: byte_sum <file>\n");
        return 2;
    }
    int64_t length = 0;
    uint64_t sum = 0;
    if (!byte_sum(argv[1], &length, &sum)) {
        std::fprintf(stderr, "byte_sum: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("%" PRId64 " bytes, sum %" PRIu64 "\n", length, sum);
    return 0;
}
