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
#include "bench/copy_console.h"

namespace {

bool dos_exists(const char* name) {
    DosRegisters r = {0x4300, 0, 0, dos_offset(name), 0};
    return !dos_call(r);
}

void dos_delete(const char* name) {
    DosRegisters r = {0x4100, 0, 0, dos_offset(name), 0};
    dos_call(r);
}

// The handle, or -1.
int16_t dos_handle(DosRegisters& r) {
    return dos_call(r) ? int16_t{-1} : static_cast<int16_t>(r.ax);
}

void dos_close(int16_t handle) {
    DosRegisters r = {0x3E00, static_cast<uint16_t>(handle), 0, 0, 0};
    dos_call(r);
}

// 3Fh or 40h: the count moved, 0 on failure.
uint16_t dos_transfer(uint16_t function, int16_t handle, void* buffer, uint16_t n) {
    DosRegisters r = {function, static_cast<uint16_t>(handle), n, dos_offset(buffer), 0};
    return dos_call(r) ? 0 : r.ax;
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
            DosRegisters r = {0x6C00, 0x0002, 0, 0x0011, dos_offset(name)};
            const int16_t made = dos_handle(r);
            if (made >= 0) {
                dos_close(made);
            }
        }
        DosRegisters r = {0x3D02, 0, 0, dos_offset(name), 0};
        handle_ = dos_handle(r);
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
        dos_close(handle_);
        std::free(buffer_);
    }

private:
    bool refill() {
        taken_ = 0;
        filled_ = dos_transfer(0x3F00, handle_, buffer_, size_);
        return filled_ > 0;
    }
    bool flush() {
        const uint16_t n = pending_;
        pending_ = 0;
        return n == 0 || dos_transfer(0x4000, handle_, buffer_, n) == n;
    }

    int16_t handle_ = -1;
    unsigned char* buffer_ = nullptr;
    uint16_t size_ = 0;
    uint16_t taken_ = 0;    // reading: bytes of the buffer taken
    uint16_t filled_ = 0;   // reading: bytes the last read brought
    uint16_t pending_ = 0;  // writing: bytes waiting for the file
};

void delete_scratch() {
    if (dos_exists(bench::scratch_name)) {
        dos_delete(bench::scratch_name);
    }
}

}  // namespace

int main() {
    bench::console_begin();
    for (int pass = 0; pass < bench::passes; ++pass) {
        bench::console_pass();
        DosHandFile input;
        const bool have_input = input.open(bench::input_name, bench::buffer_size);
        delete_scratch();
        DosHandFile scratch;
        if (!scratch.open(bench::scratch_name, bench::buffer_size) || !have_input) {
            return 1;
        }
        for (int i = 0; i < bench::records_per_pass; ++i) {
            input.read(bench::record, bench::record_size);
            scratch.write(bench::record, bench::record_size);
        }
        scratch.close();
        input.close();
    }
    delete_scratch();
    bench::console_end();
    return 0;
}
