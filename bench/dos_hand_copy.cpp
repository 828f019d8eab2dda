// The driver's copy workload written by hand over the DOS handle calls
// (INT 21h): the floor that TORVANE.COM is measured against on DOS. Shaped as
// the hand-made buffer of ways.h: one DOS read or write per bufferful, a
// record the buffer holds is one copy. Around the copy it makes the DOS calls
// the library makes for the driver: an existence test before each open, and a
// create when the name is missing; an existence test before the delete.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dos_call.h>
#include "driver/workload.h"

namespace {

namespace workload = torvane::workload;

// The hand-made buffer's size, the library's default.
constexpr uint16_t buffer_size = 4096;
unsigned char record[workload::record_size];

bool dos_exists(const char* name) {
    return !dos_file_attributes(name).failed;
}

// The handle, or -1.
int16_t dos_handle(DosResult result) {
    return result.failed ? int16_t{-1} : static_cast<int16_t>(result.value);
}

// The count moved, 0 on failure.
uint16_t dos_moved(DosResult result) {
    return result.failed ? 0 : static_cast<uint16_t>(result.value);
}

class DosHandFile {
public:
    /// As the file object opens: a missing file is made first (6Ch, open or
    /// create), then the file is opened for reading and writing (3Dh).
    bool open(const char* name, uint16_t buffer) {
        buffer_ = static_cast<unsigned char*>(std::malloc(buffer));
        size_ = buffer;
        taken_ = filled_ = pending_ = 0;
        if (!dos_exists(name)) {
            const int16_t made = dos_handle(dos_extended_open(name, 0x0002, 0x0011));
            if (made >= 0) {
                dos_close_handle(static_cast<uint16_t>(made));
            }
        }
        handle_ = dos_handle(dos_open_file(name, 0x02));
        return handle_ >= 0 && buffer_ != nullptr;
    }
    uint16_t read(void* to, uint16_t n) {
        if (n <= filled_ - taken_) {
            std::memcpy(to, buffer_ + taken_, n);
            taken_ += n;
            return n;
        }
        auto* into = static_cast<unsigned char*>(to);
        uint16_t delivered = 0;
        while (delivered < n) {
            if (taken_ == filled_ && !refill()) {
                break;
            }
            const uint16_t left = n - delivered;
            const uint16_t take = left < filled_ - taken_ ? left : filled_ - taken_;
            std::memcpy(into + delivered, buffer_ + taken_, take);
            taken_ += take;
            delivered += take;
        }
        return delivered;
    }
    bool write(const void* from, uint16_t n) {
        if (n <= size_ - pending_) {
            std::memcpy(buffer_ + pending_, from, n);
            pending_ += n;
            return true;
        }
        const auto* bytes = static_cast<const unsigned char*>(from);
        while (n > 0) {
            if (pending_ == size_ && !flush()) {
                return false;
            }
            const uint16_t put = n < size_ - pending_ ? n : size_ - pending_;
            std::memcpy(buffer_ + pending_, bytes, put);
            pending_ += put;
            bytes += put;
            n -= put;
        }
        return true;
    }
    void close() {
        flush();
        dos_close_handle(static_cast<uint16_t>(handle_));
        std::free(buffer_);
    }

private:
    bool refill() {
        taken_ = 0;
        filled_ = dos_moved(dos_read_handle(static_cast<uint16_t>(handle_), buffer_, size_));
        return filled_ > 0;
    }
    bool flush() {
        const uint16_t n = pending_;
        pending_ = 0;
        return n == 0 ||
               dos_moved(dos_write_handle(static_cast<uint16_t>(handle_), buffer_, n)) == n;
    }

    int16_t handle_ = -1;
    unsigned char* buffer_ = nullptr;
    uint16_t size_ = 0;
    uint16_t taken_ = 0;    // reading: bytes of the buffer taken
    uint16_t filled_ = 0;   // reading: bytes the last read brought
    uint16_t pending_ = 0;  // writing: bytes waiting for the file
};

void delete_scratch() {
    if (dos_exists(workload::scratch_name)) {
        dos_delete_file(workload::scratch_name);
    }
}

}  // namespace

int main() {
    workload::console_begin();
    for (int pass = 0; pass < workload::passes; ++pass) {
        workload::console_pass();
        DosHandFile input;
        const bool have_input = input.open(workload::input_name, buffer_size);
        delete_scratch();
        DosHandFile scratch;
        if (!scratch.open(workload::scratch_name, buffer_size) || !have_input) {
            return 1;
        }
        for (int i = 0; i < workload::records_per_pass; ++i) {
            input.read(record, workload::record_size);
            scratch.write(record, workload::record_size);
        }
        scratch.close();
        input.close();
    }
    delete_scratch();
    workload::console_end();
    return 0;
}
