// Writes N bytes that do not repeat within the file (a 32-bit xorshift stream),
// so a record copied from the wrong place shows.
//
//     make_input FILE N

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    uint32_t state = 2463534242u;
    for (long i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::fputc(static_cast<int>(state >> 24), file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
