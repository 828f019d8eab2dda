// Writes N bytes that do not repeat within the file (a 32-bit xorshift stream),
// so a record copied from the wrong place shows; with `lines`, N bytes of text
// lines of 1 to 200 bytes (the line break included) from the same stream.
//
//     make_input FILE N [lines]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    uint32_t state = 2463534242u;
    long line_left = 0;
    for (long i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if (!lines) {
            std::fputc(static_cast<int>(state >> 24), file);
            continue;
        }
        if (line_left == 0) {
            line_left = 1 + static_cast<long>(state % 200);  // the line's bytes, its break included
        }
        --line_left;
        std::fputc(line_left == 0 ? '\n' : ' ' + static_cast<int>((state >> 24) % 95), file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
