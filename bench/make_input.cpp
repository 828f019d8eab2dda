// Writes N bytes of the bench's input (input_bytes.h).
//
//     make_input FILE N

#include <cstdio>
#include <cstdlib>

#include "bench/input_bytes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_input FILE N\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    bench::InputBytes bytes;
    for (long i = 0; i < n; ++i) {
        std::fputc(bytes.next(), file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
