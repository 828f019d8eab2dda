// The copy workload through C stdio with 4,096-byte buffers; built with
// TORVANE_BENCH_UNLOCKED it uses the unlocked read and write calls.

#include <cstdio>

#include "bench/peer_common.h"

namespace {

#ifdef TORVANE_BENCH_UNLOCKED
// The unlocked calls skip the stream's lock, which is sound here because a single thread uses each
// stream.
size_t read_record(void* to, std::FILE* file) {
    return fread_unlocked(to, 1, bench::record_size, file);
}
size_t write_record(const void* from, std::FILE* file) {
    return fwrite_unlocked(from, 1, bench::record_size, file);
}
#else
size_t read_record(void* to, std::FILE* file) {
    return std::fread(to, 1, bench::record_size, file);
}
size_t write_record(const void* from, std::FILE* file) {
    return std::fwrite(from, 1, bench::record_size, file);
}
#endif

// The streams use these arrays until fclose, so they must live at least that long.
char input_buffer[bench::buffer_size];
char scratch_buffer[bench::buffer_size];

std::FILE* open_file(const char* name, char* buffer) {
    bench::create_if_missing(name);
    // r+ keeps the contents and fails on a missing file, hence the create before it; e is the
    // glibc flag for close-on-exec.
    std::FILE* file = std::fopen(name, "r+e");
    if (file != nullptr) {
        // setvbuf has to come before the first read or write on the stream.
        std::setvbuf(file, buffer, _IOFBF, bench::buffer_size);
    }
    return file;
}

}  // namespace

int main() {
    bench::console_begin();
    for (int pass = 0; pass < bench::passes; ++pass) {
        bench::console_pass();
        std::FILE* input = open_file(bench::input_name, input_buffer);
        bench::delete_scratch();
        std::FILE* scratch = open_file(bench::scratch_name, scratch_buffer);
        if (input == nullptr || scratch == nullptr) {
            return 1;
        }
        for (int i = 0; i < bench::records_per_pass; ++i) {
            read_record(bench::record, input);
            write_record(bench::record, scratch);
        }
        // fclose writes the buffered tail, so it must come before the next delete_scratch, which
        // reads the file by name in a checking build.
        std::fclose(scratch);
        std::fclose(input);
    }
    bench::delete_scratch();
    bench::console_end();
    return bench::finish();
}
