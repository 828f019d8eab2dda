// Upper-cases a field of every fixed-size record of a file, in place:
//   update_in_place <file> <record-size> <field-offset> <field-length>
// Each bufferful is filled, changed in the block's own buffer and written back
// over the stretch it came from: one read and one write per bufferful.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filelib/buffered_file.h"
#include "filelib/file_block.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane;
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: update_in_place <file> <record-size> <field-offset> "
                     "<field-length>\n");
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    const long offset = std::strtol(argv[3], nullptr, 10);
    const long length = std::strtol(argv[4], nullptr, 10);
    if (size < 1 || size > INT16_MAX || offset < 0 || length < 0 || offset + length > size) {
        std::fprintf(stderr, "update_in_place: record size 1 to 32767, field inside it\n");
        return 2;
    }
    // The file object would create a missing file empty.
    if (access(argv[1], F_OK) != 0) {
        std::fprintf(stderr, "update_in_place: %s missing\n", argv[1]);
        return 1;
    }
    // The buffer holds at least one record (its size is 16-bit).
    const auto record_size = static_cast<int16_t>(size);
    BufferedFile file(argv[1], 2, static_cast<uint16_t>(record_size > 4096 ? record_size : 4096));
    FileBlock* block = file.block();
    if (block == nullptr) {
        std::fprintf(stderr, "update_in_place: cannot open %s\n", argv[1]);
        return 1;
    }

    int32_t records = 0;
    int32_t letters = 0;
    int16_t tail = 0;
    bool ok = true;
    for (;;) {
        const int16_t got = block_fill(block);
        if (got == 0) {
            ok = (block->flags & FB_ERROR) == 0;  // FB_EOF alone: the end of the file
            break;
        }
        if (got < record_size) {
            tail = got;  // a last, shorter record stays as it is
            break;
        }
        // `cursor` is the offset of the next buffer byte from the block's start.
        unsigned char* data = reinterpret_cast<unsigned char*>(block) + block->cursor;
        const auto whole = static_cast<int16_t>(got - got % record_size);
        for (int32_t at = 0; at < whole; at += record_size) {
            letters += upper_case(data + at + offset, static_cast<int32_t>(length));
            ++records;
        }
        if (block_writeback(block) != got) {
            ok = false;
            break;
        }
        // A record cut by the end of the buffer is filled again from its start.
        if (whole < got && block_seek(block, whole - got, 1) != 0) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "update_in_place: %s failed\n", argv[1]);
        return 1;
    }

    std::printf("upper-cased %ld letters in %ld records", static_cast<long>(letters),
                static_cast<long>(records));
    if (tail > 0) {
        std::printf(", left a last record of %d bytes as it was", tail);
    }
    std::printf("\n");

    // Read the first record back through the buffer to show the result.
    std::vector<unsigned char> first(static_cast<std::size_t>(record_size));
    if (records > 0 && block_rewind(block) == 0 &&
        block_read(block, first.data(), record_size) == record_size) {
        std::printf("first field now \"%.*s\"\n", static_cast<int>(length),
                    reinterpret_cast<const char*>(first.data() + offset));
    }
    file.close();
    return 0;
}
