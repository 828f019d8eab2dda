// DOSFAULT.COM: the flags and errno after each real DOS fault that DOSBox can
// produce: a missing file and path, a directory opened as a file, the
// process's handles used up, an invalid handle (one closed behind the block's
// back), a transfer the handle's access refuses, an invalid whence, and moves
// before the start or beyond 2^31 - 1, which the DOS file refuses before DOS
// sees them. A full disk and a read-only attribute cannot be produced under
// DOSBox (its writes claim their full count, its 4301h changes nothing); the
// shared code for them is tested on the other platforms. Also the open that
// never creates, on a missing file and a directory, the counted read, sync,
// the reopen refusal of a block that has a file, and the null name.

#include "dos/tests/check.h"

#include "src/filelib/platform_file.h"

using namespace torvane;
using dos_check::Block;

namespace {

constexpr const char* file_name = "FAULT.BIN";
constexpr const char* folder_name = "AFOLDER";
// Shared by the cases both as the pattern that gets written and as the target of reads, so what it
// holds depends on the last fill or read. fill_pattern checks no bounds, so no case may ask
// make_file for more than 200 bytes.
unsigned char bytes[200];

// Builds the file afresh with pattern bytes from position 0. The chain stops at the first failure,
// so true means that the create, the full count and the close all succeeded; the close counts
// because buffered bytes may reach DOS only then.
bool make_file(int16_t length) {
    Block block(512);
    dos_check::fill_pattern(bytes, 0, length);
    return block_create(block.get(), file_name, FB_ACCESS_READWRITE) == 0 &&
           block_write(block.get(), bytes, length) == length && block_close(block.get()) == 0;
}

void missing_file_and_path() {
    dos_check::begin("a missing file and a missing path");
    struct Row {
        const char* what;
        const char* path;
        bool create;
    };
    static const Row rows[] = {
        {"open of a missing file", "NOFILE.BIN", false},
        {"open through a missing path", "NODIR\\NOFILE.BIN", false},
        {"create through a missing path", "NODIR\\NOFILE.BIN", true},
    };
    for (const Row& row : rows) {
        Block block(64);
        // Cleared for each row, so that the ENOENT of the row before cannot pass for this one's.
        errno = 0;
        const int16_t result = row.create ? block_create(block.get(), row.path, FB_ACCESS_READWRITE)
                                          : block_open(block.get(), row.path, FB_ACCESS_READ);
        dos_check::fault_seen(row.what, result, block.get());
        // A refused open or create leaves the block without a file: handle -1 and no flag set, not
        // even FB_ERROR. The result and errno are what tell the caller.
        CHECK(result == -1 && errno == ENOENT && block->handle == -1 && block->flags == 0);
    }
    // The refused open must not have created the name as a side effect.
    CHECK(!platform_file.exists("NOFILE.BIN"));
    CHECK(!platform_file.exists("NODIR\\NOFILE.BIN"));
    delete_if_exists("NODIR\\NOFILE.BIN");
}

void folder_as_a_file() {
    dos_check::begin("a directory opened as a file");
    // The directory has to be gone again by the end of the case: open_read_count_and_sync makes
    // the same name later, and DOS refuses to make one that exists.
    CHECK(dos_check::dos_folder(0x3900, folder_name));
    CHECK(platform_file.exists(folder_name));  // the existence test counts a directory
    Block block(64);
    errno = 0;
    const int16_t opened = block_open(block.get(), folder_name, FB_ACCESS_READ);
    dos_check::fault_seen("open of a directory", opened, block.get());
    CHECK(opened == -1 && errno == EACCES && block->handle == -1);
    errno = 0;
    // The same block can be used again because the failed open left its handle at -1; a block that
    // still had a file would be refused with EBUSY before the directory mattered.
    const int16_t created = block_create(block.get(), folder_name, FB_ACCESS_READWRITE);
    dos_check::fault_seen("create over a directory", created, block.get());
    CHECK(created == -1 && block->handle == -1 && (errno == EACCES || errno == ENOENT));
    // With 2 as the second argument a failure shows as a null block(). fatal_check.cpp passes 0
    // and ends the program on a missing file, which here would cut off the remaining cases.
    BufferedFile file(folder_name, 2, 0);
    CHECK(file.block() == nullptr);
    CHECK(dos_check::dos_folder(0x3A00, folder_name));
}

void handles_used_up() {
    dos_check::begin("handles used up by the process's file limit");
    CHECK(make_file(100));
    // A bound on the loop that must lie above the process's handle limit. If all 30 opens
    // succeeded, the limit was never met and the check on opened below fails.
    constexpr int most = 30;
    FileBlock* blocks[most] = {};
    int opened = 0;
    int16_t result = 0;
    // Counts successes only, so the refused block stays at blocks[opened]. If 15 opens succeed,
    // blocks[0] to blocks[14] have files and blocks[15] is the refused one.
    while (opened < most) {
        blocks[opened] = block_alloc(16);
        errno = 0;
        result = block_open(blocks[opened], file_name, FB_ACCESS_READ);
        if (result != 0) {
            break;
        }
        ++opened;
    }
    std::printf("%d files opened before the limit\n", opened);
    dos_check::fault_seen("open past the handle limit", result,
                          opened < most ? blocks[opened] : nullptr);
    CHECK(opened > 0 && opened < most);
    CHECK(result == -1 && errno == EMFILE);
    // The refused block has no file, so it is freed without a close; the loop below closes and
    // frees the others.
    if (opened < most) {
        CHECK(blocks[opened]->handle == -1);
        block_free(blocks[opened]);
    }
    for (int i = 0; i < opened; ++i) {
        CHECK(block_close(blocks[i]) == 0);
        block_free(blocks[i]);
    }
    // One more open shows that the closes gave handles back to the process, which the later cases
    // need too.
    Block again(16);
    CHECK(block_open(again.get(), file_name, FB_ACCESS_READ) == 0);
}

void invalid_handle() {
    dos_check::begin("a handle closed behind the block's back");
    CHECK(make_file(100));
    Block block(64);
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READWRITE) == 0);
    // The block keeps the old handle number. Nothing may open a file between here and block_close
    // below: DOS hands out the lowest free number, so the block could end up working on the new
    // file instead of failing.
    CHECK(dos_check::dos_close(block->handle));
    errno = 0;
    const int16_t filled = block_fill(block.get());
    dos_check::fault_seen("fill on a closed handle", filled, block.get());
    // A failed fill returns 0, not -1, so the count alone does not show the failure; FB_ERROR and
    // errno do.
    CHECK(filled == 0 && errno == EBADF && (block->flags & FB_ERROR) != 0);

    CHECK(block_rewind(block.get()) == -1 && errno == EBADF);
    // Ten bytes fit in the 64-byte buffer, so the write succeeds without DOS noticing the dead
    // handle. The fault surfaces at the flush.
    CHECK(block_write(block.get(), bytes, 10) == 10);
    errno = 0;
    const int16_t flushed = block_flush(block.get());
    dos_check::fault_seen("flush on a closed handle", flushed, block.get());
    CHECK(flushed == -1 && errno == EBADF && (block->flags & FB_ERROR) != 0);
    errno = 0;
    const int32_t told = block_tell(block.get());
    dos_check::fault_seen("tell on a closed handle", told, block.get());
    CHECK(told == -1 && errno == EBADF);
    errno = 0;
    const int16_t closed = block_close(block.get());
    dos_check::fault_seen("close of a closed handle", closed, block.get());
    CHECK(closed == -1 && errno == EBADF);
    // Nothing is left to close, and the block opens again.
    CHECK(block->handle == -1 && block->mode == 0 && block->flags == 0);
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READ) == 0);
}

