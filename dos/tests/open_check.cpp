// DOSOPEN.COM: the creating open (the file object's open of a missing file)
// on every DOS from 3.0. The table runs with DOS as it is, then with 6Ch
// refused as DOS 3.x refuses it (carry, error 1), through a stand-in for the
// platform file's INT 21h call; the results must not differ. Run under a DOS
// that reports a version below 4.0 (DOSBox's VER SET 3 30), 6Ch is never asked.

#include "dos/tests/check.h"

#include "src/filelib/platform_file.h"

using namespace torvane;

namespace {

constexpr const char* file_name = "OPEN.BIN";
constexpr const char* folder_name = "AFOLDER";

bool refuse_extended_open = false;
int extended_opens = 0;
int creates_new = 0;

bool counting_call(DosRegisters& r) {
    if (r.ax >> 8 == 0x6C) {
        ++extended_opens;
        if (refuse_extended_open) {
            r.ax = 0x01;
            return true;
        }
    }
    if (r.ax >> 8 == 0x5B) {
        ++creates_new;
    }
    return dos_call(r);
}

unsigned char bytes[100];

bool make_file(int16_t length) {
    dos_check::Block block(512);
    dos_check::fill_pattern(bytes, 0, length);
    return block_create(block.get(), file_name, FB_ACCESS_READWRITE) == 0 &&
           block_write(block.get(), bytes, length) == length && block_close(block.get()) == 0;
}

// One creating open of each kind of name; what the platform call gave.
struct Row {
    const char* what;
    const char* name;
    int16_t existing;  // the file's bytes before, -1 for no file
    int reason;        // 0 when the open succeeds
    int64_t length;    // the file's length afterwards
};

const Row rows[] = {
    {"a missing file is made empty", file_name, -1, 0, 0},
    {"an existing file keeps its bytes", file_name, 100, 0, 100},
    {"an empty file stays empty", file_name, 0, 0, 0},
    {"a missing path", "NODIR\\OPEN.BIN", -1, ENOENT, -1},
};

void run_table(const char* mode) {
    for (const Row& row : rows) {
        dos_check::begin(row.what);
        delete_if_exists(row.name);
        if (row.existing >= 0) {
            CHECK(make_file(row.existing));
        }
        errno = 0;
        const int16_t handle = platform_file.create(row.name, false);
        std::printf("%s, %s: handle %d, errno %d\n", row.what, mode, handle, errno);
        if (row.reason != 0) {
            CHECK(handle == -1 && errno == row.reason);
        } else {
            CHECK(handle >= 0);
            // Open for reading and writing, at the start.
            int64_t position = -1;
            CHECK(platform_file.seek(handle, 0, 1, &position) == 0 && position == 0);
            CHECK(platform_file.read(handle, bytes, 100) == row.length);
            CHECK(dos_check::holds_pattern(bytes, 0, static_cast<int16_t>(row.length)));
            CHECK(platform_file.write(handle, "x", 1) == 1);
            CHECK(platform_file.close(handle) == 0);
            CHECK(dos_check::dos_file_length(row.name) == row.length + 1);
        }
    }
    dos_check::begin("over a directory");
    errno = 0;
    const int16_t handle = platform_file.create(folder_name, false);
    std::printf("over a directory, %s: handle %d, errno %d\n", mode, handle, errno);
    CHECK(handle == -1 && (errno == EACCES || errno == ENOENT));

    dos_check::begin("the file object makes a missing file");
    delete_if_exists(file_name);
    BufferedFile file(file_name, FB_ACCESS_READWRITE, 0);
    CHECK(file.block() != nullptr);
    file.write("abc", 3);
    CHECK(file.close_checked() == 0);
    CHECK(dos_check::dos_file_length(file_name) == 3);
}

void creating_open_on_each_dos() {
    CHECK(dos_check::dos_folder(0x3900, folder_name));
    const bool has_extended_open = dos_version() >= 0x0400;
    std::printf("DOS %u.%u\n", dos_version() >> 8, dos_version() & 0xFF);
    platform_dos_call = counting_call;
    run_table("DOS as it is");
    dos_check::begin("6Ch asked only from DOS 4.0 on");
    CHECK(has_extended_open ? extended_opens > 0 : extended_opens == 0);
    CHECK(has_extended_open ? creates_new == 0 : creates_new > 0);

    refuse_extended_open = true;
    extended_opens = 0;
    creates_new = 0;
    run_table("6Ch refused");
    dos_check::begin("a refused 6Ch falls back on 5Bh");
    CHECK(creates_new > 0);
    platform_dos_call = dos_call;
    CHECK(dos_check::dos_folder(0x3A00, folder_name));
}

}  // namespace

int main() {
    creating_open_on_each_dos();
    delete_if_exists(file_name);
    return dos_check::summary();
}
