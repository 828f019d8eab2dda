// DOSBIG.COM: positions past 65,535 and past 16 MiB, which DOS takes as a
// 32-bit offset in CX:DX: a file made past 16 MiB by a move beyond its end,
// bytes written and read back there through the block and the file object,
// and relative moves that cross those lines in both directions.

#include "dos/tests/check.h"

using namespace torvane;
using dos_check::Block;

namespace {

// Both tests share this one file. far_positions creates it and leaves it 16,783,216 bytes long;
// file_object_far_away then reopens it and relies on that length and on the pattern at 70,000, so
// the order in main matters.
constexpr const char* big_name = "BIG.BIN";
constexpr int64_t past_64k = 70000;
constexpr int64_t past_16m = (int64_t{16} << 20) + 1000;
// Larger than the 4096-byte buffer, so each stretch spans more than one fill. Keep it a multiple
// of 1000: the loops move whole thousands, and 4500 would still transfer 5000 bytes.
constexpr int16_t stretch = 5000;
unsigned char bytes[1000];

// Starts at the block's current position; `at` only selects the pattern, so the caller must seek
// there first.
bool write_stretch(FileBlock* block, int64_t at) {
    for (int16_t done = 0; done < stretch; done = static_cast<int16_t>(done + 1000)) {
        dos_check::fill_pattern(bytes, at + done, 1000);
        if (block_write(block, bytes, 1000) != 1000) {
            return false;
        }
    }
    return true;
}

// Leaves the position at `at` + 5000 on success, which the relative moves in far_positions count
// on.
bool stretch_reads_back(FileBlock* block, int64_t at) {
    for (int16_t done = 0; done < stretch; done = static_cast<int16_t>(done + 1000)) {
        if (block_read(block, bytes, 1000) != 1000 ||
            !dos_check::holds_pattern(bytes, at + done, 1000)) {
            return false;
        }
    }
    return true;
}

void far_positions() {
    dos_check::begin("positions past 64 KiB and 16 MiB");
    Block block(4096);
    CHECK(block_create(block.get(), big_name, FB_ACCESS_READWRITE) == 0);
    // The bytes between 75,000 and 16,778,216 are never written, so no check looks at them.
    static const int64_t places[] = {past_64k, past_16m};
    for (int64_t at : places) {
        CHECK(block_seek(block.get(), static_cast<int32_t>(at), FB_SEEK_START) == 0);
        CHECK(write_stretch(block.get(), at));
        CHECK(block_tell(block.get()) == at + stretch);
    }
    CHECK(block_flush(block.get()) == 0);
    CHECK(block_seek(block.get(), 0, FB_SEEK_END) == 0);
    CHECK(block_tell64(block.get()) == past_16m + stretch);
    std::printf("file length %lld\n", static_cast<long long>(block_tell64(block.get())));

    for (int64_t at : places) {
        CHECK(block_seek64(block.get(), at, FB_SEEK_START) == 0);
        CHECK(stretch_reads_back(block.get(), at));
    }
    // Relative moves across 16 MiB and 64 KiB, back and forth.
    CHECK(block_seek(block.get(), static_cast<int32_t>(past_64k - (past_16m + stretch)),
                     FB_SEEK_CURRENT) == 0);
    CHECK(block_tell(block.get()) == past_64k);
    CHECK(stretch_reads_back(block.get(), past_64k));
    // From 75,000, where the read stopped, forward by 16,703,216 to 16,778,216.
    CHECK(block_seek(block.get(), static_cast<int32_t>(past_16m - (past_64k + stretch)),
                     FB_SEEK_CURRENT) == 0);
    CHECK(block_tell(block.get()) == past_16m);
    CHECK(block_seek(block.get(), -stretch, FB_SEEK_END) == 0);
    CHECK(stretch_reads_back(block.get(), past_16m));
    // The stretch ended exactly at the file's end, so nothing is left to read.
    CHECK(block_read(block.get(), bytes, 10) == 0 && (block->flags & FB_EOF) != 0);
    CHECK(block_close(block.get()) == 0);
    CHECK(dos_check::dos_file_length(big_name) == past_16m + stretch);
}

void file_object_far_away() {
    dos_check::begin("the file object past 16 MiB");
    BufferedFile file(big_name, 2, 0);
    CHECK(file.block() != nullptr);
    CHECK(file.seek(past_16m + 1000, FB_SEEK_START) == 0);
    CHECK(file.tell() == past_16m + 1000);
    static unsigned char marks[32];
    for (int i = 0; i < 32; ++i) {
        marks[i] = static_cast<unsigned char>(0xC0 + i);
    }
    // Overwrites pattern bytes inside the second stretch, so the length checked at the end must
    // not change.
    file.write(marks, 32);
    CHECK(file.tell() == past_16m + 1032);
    CHECK(file.seek(-32, FB_SEEK_CURRENT) == 0);
    static unsigned char back[32];
    CHECK(file.read(back, 32));
    CHECK(std::memcmp(back, marks, 32) == 0);
    // 70,100 lies in the first stretch, which still holds its pattern.
    CHECK(file.seek(past_64k + 100, FB_SEEK_START) == 0);
    CHECK(file.read(bytes, 100));
    CHECK(dos_check::holds_pattern(bytes, past_64k + 100, 100));
    CHECK(file.close_checked() == 0);
    CHECK(dos_check::dos_file_length(big_name) == past_16m + stretch);
}

}  // namespace

int main() {
    far_positions();
    file_object_far_away();
    delete_if_exists(big_name);
    return dos_check::summary();
}