void access_refuses_the_transfer() {
    dos_check::begin("a transfer the handle's access refuses");
    CHECK(make_file(100));
    Block block(64);
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READ) == 0);
    // The 64 bytes exactly fill the buffer and are all accepted although the handle is read-only;
    // DOS refuses them at the flush.
    CHECK(block_write(block.get(), bytes, 64) == 64);
    errno = 0;
    const int16_t flushed = block_flush(block.get());
    dos_check::fault_seen("write on a handle opened for reading", flushed, block.get());
    CHECK(flushed == -1 && errno == EACCES && (block->flags & FB_ERROR) != 0);
    // The close succeeds after the failed flush, so the refused bytes are not tried again; another
    // refused write would make it return -1.
    CHECK(block_close(block.get()) == 0);
    CHECK(dos_check::dos_file_length(file_name) == 100);

    // Opening for writing keeps the existing 100 bytes, unlike block_create. The length check at
    // the end of the case relies on that.
    CHECK(block_open(block.get(), file_name, FB_ACCESS_WRITE) == 0);
    errno = 0;
    const int16_t got = block_read(block.get(), bytes, 10);
    dos_check::fault_seen("read on a handle opened for writing", got, block.get());
    CHECK(got == 0 && errno == EACCES && (block->flags & FB_ERROR) != 0);
    // At a position: the move back after the refused transfer keeps its errno.
    block->flags = 0;
    errno = 0;
    const int16_t got_at = block_pread(block.get(), 10, bytes, 10);
    dos_check::fault_seen("positional read on a handle opened for writing", got_at, block.get());
    CHECK(got_at == 0 && errno == EACCES && (block->flags & FB_ERROR) != 0);
    CHECK(block_close(block.get()) == 0);
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READ) == 0);
    errno = 0;
    const int16_t put_at = block_pwrite(block.get(), 10, bytes, 10);
    dos_check::fault_seen("positional write on a handle opened for reading", put_at, block.get());
    CHECK(put_at == 0 && errno == EACCES && (block->flags & FB_ERROR) != 0);
    CHECK(block_close(block.get()) == 0);
    CHECK(dos_check::dos_file_length(file_name) == 100);
}

