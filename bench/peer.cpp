// The driver's copy workload through another way of buffering (ways.h), with
// the driver's console output and file steps (peer_common.h). Built once per
// way, bench_peer_<way>, TORVANE_BENCH_WAY naming it: a program links only
// what its way needs, so each starts as a program of that way alone would.
// hand, the buffer written by hand over the system calls, is the floor that
// the comparison measures the others against.

#include "bench/peer_common.h"
#include "bench/ways.h"

namespace {

// Opens the file as the library's file object does: made empty first when it
// is missing, then read and written in place.
template <class Way>
bool open_file(Way& file, const char* name) {
    bench::create_if_missing(name);
    return file.open(name, ways::Mode::update, bench::buffer_size);
}

template <class Way>
int copy_job() {
    bench::console_begin();
    for (int pass = 0; pass < bench::passes; ++pass) {
        bench::console_pass();
        Way input;
        const bool have_input = open_file(input, bench::input_name);
        bench::delete_scratch();
        Way scratch;
        if (!open_file(scratch, bench::scratch_name) || !have_input) {
            return 1;
        }
        for (int i = 0; i < bench::records_per_pass; ++i) {
            input.read(bench::record, bench::record_size);
            scratch.write(bench::record, bench::record_size);
        }
        scratch.close();
        input.close();
    }
    bench::delete_scratch();
    bench::console_end();
    return bench::finish();
}

// The ways by the names of the programs.
namespace peer_ways {
using hand = ways::HandFile;
using stdio = ways::StdioFile<false>;
using stdio_unlocked = ways::StdioFile<true>;
using filebuf = ways::FilebufFile;
}  // namespace peer_ways

}  // namespace

int main() {
    return copy_job<peer_ways::TORVANE_BENCH_WAY>();
}
