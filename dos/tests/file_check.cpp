// DOSFILE.COM: the block layer and the file object on the DOS handle services:
// open, create and truncate; transfers through buffers of 1 to 32,767 bytes
// past 64 KiB; seek, tell, rewind and write-back; the switches between reading
// and writing; end of file; deletion.

#include "dos/tests/check.h"

#include "src/filelib/platform_file.h"

using namespace torvane;
using dos_check::Block;

namespace {

constexpr const char* data_name = "DATA.BIN";
constexpr const char* small_name = "SMALL.BIN";
constexpr int16_t chunk = 1000;
unsigned char out[chunk];
unsigned char in[chunk];

// Reads the file back in requests of `request` bytes; true when it holds the
// pattern and exactly `length` bytes, and the read past them set FB_EOF.
bool file_holds_pattern(const char* name, uint16_t size, int32_t length, int16_t request) {
    Block block(size);
    if (block.get() == nullptr || block_open(block.get(), name, FB_ACCESS_READ) != 0) {
        return false;
    }
    int32_t at = 0;
    for (;;) {
        const int16_t got = block_read(block.get(), in, request);
        if (!dos_check::holds_pattern(in, at, got)) {
            return false;
        }
        at += got;
        if (got < request) {
            break;
        }
    }
    return at == length && (block->flags & FB_EOF) != 0 && (block->flags & FB_ERROR) == 0;
}

void transfers_through_every_buffer_size() {
    struct Row {
        uint16_t size;
        int32_t length;  // past 64 KiB where a transfer is more than a handful of calls
        int16_t request;
    };
    static const Row rows[] = {
        {1, 3000, 7},
        {512, 70000, 1000},
        {4096, 70000, 333},
        {32767, 70000, 1000},
    };
    for (const Row& row : rows) {
        dos_check::begin("transfers through each buffer size");
        CHECK(dos_check::write_pattern_file(data_name, row.size, row.length));
        CHECK(dos_check::dos_file_length(data_name) == row.length);
        CHECK(file_holds_pattern(data_name, row.size, row.length, row.request));
        std::printf("buffer %u: %ld bytes written and read back\n", row.size,
                    static_cast<long>(row.length));
    }
}

void create_truncates_and_open_keeps() {
    dos_check::begin("create truncates, open keeps, append writes at the end");
    CHECK(dos_check::write_pattern_file(small_name, 64, 100));
    Block block(64);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_APPEND) == 0);
    CHECK(block->mode == FB_MODE_APPEND);
    CHECK(block_tell(block.get()) == 100);
    dos_check::fill_pattern(out, 100, 20);
    CHECK(block_write(block.get(), out, 20) == 20);
    CHECK(block_close(block.get()) == 0);
    CHECK(dos_check::dos_file_length(small_name) == 120);
    CHECK(file_holds_pattern(small_name, 64, 120, 50));

    CHECK(block_create(block.get(), small_name, FB_ACCESS_READWRITE) == 0);
    CHECK(block_close(block.get()) == 0);
    CHECK(dos_check::dos_file_length(small_name) == 0);

    // The creating open that keeps an existing file's bytes (6Ch).
    CHECK(dos_check::write_pattern_file(small_name, 64, 100));
    const int16_t handle = platform_file.create(small_name, false);
    CHECK(handle >= 0);
    CHECK(platform_file.close(handle) == 0);
    CHECK(dos_check::dos_file_length(small_name) == 100);
}

