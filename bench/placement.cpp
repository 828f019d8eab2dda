// Where the buffer lies in its page, and what the system's copy costs there:
// one run of the block calls over a file in 32-byte records,
//
//     bench_placement read|write OFFSET|alloc FILE [MIB]
//
// read: FILE read to its end through block_read; write: FILE created and MIB
// MiB (64 unless given) written through block_write. OFFSET (0 to 4,095)
// places the block by hand so that its buffer starts that many bytes into a
// page (the 12-byte header just before it; the layout is public, and a block
// set up as block_alloc leaves one works with every block call); alloc takes
// block_alloc's block wherever it lands. Prints the work's nanoseconds, its
// system time in microseconds and the buffer's page offset.

#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

namespace {

constexpr int16_t record = 32;
constexpr uint16_t buffer_size = 4096;
constexpr long page = 4096;

long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

long system_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec;
}

// A block whose buffer starts `offset` bytes into a page of `arena`, empty
// and without a file, as block_alloc leaves one.
torvane::FileBlock* placed_block(unsigned char* arena, long offset) {
    auto* block = reinterpret_cast<torvane::FileBlock*>(
        arena + page + offset - static_cast<long>(sizeof(torvane::FileBlock)));
    block->handle = -1;
    block->size = static_cast<int16_t>(buffer_size);
    block->cursor = static_cast<uint16_t>(sizeof(torvane::FileBlock));
    block->count = block->avail = 0;
    block->mode = block->flags = 0;
    return block;
}

bool read_all(torvane::FileBlock* block, const char* path) {
    if (torvane::block_open(block, path, torvane::FB_ACCESS_READ) != 0) {
        return false;
    }
    unsigned char bytes[record];
    while (torvane::block_read(block, bytes, record) == record) {
    }
    return (block->flags & torvane::FB_ERROR) == 0 && torvane::block_close(block) == 0;
}

bool write_all(torvane::FileBlock* block, const char* path, long mib) {
    if (torvane::block_create(block, path, torvane::FB_ACCESS_WRITE) != 0) {
        return false;
    }
    unsigned char bytes[record];
    std::memset(bytes, 'r', sizeof bytes);
    for (long left = mib * 1048576 / record; left > 0; --left) {
        torvane::block_write(block, bytes, record);
    }
    const bool flushed = torvane::block_flush(block) == 0 &&
                         (block->flags & (torvane::FB_ERROR | torvane::FB_EOF)) == 0;
    return torvane::block_close(block) == 0 && flushed;
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "bench_placement: %s\nusage: bench_placement read|write OFFSET|alloc FILE [MIB]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        return usage("wrong number of arguments");
    }
    const std::string op = argv[1];
    const std::string where = argv[2];
    if (op != "read" && op != "write") {
        return usage("the first argument is read or write");
    }
    char* end = nullptr;
    const long offset = where == "alloc" ? 0 : std::strtol(where.c_str(), &end, 10);
    if (where != "alloc" &&
        (end == where.c_str() || *end != '\0' || offset < 0 || offset >= page)) {
        return usage("OFFSET is 0 to 4095, or alloc");
    }
    long mib = 64;
    if (argc == 5) {
        mib = std::strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || mib < 1 || mib > 4096) {
            return usage("MIB is 1 to 4096");
        }
    }
    // A page in front of the buffer's page holds the header; the buffer ends
    // inside the two pages after it.
    static_assert(buffer_size <= 2 * page, "the buffer fits the arena");
    auto* arena = static_cast<unsigned char*>(std::aligned_alloc(page, 4 * page));
    torvane::FileBlock* block =
        where == "alloc" ? torvane::block_alloc(buffer_size) : placed_block(arena, offset);
    if (arena == nullptr || block == nullptr) {
        return usage("no memory");
    }
    const auto at = (reinterpret_cast<uintptr_t>(block) + sizeof(torvane::FileBlock)) % page;
    const long system_before = system_us();
    const long start = now_ns();
    const bool done = op == "read" ? read_all(block, argv[3]) : write_all(block, argv[3], mib);
    const long took = now_ns() - start;
    const long system = system_us() - system_before;
    if (where == "alloc") {
        torvane::block_free(block);
    }
    std::free(arena);
    if (!done) {
        std::fprintf(stderr, "bench_placement: %s of %s failed: %s\n", op.c_str(), argv[3],
                     std::strerror(errno));
        return 1;
    }
    std::printf("%ld %ld %lu\n", took, system, static_cast<unsigned long>(at));
    return 0;
}
