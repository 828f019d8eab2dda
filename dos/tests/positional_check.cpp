// DOSPOS.COM: reads and writes at a position on the DOS handle services: with
// nothing buffered, over read data and over pending bytes, at and past the end,
// positions DOS cannot take, and the file object's chunks.

#include "dos/tests/check.h"

#include <cstdlib>

#include "src/filelib/platform_file.h"

using namespace torvane;
using dos_check::Block;

namespace {

constexpr const char* small_name = "SMALL.BIN";
constexpr const char* data_name = "DATA.BIN";
unsigned char out[64];
unsigned char in[64];

// The DOS file position, asked of DOS itself (42h by 0 from the position).
int64_t dos_position(int16_t handle) {
    int64_t position = -1;
    return platform_file.seek(handle, 0, FB_SEEK_CURRENT, &position) == 0 ? position : -1;
}

// The byte the file holds at `at` after the rows before: the pattern, or the
// pending bytes (pattern from 500 on) that a row wrote at 10.
unsigned char expected_at(int64_t at, int16_t pending) {
    return at >= 10 && at < 10 + pending ? dos_check::pattern_at(500 + at - 10)
                                         : dos_check::pattern_at(at);
}

void transfers_keep_the_logical_position() {
    dos_check::begin("reads and writes at a position keep the logical position");
    CHECK(dos_check::write_pattern_file(small_name, 64, 100));
    Block block(64);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READWRITE) == 0);
    struct Row {
        const char* what;
        int16_t read_first;   // bytes read before: read data
        int16_t write_first;  // bytes buffered before: pending
        bool write;
        int64_t position;
        int16_t n;
        int16_t moved;
        int64_t tell;  // the logical position afterwards
    };
    // One block through every row: each starts where the one before left it.
    static const Row rows[] = {
        {"read, nothing buffered", 0, 0, false, 50, 20, 20, 0},
        {"read past the end", 0, 0, false, 90, 20, 10, 0},
        {"read at the end", 0, 0, false, 100, 20, 0, 0},
        {"read over read data", 10, 0, false, 70, 20, 20, 10},
        {"read over pending bytes", 0, 5, false, 0, 20, 20, 15},
        {"write, nothing buffered", 0, 0, true, 30, 5, 5, 15},
        {"write over read data", 10, 0, true, 40, 5, 5, 25},
        {"write over pending bytes", 0, 5, true, 60, 5, 5, 30},
        {"a count of 0", 0, 0, false, 0, 0, 0, 30},
    };
    for (const Row& row : rows) {
        dos_check::begin(row.what);
        if (row.read_first > 0) {
            CHECK(block_read(block.get(), in, row.read_first) == row.read_first);
        }
        if (row.write_first > 0) {
            dos_check::fill_pattern(out, 500, row.write_first);
            CHECK(block_write(block.get(), out, row.write_first) == row.write_first);
        }
        const FileBlock before = *block.get();
        const int64_t position = dos_position(block->handle);
        dos_check::fill_pattern(out, 1000 + row.position, row.n);
        const int16_t moved = row.write ? block_pwrite(block.get(), row.position, out, row.n)
                                        : block_pread(block.get(), row.position, in, row.n);
        CHECK(moved == row.moved);
        CHECK(block_tell64(block.get()) == row.tell);
        CHECK((block->flags & (FB_ERROR | FB_EOF)) == 0);
        if (row.write_first == 0 && !(row.read_first > 0 && row.write)) {
            // Nothing pending and no read data given up: all as it was.
            CHECK(std::memcmp(&before, block.get(), sizeof before) == 0);
            CHECK(dos_position(block->handle) == position);
        } else {
            CHECK((block->flags & (FB_FILLED | FB_PENDING)) == 0);  // written, or given up
        }
        if (!row.write) {
            for (int16_t i = 0; i < row.moved; ++i) {
                CHECK(in[i] == expected_at(row.position + i, row.write_first));
            }
        }
    }
    CHECK(block_close(block.get()) == 0);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READ) == 0);
    CHECK(block_read(block.get(), in, 64) == 64);
    static const int64_t written[] = {30, 40, 60};
    for (const int64_t at : written) {
        CHECK(dos_check::holds_pattern(in + at, 1000 + at, 4));
    }
    CHECK(dos_check::dos_file_length(small_name) == 100);

    dos_check::begin("positions refused before DOS sees them");
    const FileBlock kept = *block.get();
    struct Refused {
        int64_t position;
        int reason;
    };
    static const Refused refused[] = {{-1, EINVAL}, {int64_t{INT32_MAX} + 1, EOVERFLOW}};
    for (const Refused& r : refused) {
        errno = 0;
        CHECK(block_pread(block.get(), r.position, in, 10) == 0 && errno == r.reason);
        CHECK(block_pwrite(block.get(), r.position, in, 10) == 0 && errno == r.reason);
        dos_check::fault_seen("transfer out of reach", 0, block.get());
        CHECK(std::memcmp(&kept, block.get(), sizeof kept) == 0);
    }
    CHECK(block_close(block.get()) == 0);
}

void file_object_in_chunks() {
    dos_check::begin("the object's positional calls in chunks");
    CHECK(dos_check::write_pattern_file(data_name, 4096, 70000));
    // From the heap, which the buffers need only while the calls run.
    auto* big = static_cast<unsigned char*>(std::malloc(30000));
    CHECK(big != nullptr);
    if (big == nullptr) {
        return;
    }
    BufferedFile file(data_name, 2, 0);
    CHECK(file.block() != nullptr);
    CHECK(file.pread(40000, big, 30000) == 30000 && dos_check::holds_pattern(big, 40000, 30000));
    CHECK(file.pread(60000, big, 30000) == 10000 && dos_check::holds_pattern(big, 60000, 10000));
    dos_check::fill_pattern(big, 7, 30000);
    CHECK(file.pwrite(0, big, 30000) == 30000);
    errno = 0;
    CHECK(file.pread(-3, big, 10) == -1 && errno == EINVAL);
    CHECK(file.tell() == 0);
    CHECK(file.pread(0, big, 30000) == 30000 && dos_check::holds_pattern(big, 7, 30000));
    CHECK(file.close_checked() == 0);
    std::free(big);
    CHECK(dos_check::dos_file_length(data_name) == 70000);
}

}  // namespace

int main() {
    transfers_keep_the_logical_position();
    file_object_in_chunks();
    delete_if_exists(small_name);
    delete_if_exists(data_name);
    return dos_check::summary();
}
