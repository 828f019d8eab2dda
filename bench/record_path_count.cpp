// K records of R bytes through one path, for counting instructions: only the
// calls inside copy_records are of interest (callgrind --toggle-collect). The
// record sizes of the benchmark are constants here too.
//
//     record_path_count PATH RECORD BUFFER K
//     record_path_count --list      (each path and case: PATH RECORD BUFFER)
//     PATH: block, buffered_file, stdio, stdio_unlocked, filebuf, hand_buffer

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bench/record_paths.h"

namespace {

using namespace record_paths;

unsigned char record[largest_record];

template <class Way, int Size>
__attribute__((noinline)) void copy_records(RecordCopier<Way, Size>& copier, long k) {
    for (long i = 0; i < k; ++i) {
        copier.step(record);
        asm volatile("" : : "r"(record) : "memory");
    }
}

template <class Way, int Size>
void run_sized(const Workspace& files, int size, int buffer, long k) {
    RecordCopier<Way, Size> copier(files, size, buffer);
    copy_records(copier, k);
}

// The record sizes of the benchmark's cases as constants; any other at run time.
template <class Way, std::size_t... I>
void run(const Workspace& files, int size, int buffer, long k, std::index_sequence<I...>) {
    const bool constant =
        ((size == record_cases[I].record &&
          (run_sized<Way, record_cases[I].record>(files, size, buffer, k), true)) ||
         ...);
    if (!constant) {
        run_sized<Way, 0>(files, size, buffer, k);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for_each_way([](auto way) {
            for (const RecordCase& c : record_cases) {
                std::printf("%s %d %d\n", way.name, c.record, c.buffer);
            }
        });
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: record_path_count PATH RECORD BUFFER K\n");
        return 2;
    }
    const char* path = argv[1];
    const int size = std::atoi(argv[2]);
    const int buffer = std::atoi(argv[3]);
    const long k = std::atol(argv[4]);
    if (size < 1 || size > largest_record || buffer < 1 || buffer > 32767 || k < 0) {
        std::fprintf(stderr, "record 1 to %d, buffer 1 to 32767, K >= 0\n", largest_record);
        return 2;
    }
    const Workspace files;
    bool known = false;
    for_each_way([&](auto way) {
        if (std::strcmp(path, way.name) == 0) {
            known = true;
            run<typename decltype(way)::type>(files, size, buffer, k,
                                              std::make_index_sequence<record_case_count>());
        }
    });
    if (!known) {
        std::fprintf(stderr, "unknown path %s\n", path);
        return 2;
    }
    return 0;
}
