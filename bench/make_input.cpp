// Writes N bytes of the bench's input (input_bytes.h); with `lines`, N bytes
// of text lines of 1 to 200 bytes (the line break included) drawn from it.
//
//     make_input FILE N [lines]

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/input_bytes.h"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "lines") == 0)) {
        std::fprintf(stderr, "usage: make_input FILE N [lines]\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const bool lines = argc == 4;
    const long n = std::strtol(argv[2], nullptr, 10);
    bench::InputBytes bytes;
    long line_left = 0;
    for (long i = 0; i < n; ++i) {
        const unsigned char byte = bytes.next();
        if (!lines) {
            std::fputc(byte, file);
            continue;
        }
        if (line_left == 0) {
            line_left = 1 + (byte * 200L) / 256;  // the line's bytes, its break included
        }
        --line_left;
        std::fputc(line_left == 0 ? '\n' : ' ' + (byte * 7) % 95, file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