void moves_out_of_reach() {
    dos_check::begin("an invalid whence and moves out of reach");
    CHECK(make_file(100));
    Block block(64);
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READWRITE) == 0);
    // Puts the logical position at 10 with 54 bytes still unread in the 64-byte buffer, so a move
    // worked out from the DOS handle's own position would be off.
    CHECK(block_read(block.get(), bytes, 10) == 10);
    struct Row {
        const char* what;
        int64_t offset;
        uint8_t whence;
        int reason;
    };
    // The file has 100 bytes and the position is 10, so -200 leads to -190 and -101 from the end
    // to -1, while INT32_MAX - 50 from the end lands 50 past the limit. The offset 2^32 would
    // become 0 if cut to 32 bits and pass for a harmless move, which is why the rows go through
    // block_seek64.
    static const Row rows[] = {
        {"whence 3", 0, 3, EINVAL},
        {"before the start, from the start", -1, FB_SEEK_START, EINVAL},
        {"before the start, from the position", -200, FB_SEEK_CURRENT, EINVAL},
        {"before the start, from the end", -101, FB_SEEK_END, EINVAL},
        {"to 2 GiB, from the start", int64_t{1} << 31, FB_SEEK_START, EOVERFLOW},
        {"past 2 GiB, from the position", INT32_MAX, FB_SEEK_CURRENT, EOVERFLOW},
        {"past 2 GiB, from the end", INT32_MAX - 50, FB_SEEK_END, EOVERFLOW},
        {"past 4 GiB, from the position", int64_t{1} << 32, FB_SEEK_CURRENT, EOVERFLOW},
    };
    for (const Row& row : rows) {
        // Clears FB_ERROR alone, so that each row has to set it anew while the flags that describe
        // the buffered data survive.
        block->flags &= static_cast<uint8_t>(~FB_ERROR);
        errno = 0;
        const int16_t result = block_seek64(block.get(), row.offset, row.whence);
        dos_check::fault_seen(row.what, result, block.get());
        CHECK(result == -1 && errno == row.reason && (block->flags & FB_ERROR) != 0);
        // Stays put: the logical position and the read data are as they were.
        CHECK(block_tell(block.get()) == 10);
    }
    CHECK(block_read(block.get(), bytes, 10) == 10 && dos_check::holds_pattern(bytes, 10, 10));
    // A move far past the end is allowed and writes nothing, so the length is still 100 after the
    // close.
    CHECK(block_seek(block.get(), INT32_MAX, FB_SEEK_START) == 0);  // the last position in reach
    CHECK(block_tell(block.get()) == INT32_MAX);
    CHECK(block_close(block.get()) == 0);
    CHECK(dos_check::dos_file_length(file_name) == 100);
}

