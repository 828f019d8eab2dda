// DOSRO.COM: a read-only file, which under DOSBox is a host file that its
// user may not write (read_only_check.cmake makes LOCKED.BIN so and runs
// DOSBox as a user other than root). Opening it for writing fails, and so
// does creating over it; reading it works, and the file object that wants to
// write it owns no block.

#include "dos/tests/check.h"

using namespace torvane;
using dos_check::Block;

namespace {

constexpr const char* locked_name = "LOCKED.BIN";
unsigned char bytes[100];

void read_only_file() {
    dos_check::begin("a read-only file");
    Block block(64);
    static const uint8_t writing[] = {FB_ACCESS_WRITE, FB_ACCESS_READWRITE, FB_ACCESS_APPEND};
    for (uint8_t access : writing) {
        errno = 0;
        const int16_t result = block_open(block.get(), locked_name, access);
        dos_check::fault_seen("open of a read-only file for writing", result, block.get());
        CHECK(result == -1 && errno == EACCES && block->handle == -1);
    }
    errno = 0;
    const int16_t created = block_create(block.get(), locked_name, FB_ACCESS_READWRITE);
    dos_check::fault_seen("create over a read-only file", created, block.get());
    CHECK(created == -1 && block->handle == -1 && errno != 0);

    BufferedFile file(locked_name, 2, 0);
    CHECK(file.block() == nullptr);
    file.close();

    CHECK(block_open(block.get(), locked_name, FB_ACCESS_READ) == 0);
    CHECK(block_read(block.get(), bytes, 100) == 100);
    bool digits = true;
    for (int i = 0; i < 100; ++i) {
        digits = digits && bytes[i] == '0' + i % 10;
    }
    CHECK(digits);
    CHECK(block_close(block.get()) == 0);
}

}  // namespace

int main() {
    read_only_file();
    return dos_check::summary();
}
