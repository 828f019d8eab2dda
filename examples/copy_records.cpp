// Copies a file record by record through BufferedFile:
//   copy_records <source> <destination> <record-size>
// and prints how many records it copied.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filelib/buffered_file.h"
#include "filelib/file_block.h"

namespace {

// The length of the file, leaving it positioned at the start again.
int32_t file_length(torvane::FileBlock* block) {
    if (torvane::block_seek(block, 0, 2) != 0) {
        return -1;
    }
    const int32_t length = torvane::block_tell(block);
    return torvane::block_rewind(block) == 0 ? length : -1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane;
    if (argc != 4) {
        std::fprintf(stderr, "usage: copy_records <source> <destination> <record-size>\n");
        return 2;
    }
    const long record_size = std::strtol(argv[3], nullptr, 10);
    if (record_size < 1 || record_size > 1000000) {
        std::fprintf(stderr, "copy_records: record size must be 1 to 1000000\n");
        return 2;
    }

    // Access 0 reads; a missing source ends the program with "<name> missing".
    BufferedFile source(argv[1], 0, 0);
    // The object opens an existing file as it is, so an old destination goes first.
    delete_if_exists(argv[2]);
    BufferedFile destination(argv[2], 2, 0);
    if (source.block() == nullptr || destination.block() == nullptr) {
        std::fprintf(stderr, "copy_records: cannot open the files\n");
        return 1;
    }
    const int32_t length = file_length(source.block());
    if (length < 0) {
        std::fprintf(stderr, "copy_records: cannot position %s\n", argv[1]);
        return 1;
    }

    const auto size = static_cast<int32_t>(record_size);
    std::vector<unsigned char> record(static_cast<std::size_t>(size));
    const int32_t records = length / size;
    bool complete = true;
    for (int32_t i = 0; complete && i < records; ++i) {
        complete = source.read(record.data(), size);
        if (complete) {
            destination.write(record.data(), size);
        }
    }
    // A last, shorter record is copied as it is.
    const int32_t tail = length % size;
    if (complete && tail > 0) {
        complete = source.read(record.data(), tail);
        if (complete) {
            destination.write(record.data(), tail);
        }
    }

    // The file object reports nothing: the flags are the evidence. FB_EOF on
    // the source only means a read met the end; on the destination it means
    // the medium is full. An explicit flush tells whether the last bytes
    // reached the file, which close would not.
    const bool read_ok = complete && (source.block()->flags & FB_ERROR) == 0;
    const bool written = (destination.block()->flags & (FB_ERROR | FB_EOF)) == 0 &&
                         block_flush(destination.block()) == 0;
    destination.close();
    source.close();
    if (!read_ok || !written) {
        std::fprintf(stderr, "copy_records: %s\n", read_ok ? "write failed" : "read failed");
        return 1;
    }
    std::printf("copied %ld records of %ld bytes", static_cast<long>(records), record_size);
    if (tail > 0) {
        std::printf(" and a last record of %ld bytes", static_cast<long>(tail));
    }
    std::printf("\n");
    return 0;
}