// Run under DOS 5.0, sync is 68h; under 3.20 (dos.fault_check_dos320), a
// duplicate of the handle closed. DOSBox's 68h succeeds without making the
// bytes visible through another handle, so only the results are checked.
void open_read_count_and_sync() {
    dos_check::begin("open never creates; read_count; sync");
    // Earlier cases leave this file behind, and the open below needs the name to be missing.
    delete_if_exists(file_name);
    errno = 0;
    // The temporary object lives until the whole expression has been evaluated, so errno is read
    // before its destructor runs.
    CHECK(BufferedFile::open(file_name, FB_ACCESS_READ, 0).block() == nullptr && errno == ENOENT);
    CHECK(!platform_file.exists(file_name));
    CHECK(dos_check::dos_folder(0x3900, folder_name));
    errno = 0;
    CHECK(BufferedFile::open(folder_name, FB_ACCESS_READ, 0).block() == nullptr && errno == EACCES);
    CHECK(dos_check::dos_folder(0x3A00, folder_name));

    BufferedFile file = BufferedFile::create(file_name, FB_ACCESS_READWRITE, 0);
    CHECK(file.block() != nullptr);
    dos_check::fill_pattern(bytes, 0, 10);
    file.write(bytes, 10);
    CHECK(file.sync() == 0 && block_sync(file.block()) == 0);
    // The major version is in the high byte and the minor in the low one: 0x031E is 3.30, so 3.20
    // (0x0314) reports the duplicate. This line only prints the form; it does not choose it.
    std::printf("sync through %s\n", dos_version() >= 0x031E ? "68h" : "a duplicate closed");
    // The handle stays open after either form.
    dos_check::fill_pattern(bytes, 10, 10);
    file.write(bytes, 10);
    CHECK(file.close_checked() == 0);

    BufferedFile again = BufferedFile::open(file_name, FB_ACCESS_READ, 0);
    CHECK(again.block() != nullptr);
    // Asking for 30 of 20 bytes returns the short count and sets end of file without an error.
    CHECK(again.read_count(bytes, 30) == 20 && dos_check::holds_pattern(bytes, 0, 20));
    CHECK(again.eof() && !again.error());
}

void reopen_refusal_and_null_name() {
    unsigned char in[10];
    dos_check::begin("a block with a file refuses open and create");
    CHECK(dos_check::write_pattern_file(file_name, 64, 100));
    Block block(64);
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READ) == 0);
    const int16_t handle = block->handle;
    CHECK(block_read(block.get(), in, 10) == 10);
    errno = 0;
    CHECK(block_open(block.get(), file_name, FB_ACCESS_READ) == -1 && errno == EBUSY);
    CHECK(block_create(block.get(), file_name, FB_ACCESS_READWRITE) == -1 && errno == EBUSY);
    // The flags must be exactly FB_FILLED: a refusal neither marks an error nor drops the 54
    // unread bytes, and the next read goes on at position 10.
    CHECK(block->handle == handle && block->flags == FB_FILLED);
    CHECK(block_read(block.get(), in, 10) == 10 && dos_check::holds_pattern(in, 10, 10));
    CHECK(block_close(block.get()) == 0);

    dos_check::begin("a null name is the empty name");
    errno = 0;
    // The block was closed just above, so the refusal comes from the name and not from EBUSY.
    CHECK(block_open(block.get(), nullptr, FB_ACCESS_READ) == -1 && block->handle == -1);
    dos_check::fault_seen("open of a null name", -1, block.get());
    CHECK(errno == ENOENT);
    CHECK(block_create(block.get(), nullptr, FB_ACCESS_READWRITE) == -1 && block->handle == -1);
    dos_check::fault_seen("create of a null name", -1, block.get());
    BufferedFile none(nullptr, 2, 0);
    CHECK(none.block() == nullptr);
    // There is no result to check; the call only has to return.
    delete_if_exists(nullptr);
}

}  // namespace

// The cases share one file name, and each that needs the file builds it or deletes it first, so
// none relies on what the one before left there.
int main() {
    missing_file_and_path();
    folder_as_a_file();
    handles_used_up();
    invalid_handle();
    access_refuses_the_transfer();
    moves_out_of_reach();
    open_read_count_and_sync();
    reopen_refusal_and_null_name();
    delete_if_exists(file_name);
    return dos_check::summary();
}