void positions_and_write_back() {
    dos_check::begin("seek, tell, rewind and write-back");
    CHECK(dos_check::write_pattern_file(small_name, 64, 100));
    Block block(4096);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READWRITE) == 0);
    CHECK(block_read(block.get(), in, 10) == 10);
    CHECK(block_tell(block.get()) == 10);
    CHECK(block_seek(block.get(), 50, FB_SEEK_CURRENT) == 0);
    CHECK(block->flags == FB_FILLED);  // served from the unread bytes
    CHECK(block_tell(block.get()) == 60);
    CHECK(block_seek(block.get(), -5, FB_SEEK_CURRENT) == 0);
    CHECK(block_tell(block.get()) == 55);
    CHECK(block_read(block.get(), in, 10) == 10 && dos_check::holds_pattern(in, 55, 10));
    CHECK(block_seek(block.get(), -30, FB_SEEK_END) == 0);
    CHECK(block_tell(block.get()) == 70);
    CHECK(block_rewind(block.get()) == 0);
    CHECK(block_tell(block.get()) == 0);

    // Write-back: the whole fill goes back over the stretch it came from.
    CHECK(block_read(block.get(), in, 10) == 10);
    unsigned char* changed = block_data(block.get());
    changed[0] = 0xEE;
    CHECK(block_writeback(block.get()) == 100);
    CHECK(block_tell(block.get()) == 100);
    CHECK(block_close(block.get()) == 0);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READ) == 0);
    CHECK(block_read(block.get(), in, 100) == 100);
    CHECK(in[10] == 0xEE && dos_check::holds_pattern(in, 0, 10) &&
          dos_check::holds_pattern(in + 11, 11, 89));
    CHECK(dos_check::dos_file_length(small_name) == 100);
}

void switches_between_reading_and_writing() {
    dos_check::begin("read-to-write and write-to-read switches");
    CHECK(dos_check::write_pattern_file(small_name, 64, 100));
    Block block(4096);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READWRITE) == 0);
    CHECK(block_read(block.get(), in, 10) == 10);
    // The unread bytes are given back: the write lands at position 10.
    static const unsigned char marks[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    CHECK(block_write(block.get(), marks, 5) == 5);
    CHECK(block_tell(block.get()) == 15);
    // Reading after writing writes the pending bytes first.
    CHECK(block_read(block.get(), in, 5) == 5 && dos_check::holds_pattern(in, 15, 5));
    CHECK(block_close(block.get()) == 0);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READ) == 0);
    CHECK(block_read(block.get(), in, 20) == 20);
    CHECK(std::memcmp(in + 10, marks, 5) == 0 && dos_check::holds_pattern(in, 0, 10));
    CHECK(dos_check::dos_file_length(small_name) == 100);
}

void end_of_file() {
    dos_check::begin("end of file");
    CHECK(dos_check::write_pattern_file(small_name, 64, 100));
    Block block(4096);
    CHECK(block_open(block.get(), small_name, FB_ACCESS_READ) == 0);
    static const int16_t expected[] = {32, 32, 32, 4, 0};
    for (int16_t want : expected) {
        CHECK(block_read(block.get(), in, 32) == want);
    }
    CHECK((block->flags & FB_EOF) != 0 && (block->flags & FB_ERROR) == 0);

    BufferedFile file(small_name, 2, 0);
    CHECK(file.block() != nullptr);
    CHECK(file.seek(96, FB_SEEK_START) == 0);
    CHECK(file.read(in, 32));  // 4 bytes remain: still true
    CHECK(!file.read(in, 32));
    CHECK(file.close_checked() == 0);
}

void file_object_and_deletion() {
    dos_check::begin("file object creates a missing file; delete_if_exists");
    delete_if_exists(small_name);
    CHECK(!platform_file.exists(small_name));
    delete_if_exists(small_name);  // a missing name: nothing happens
    BufferedFile file(small_name, 2, 0);
    CHECK(file.block() != nullptr && file.block()->size == 4096);
    file.close();
    file.close();
    CHECK(platform_file.exists(small_name));
    CHECK(dos_check::dos_file_length(small_name) == 0);
    delete_if_exists(small_name);
    CHECK(!platform_file.exists(small_name));
}

}  // namespace

int main() {
    transfers_through_every_buffer_size();
    create_truncates_and_open_keeps();
    positions_and_write_back();
    switches_between_reading_and_writing();
    end_of_file();
    file_object_and_deletion();
    delete_if_exists(data_name);
    delete_if_exists(small_name);
    return dos_check::summary();
}
