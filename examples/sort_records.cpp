// Sorts the fixed-size records of a file into a new version of the same file:
//   sort_records <file> <record-size>
// The records are read whole, sorted by their bytes, and written through
// AtomicFile beside the file, which takes its place in one rename once it is
// on the disk: whatever fails, and whenever the machine stops, the file holds
// the old records or the sorted ones, never a mix. A last, shorter record
// stays last. Through a symbolic link the linked file is sorted where it
// lives. Only a regular file is taken: a FIFO would wait at the open.
// Exit status 0 sorted, 1 failed, 2 usage.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <torvane/filelib/atomic_file.h>
#include <torvane/filelib/buffered_file.h>
#include "command_line.h"
#include "standard_streams.h"

namespace {

using torvane::AtomicFile;
using torvane::AtomicStep;
using torvane::BufferedFile;

constexpr const char* program = "sort_records";

// The file's bytes, or false with errno.
bool read_whole(const char* name, std::string* bytes) {
    BufferedFile file = BufferedFile::open(name, torvane::FB_ACCESS_READ, 0);
    if (file.block() == nullptr) {
        return false;
    }
    char chunk[16384];
    int32_t got = 0;
    while ((got = file.read_count(chunk, sizeof chunk)) > 0) {
        bytes->append(chunk, static_cast<size_t>(got));
    }
    const bool failed = file.error();
    if (file.close_checked() != 0) {
        return false;
    }
    if (failed) {
        errno = EIO;  // the read's own reason is not kept
        return false;
    }
    return true;
}

// What a failed commit left of the file, for the message.
const char* commit_failure(AtomicStep step) {
    switch (step) {
        case AtomicStep::write:
            return "write failed, the file is as it was";
        case AtomicStep::sync:
            return "sync failed, the file is as it was";
        case AtomicStep::rename:
            return "cannot replace it, the file is as it was";
        default:
            return "sorted, but the folder could not be synced: the new file may not be on the "
                   "disk";
    }
}

}  // namespace

int main(int argc, char** argv) {
    examples::fill_closed_standard_descriptors();
    unsigned long size = 0;
    if (argc != 3 || !examples::read_number(argv[2], 1, INT16_MAX, &size)) {
        std::fprintf(stderr,
                     "usage: %s <file> <record-size>\n"
                     "  a whole number from 1 to 32767\n",
                     program);
        return 2;
    }
    const char* const name = argv[1];
    if (examples::not_a_regular_file(program, name, "cannot sort")) {
        return 1;
    }
    // The report goes elsewhere when standard output writes to the file: the
    // old version it writes to is gone once the new one is in place.
    std::FILE* const report = examples::report_stream(program, name, "cannot sort");
    if (report == nullptr) {
        return 1;
    }
    std::string bytes;
    if (!read_whole(name, &bytes)) {
        examples::say_failed(program, name, "cannot read", errno);
        return 1;
    }
    const size_t record = size;
    const size_t records = bytes.size() / record;
    std::vector<std::string> sorted;
    sorted.reserve(records);
    for (size_t i = 0; i < records; ++i) {
        sorted.push_back(bytes.substr(i * record, record));
    }
    std::stable_sort(sorted.begin(), sorted.end());

    AtomicFile atomic = AtomicFile::begin(name);
    if (atomic.file().block() == nullptr) {
        examples::say_failed(program, name, "cannot write beside it", errno);
        return 1;
    }
    BufferedFile& file = atomic.file();
    for (const std::string& one : sorted) {
        file.write(one.data(), static_cast<int32_t>(one.size()));
    }
    const size_t tail = bytes.size() - records * record;
    file.write(bytes.data() + records * record, static_cast<int32_t>(tail));
    if (atomic.commit() != 0) {
        examples::say_failed(program, name, commit_failure(atomic.failed_step()), errno);
        return 1;
    }
    std::fprintf(report, "sorted %zu records of %zu bytes", records, record);
    if (tail > 0) {
        std::fprintf(report, ", kept a last record of %zu bytes at the end", tail);
    }
    std::fprintf(report, "\n");
    return examples::report_written(program, report) ? 0 : 1;
}
