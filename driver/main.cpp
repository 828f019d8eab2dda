// The copy benchmark: 80 passes of 5,000 records of 32 bytes, timed in ticks.

#include <torvane/filelib/buffered_file.h>
#include "workload.h"

namespace {

unsigned char record[torvane::workload::record_size];

}  // namespace

int main() {
    using namespace torvane;
    using namespace torvane::workload;
    console_begin();
    for (int pass = 0; pass < passes; ++pass) {
        console_pass();
        BufferedFile input(input_name, 2, 0);
        // Removing the last pass's copy first makes each pass build its 160,000 bytes (5,000 times
        // 32) in a new file, not over old data.
        delete_if_exists(scratch_name);
        BufferedFile scratch(scratch_name, 2, 0);
        for (int i = 0; i < records_per_pass; ++i) {
            input.read(record, record_size);
            scratch.write(record, record_size);
        }
        scratch.close();
        input.close();
    }
    // Done before console_end reads timer slot 0, so this last delete counts in the printed ticks.
    delete_if_exists(scratch_name);
    console_end();
    return 0;
}
