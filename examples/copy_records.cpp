// Copies a file record by record through the library:
//   copy_records <source> <destination> <record-size>
// and prints how many records it copied. The destination is written the way
// cp writes it: the source is checked first, the destination is created or
// truncated in place (a link leads to its target, a device stays a device) and
// never removed. Exit status 0 copied, 1 failed, 2 usage.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "command_line.h"

namespace {

using torvane::FileBlock;

constexpr const char* program = "copy_records";

// A block of the library's own, freed (its file closed) at the end.
using OwnedBlock = std::unique_ptr<FileBlock, FileBlock* (*)(FileBlock*)>;

// The length of the file, leaving it positioned at the start again; files of
// any size, through the 64-bit calls.
int64_t file_length(FileBlock* block) {
    if (torvane::block_seek64(block, 0, torvane::FB_SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = torvane::block_tell64(block);
    return torvane::block_rewind(block) == 0 ? length : -1;
}

// Reads exactly n bytes; a block takes requests of 16-bit counts, so a long
// record comes in pieces.
bool read_record(FileBlock* block, unsigned char* to, int32_t n) {
    constexpr int32_t piece = 24576;
    while (n > 0) {
        const auto want = static_cast<int16_t>(n < piece ? n : piece);
        if (torvane::block_read(block, to, want) != want) {
            return false;
        }
        to += want;
        n -= want;
    }
    return true;
}

// The source, opened through the block layer: the file object would end the
// program on a missing file. A directory would open, so only a regular file is
// taken. Null after a message.
OwnedBlock open_source(const char* name, int64_t* length) {
    OwnedBlock source(nullptr, torvane::block_free);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (!std::filesystem::exists(status)) {
        examples::say_failed(program, name, "cannot read", error ? error.value() : ENOENT);
        return source;
    }
    if (!std::filesystem::is_regular_file(status)) {
        examples::say_failed(program, name, "cannot read: not a regular file");
        return source;
    }
    source.reset(torvane::block_alloc(4096));
    if (source == nullptr ||
        torvane::block_open(source.get(), name, torvane::FB_ACCESS_READ) != 0) {
        examples::say_failed(program, name, "cannot read", errno);
        source.reset();
        return source;
    }
    *length = file_length(source.get());
    if (*length < 0) {
        examples::say_failed(program, name, "cannot read: its length cannot be found", errno);
        source.reset();
    }
    return source;
}

struct Outcome {
    const char* failed;  ///< what failed, or null
    int error;           ///< errno right after the first call that failed
};

// Writes what is pending and closes the destination. The file object reports
// nothing: the flags are the evidence, and FB_EOF means the medium is full.
// Closing the block itself tells whether the last bytes and the close reached
// the file.
Outcome close_destination(FileBlock* out) {
    using torvane::FB_EOF;
    using torvane::FB_ERROR;
    int error = (out->flags & (FB_ERROR | FB_EOF)) != 0 ? errno : 0;
    const bool flushed = torvane::block_flush(out) == 0;
    if (!flushed && error == 0) {
        error = errno;
    }
    const uint8_t flags = out->flags & (FB_ERROR | FB_EOF);
    const bool closed = torvane::block_close(out) == 0;
    if (!closed && error == 0) {
        error = errno;
    }
    if (flags == 0 && flushed && closed) {
        return {nullptr, 0};
    }
    return {(flags & FB_EOF) != 0 ? "write failed: medium full" : "write failed", error};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane;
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

    int64_t length = 0;
    const OwnedBlock source = open_source(from, &length);
    if (source == nullptr) {
        return 1;
    }
    // Also through a link or a second name; a destination that is not there
    // yet is no error.
    std::error_code error;
    if (std::filesystem::equivalent(from, to, error)) {
        std::fprintf(stderr, "%s: %s and %s are the same file\n", program, from, to);
        return 1;
    }
    BufferedFile destination = BufferedFile::create(to, FB_ACCESS_WRITE, 0);
    FileBlock* const out = destination.block();
    if (out == nullptr) {
        examples::say_failed(program, to, "cannot create", errno);
        return 1;
    }

    const auto size = static_cast<int32_t>(record_size);
    std::vector<unsigned char> record(static_cast<std::size_t>(size));
    const int64_t records = length / size;
    const auto tail = static_cast<int32_t>(length % size);  // a last, shorter record, as it is
    bool read_ok = true;
    int read_error = 0;
    for (int64_t i = 0; i <= records && read_ok && (out->flags & (FB_ERROR | FB_EOF)) == 0; ++i) {
        const int32_t n = i < records ? size : tail;
        read_ok = read_record(source.get(), record.data(), n);
        if (read_ok) {
            destination.write(record.data(), n);
        } else {
            read_error = errno;
        }
    }

    if (!read_ok) {
        examples::say_failed(program, from, "read failed", read_error);
    }
    const Outcome written = close_destination(out);
    if (written.failed != nullptr) {
        examples::say_failed(program, to, written.failed, written.error);
    }
    if (!read_ok || written.failed != nullptr) {
        examples::say_failed(program, to, "the destination is incomplete");
        return 1;
    }

    std::printf("copied %lld records of %ld bytes", static_cast<long long>(records),
                static_cast<long>(size));
    if (tail > 0) {
        std::printf(" and a last record of %ld bytes", static_cast<long>(tail));
    }
    std::printf("\n");
    return examples::report_written(program) ? 0 : 1;
}
