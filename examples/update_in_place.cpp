// Upper-cases a field of every fixed-size record of a file, in place:
//   update_in_place <file> <record-size> <field-offset> <field-length>
// Each bufferful is filled, changed in the block's own buffer and written back
// over the stretch it came from: one read and one write per bufferful.
// Exit status 0 updated, 1 failed, 2 usage.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "command_line.h"

namespace {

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

// Fills, changes and writes back bufferful by bufferful.
Failure update_records(FileBlock* block, const Field& field, Tally* tally) {
    using namespace torvane;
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
        for (int32_t at = 0; at < whole; at += field.record_size) {
            tally->letters += upper_case(data + at + field.offset, field.length);
            ++tally->records;
        }
        if (block_writeback(block) != got) {
            const int error = errno;
            return {(block->flags & FB_EOF) != 0 ? "write failed: medium full" : "write failed",
                    error};
        }
        // A record cut by the end of the buffer is filled again from its start;
        // the 64-bit move works at any position of the file.
        if (whole < got && block_seek64(block, whole - got, FB_SEEK_CURRENT) != 0) {
            return {"cannot position", errno};
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane;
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
    // The file object would create a missing file empty.
    std::error_code error;
    if (!std::filesystem::exists(name, error)) {
        examples::say_failed(program, name, "missing");
        return 1;
    }
    const Field field{static_cast<int16_t>(size), static_cast<int32_t>(offset),
                      static_cast<int32_t>(length)};
    // The buffer holds at least one record (its size is 16-bit).
    BufferedFile file(name, FB_ACCESS_READWRITE,
                      static_cast<uint16_t>(field.record_size > 4096 ? field.record_size : 4096));
    FileBlock* block = file.block();
    if (block == nullptr) {
        examples::say_failed(program, name, "cannot open", errno);
        return 1;
    }
    Tally tally;
    if (const Failure failure = update_records(block, field, &tally); failure.what != nullptr) {
        examples::say_failed(program, name, failure.what, failure.error);
        return 1;
    }

    std::printf("upper-cased %lld letters in %lld records", static_cast<long long>(tally.letters),
                static_cast<long long>(tally.records));
    if (tally.tail > 0) {
        std::printf(", left a last record of %d bytes as it was", tally.tail);
    }
    std::printf("\n");

    // Read the first record back through the buffer to show the result.
    std::vector<unsigned char> first(static_cast<std::size_t>(field.record_size));
    if (tally.records > 0 && block_rewind(block) == 0 &&
        block_read(block, first.data(), field.record_size) == field.record_size) {
        std::printf("first field now \"%.*s\"\n", static_cast<int>(field.length),
                    reinterpret_cast<const char*>(first.data() + field.offset));
    }
    file.close();
    return examples::report_written(program) ? 0 : 1;
}
