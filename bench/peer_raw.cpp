// The copy workload with system calls made by hand: one read(2) per bufferful,
// records served and collected with memcpy, one write(2) per full buffer and
// the rest at close. The floor that the other programs are measured against.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "bench/peer_common.h"

namespace {

// One index serves both directions, so between two opens a HandFile is either only read or only
// written.
struct HandFile {
    int fd = -1;
    int used = 0;    // reading: bytes taken from the buffer; writing: bytes pending
    int filled = 0;  // reading: bytes the last read brought
    unsigned char buffer[bench::buffer_size];
};

HandFile input;
HandFile scratch;

// The two HandFile objects are reused in every pass, so the indexes are reset here. A failed open
// leaves fd at -1, which main tests.
void open_file(HandFile& file, const char* name) {
    bench::create_if_missing(name);
    file.fd = ::open(name, O_RDWR | O_CLOEXEC);
    file.used = 0;
    file.filled = 0;
}

void read_record(HandFile& file, unsigned char* to) {
    // A full buffer holds 4096 / 32 = 128 whole records, so after full reads each record is served
    // here, except the one that finds the buffer used up. The loop below refills for that one, and
    // joins a record split by a short read.
    if (file.filled - file.used >= bench::record_size) {
        std::memcpy(to, file.buffer + file.used, bench::record_size);
        file.used += bench::record_size;
        return;
    }
    int wanted = bench::record_size;
    while (wanted > 0) {
        if (file.used == file.filled) {
            const ssize_t got = ::read(file.fd, file.buffer, sizeof file.buffer);
            file.used = 0;
            file.filled = got > 0 ? static_cast<int>(got) : 0;
            // End of file and a read error end alike: the rest of the record keeps its old bytes,
            // and the caller is not told.
            if (file.filled == 0) {
                return;
            }
        }
        const int take = wanted < file.filled - file.used ? wanted : file.filled - file.used;
        std::memcpy(to, file.buffer + file.used, static_cast<size_t>(take));
        file.used += take;
        to += take;
        wanted -= take;
    }
}

void write_record(HandFile& file, const unsigned char* from) {
    if (bench::buffer_size - file.used >= bench::record_size) {
        std::memcpy(file.buffer + file.used, from, bench::record_size);
        file.used += bench::record_size;
        return;
    }
    int left = bench::record_size;
    while (left > 0) {
        // A full buffer is written only when the next record arrives: record 128 fills it, record
        // 129 sends it out.
        if (file.used == bench::buffer_size) {
            if (::write(file.fd, file.buffer, sizeof file.buffer) < 0) {
                return;
            }
            file.used = 0;
        }
        const int room = bench::buffer_size - file.used;
        const int put = left < room ? left : room;
        std::memcpy(file.buffer + file.used, from, static_cast<size_t>(put));
        file.used += put;
        from += put;
        left -= put;
    }
}

// Pass flush only for a file that was written; on one that was read, used counts bytes taken, and
// flushing would write them back into it. Of the 160,000 bytes of a pass, 39 full buffers
// (159,744) go out in write_record, and the last 256 here.
void close_file(HandFile& file, bool flush) {
    if (flush && file.used > 0) {
        if (::write(file.fd, file.buffer, static_cast<size_t>(file.used)) < 0) {
            file.used = 0;
        }
    }
    ::close(file.fd);
    file.fd = -1;
}

}  // namespace

int main() {
    bench::console_begin();
    for (int pass = 0; pass < bench::passes; ++pass) {
        bench::console_pass();
        open_file(input, bench::input_name);
        // The open does not truncate, so the old scratch file is removed first and open_file makes
        // an empty one.
        bench::delete_scratch();
        open_file(scratch, bench::scratch_name);
        if (input.fd < 0 || scratch.fd < 0) {
            return 1;
        }
        for (int i = 0; i < bench::records_per_pass; ++i) {
            read_record(input, bench::record);
            write_record(scratch, bench::record);
        }
        close_file(scratch, true);
        close_file(input, false);
    }
    bench::delete_scratch();
    bench::console_end();
    return bench::finish();
}
