// Copies a file record by record through the library:
//   copy_records <source> <destination> <record-size>
// and prints how many records it copied. The source is read until its reads
// run dry, so a file whose length reads as 0 (those of /proc and /sys) copies
// whole. The destination is written the way cp writes it: the source is
// checked first, the destination is created or truncated in place (a link
// leads to its target, a device stays a device) and never removed. A FIFO, as
// source or destination, and a link to nothing as destination are refused
// before anything is opened, and nothing is written. The report goes to
// standard output, or to standard error when standard output is the
// destination itself. Exit status 0 copied, 1 failed, 2 usage.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "command_line.h"
#include "standard_streams.h"

namespace {

using torvane::BufferedFile;

constexpr const char* program = "copy_records";

// Only a regular file is read: a FIFO would wait for a writer, and a device
// such as /dev/zero might never run dry, and a directory is no file of
// records. A missing file fails the open itself. True after a message.
bool source_refused(const char* name) {
    return examples::not_a_regular_file(program, name, "cannot read");
}

// A FIFO as destination is refused before it is opened. The create opens it
// for reading and writing, which a FIFO grants at once: the copy would fill
// the pipe and report success, its bytes lost at the close, or, once the pipe
// is full, wait for a reader forever. A destination not there yet is no FIFO.
// A symbolic link to nothing is refused as cp refuses it: the create would
// make a file wherever the link points. True after a message.
bool destination_refused(const char* name) {
    std::error_code error;
    if (std::filesystem::is_fifo(std::filesystem::status(name, error))) {
        examples::say_failed(program, name, "cannot write: a FIFO");
        return true;
    }
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(name, error)) &&
        !std::filesystem::exists(std::filesystem::status(name, error))) {
        examples::say_failed(program, name, "not writing through dangling symlink");
        return true;
    }
    return false;
}

struct Outcome {
    const char* failed = nullptr;  ///< what failed, or null
    int error = 0;                 ///< errno right after the first call that failed
};

// Notes the first loss the destination's flags show; FB_EOF means the medium
// is full. Called right after the call that may have failed, while errno is
// still its reason.
void note_loss(const BufferedFile& destination, Outcome* outcome) {
    const uint8_t flags = destination.block()->flags;
    if (outcome->failed == nullptr && (flags & (torvane::FB_ERROR | torvane::FB_EOF)) != 0) {
        *outcome = {(flags & torvane::FB_EOF) != 0 ? "write failed: medium full" : "write failed",
                    errno};
    }
}

// Writes what is pending and closes the destination, keeping the first
// failure: the flush tells whether the last bytes reached the file, the
// checked close whether the close did.
Outcome close_destination(BufferedFile* destination, Outcome outcome) {
    if (destination->flush() != 0) {
        note_loss(*destination, &outcome);
    }
    if (destination->close_checked() != 0 && outcome.failed == nullptr) {
        outcome = {"write failed", errno};
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane;
    examples::fill_closed_standard_descriptors();
    unsigned long record_size = 0;
    if (argc != 4 || !examples::read_number(argv[3], 1, 1000000, &record_size)) {
        std::fprintf(stderr,
                     "usage: %s <source> <destination> <record-size>\n"
                     "  record-size: a whole number from 1 to 1000000\n",
                     program);
        return 2;
    }
    const char* const from = argv[1];
    const char* const to = argv[2];

    if (source_refused(from)) {
        return 1;
    }
    BufferedFile source = BufferedFile::open(from, FB_ACCESS_READ, 0);
    if (source.block() == nullptr) {
        examples::say_failed(program, from, "cannot read", errno);
        return 1;
    }
    if (destination_refused(to)) {
        return 1;
    }
    // Also through a link or a second name; a destination that is not there
    // yet is no error.
    std::error_code error;
    if (std::filesystem::equivalent(from, to, error)) {
        std::fprintf(stderr, "%s: %s and %s are the same file\n", program, from, to);
        return 1;
    }
    std::FILE* const report = examples::report_stream(program, to, "cannot write");
    if (report == nullptr) {
        return 1;
    }
    BufferedFile destination = BufferedFile::create(to, FB_ACCESS_WRITE, 0);
    if (destination.block() == nullptr) {
        examples::say_failed(program, to, "cannot create", errno);
        return 1;
    }

    const auto size = static_cast<int32_t>(record_size);
    std::vector<unsigned char> record(static_cast<std::size_t>(size));
    int64_t records = 0;
    int32_t tail = 0;  // a last, shorter record, as it is
    Outcome reading;   // a failed read of the source
    Outcome written;
    while (written.failed == nullptr) {
        const int32_t got = source.read_count(record.data(), size);
        if (source.error()) {
            reading = {"read failed", errno};
            break;
        }
        if (got > 0) {
            destination.write(record.data(), got);
            note_loss(destination, &written);
        }
        if (got < size) {
            tail = got;
            break;
        }
        ++records;
    }

    if (reading.failed != nullptr) {
        examples::say_failed(program, from, reading.failed, reading.error);
    }
    written = close_destination(&destination, written);
    if (written.failed != nullptr) {
        examples::say_failed(program, to, written.failed, written.error);
    }
    if (reading.failed != nullptr || written.failed != nullptr) {
        examples::say_failed(program, to, "the destination is incomplete");
        return 1;
    }

    std::fprintf(report, "copied %lld records of %ld bytes", static_cast<long long>(records),
                 static_cast<long>(size));
    if (tail > 0) {
        std::fprintf(report, " and a last record of %ld bytes", static_cast<long>(tail));
    }
    std::fprintf(report, "\n");
    return examples::report_written(program, report) ? 0 : 1;
}
