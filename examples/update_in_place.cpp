// Upper-cases a field of every fixed-size record of a file, in place:
//   update_in_place <file> <record-size> <field-offset> <field-length>
// Each bufferful is filled (one read) and changed in the block's own buffer;
// only a bufferful in which a letter changed is written back over the stretch
// it came from (one write), so a stretch left as it was is never written and
// the holes of a sparse file stay holes. Only a regular file is taken: a FIFO
// would wait at the open, and a device may never end. The report goes to
// standard output, or to standard error when standard output writes to the
// file itself.
// Exit status 0 updated, 1 failed, 2 usage.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "command_line.h"
#include "standard_streams.h"

namespace {

using torvane::BufferedFile;
using torvane::FileBlock;

constexpr const char* program = "update_in_place";

struct Field {
    int16_t record_size;
    int32_t offset;
    int32_t length;
};

struct Tally {
    int64_t records = 0;
    int64_t letters = 0;
    int16_t tail = 0;  ///< a last, shorter record, left as it is
};

struct Failure {
    const char* what;  ///< null: no failure
    int error;         ///< errno right after the call that failed
};

int32_t upper_case(unsigned char* field, int32_t length) {
    int32_t changed = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (field[i] >= 'a' && field[i] <= 'z') {
            field[i] = static_cast<unsigned char>(field[i] - 'a' + 'A');
            ++changed;
        }
    }
    return changed;
}

// Fills, changes and writes back bufferful by bufferful. The fill, the buffer
// and the write-back are the block's; positioning goes through the file.
Failure update_records(BufferedFile* file, const Field& field, Tally* tally) {
    using namespace torvane;
    FileBlock* const block = file->block();
    for (;;) {
        const int16_t got = block_fill(block);
        if (got == 0) {  // FB_EOF alone: the end of the file
            return (block->flags & FB_ERROR) != 0 ? Failure{"read failed", errno}
                                                  : Failure{nullptr, 0};
        }
        if (got < field.record_size) {
            tally->tail = got;
            return {nullptr, 0};
        }
        unsigned char* data = block_data(block);
        const auto whole = static_cast<int16_t>(got - got % field.record_size);
        int64_t changed = 0;
        for (int32_t at = 0; at < whole; at += field.record_size) {
            changed += upper_case(data + at + field.offset, field.length);
            ++tally->records;
        }
        tally->letters += changed;
        if (changed > 0) {
            // The logical position is then the end of the stretch.
            if (block_writeback(block) != got) {
                const int error = errno;
                return {(block->flags & FB_EOF) != 0 ? "write failed: medium full" : "write failed",
                        error};
            }
        } else if (whole < got) {
            // Unchanged, the fill stays read data and the logical position its
            // start; a move forward inside it would be served from the buffer,
            // and the next fill would still read from the fill's end. The
            // block's flush gives up the unread bytes, which brings the logical
            // position to that end (it writes nothing: there is read data).
            block_flush(block);
        }
        // A record cut by the end of the buffer is filled again from its start;
        // the 64-bit move works at any position of the file.
        if (whole < got && file->seek(whole - got, FB_SEEK_CURRENT) != 0) {
            return {"cannot position", errno};
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane;
    examples::fill_closed_standard_descriptors();
    unsigned long size = 0;
    unsigned long offset = 0;
    unsigned long length = 0;
    if (argc != 5 || !examples::read_number(argv[2], 1, INT16_MAX, &size) ||
        !examples::read_number(argv[3], 0, INT16_MAX, &offset) ||
        !examples::read_number(argv[4], 0, INT16_MAX, &length) || offset + length > size) {
        std::fprintf(stderr,
                     "usage: %s <file> <record-size> <field-offset> <field-length>\n"
                     "  whole numbers: a record size from 1 to 32767, a field inside the record\n",
                     program);
        return 2;
    }
    const char* const name = argv[1];
    if (examples::not_a_regular_file(program, name, "cannot update")) {
        return 1;
    }
    // The report goes elsewhere when standard output writes to the file.
    std::FILE* const report = examples::report_stream(program, name, "cannot update");
    if (report == nullptr) {
        return 1;
    }
    const Field field{static_cast<int16_t>(size), static_cast<int32_t>(offset),
                      static_cast<int32_t>(length)};
    // The buffer holds at least one record (its size is 16-bit).
    BufferedFile file = BufferedFile::open(
        name, FB_ACCESS_READWRITE,
        static_cast<uint16_t>(field.record_size > 4096 ? field.record_size : 4096));
    if (file.block() == nullptr) {
        examples::say_failed(program, name, "cannot open", errno);
        return 1;
    }
    Tally tally;
    if (const Failure failure = update_records(&file, field, &tally); failure.what != nullptr) {
        examples::say_failed(program, name, failure.what, failure.error);
        return 1;
    }

    std::fprintf(report, "upper-cased %lld letters in %lld records",
                 static_cast<long long>(tally.letters), static_cast<long long>(tally.records));
    if (tally.tail > 0) {
        std::fprintf(report, ", left a last record of %d bytes as it was", tally.tail);
    }
    std::fprintf(report, "\n");

    // Read the first record back through the buffer to show the result.
    std::vector<unsigned char> first(static_cast<std::size_t>(field.record_size));
    if (tally.records > 0 && file.seek(0, FB_SEEK_START) == 0 &&
        file.read(first.data(), field.record_size)) {
        std::fprintf(report, "first field now \"%.*s\"\n", static_cast<int>(field.length),
                     reinterpret_cast<const char*>(first.data() + field.offset));
    }
    // Every write-back was checked where it happened; error() also tells of
    // a failed read of the record above, and the close runs either way.
    const bool failed = file.error();
    if (file.close_checked() != 0 || failed) {
        examples::say_failed(program, name, failed ? "read failed" : "close failed", errno);
        return 1;
    }
    return examples::report_written(program, report) ? 0 : 1;
}
