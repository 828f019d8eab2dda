// The copy workload through std::filebuf with 4,096-byte buffers.

#include <fstream>

#include "bench/peer_common.h"

namespace {

// Both arrays outlive the filebuf objects that main makes in each pass; a filebuf uses the array
// it is given without owning it.
char input_buffer[bench::buffer_size];
char scratch_buffer[bench::buffer_size];

bool open_file(std::filebuf& file, const char* name, char* buffer) {
    bench::create_if_missing(name);
    // Must come before the open: libstdc++ ignores a buffer offered once the file is open.
    file.pubsetbuf(buffer, bench::buffer_size);
    // in with out neither creates nor empties a file, so a missing one has to be made first.
    return file.open(name, std::ios::in | std::ios::out | std::ios::binary) != nullptr;
}

}  // namespace

int main() {
    bench::console_begin();
    for (int pass = 0; pass < bench::passes; ++pass) {
        bench::console_pass();
        std::filebuf input;
        const bool have_input = open_file(input, bench::input_name, input_buffer);
        bench::delete_scratch();
        std::filebuf scratch;
        if (!open_file(scratch, bench::scratch_name, scratch_buffer) || !have_input) {
            return 1;
        }
        auto* record = reinterpret_cast<char*>(bench::record);
        for (int i = 0; i < bench::records_per_pass; ++i) {
            input.sgetn(record, bench::record_size);
            scratch.sputn(record, bench::record_size);
        }
        // Writes out what is still buffered, which has to reach the file before the next
        // delete_scratch, where a checking build compares it.
        scratch.close();
        input.close();
    }
    bench::delete_scratch();
    bench::console_end();
    return bench::finish();
}
