/*
 * Puts counting hooks into the global platform_file table for the life of a PlatformSpy, and can
 * make one chosen call fail. Each hook goes through SpyHooks::fault, which counts the call and
 * asks take_fault whether the armed fault is due; otherwise the call goes on to the table saved by
 * the constructor. The hooks find their spy through one global pointer, so only one spy can exist
 * at a time.
 */
#include "tests/support/platform_spy.h"

#include <cerrno>
#include <stdexcept>

namespace torvane::testing {
namespace {
// Set before the hooks enter the table and cleared after they leave it, so the hooks use it
// without a null test.
PlatformSpy* active = nullptr;
}

const char* call_name(PlatformCall call) {
    // Indexed by the enum's value, so the names must stand in the order of the enumerators.
    static const char* const names[platform_call_kinds] = {
        "open",   "create", "read",         "write", "seek",   "close",    "exists",
        "remove", "sync",   "is_directory", "pread", "pwrite", "duplicate"};
    return names[static_cast<int>(call)];
}

struct SpyHooks {
    // A faulted call leaves the reason a failing system call gives: EIO, or
    // ENOSPC for a write cut short.
    static bool fault(PlatformCall call, FaultKind* kind = nullptr, int32_t* bytes = nullptr) {
        PlatformSpy& spy = *active;
        // Counted before the fault is looked up, so failed calls show in the counts too.
        ++spy.counts_[static_cast<int>(call)];
        FaultKind k{};
        int32_t b = 0;
        const bool hit = spy.take_fault(call, &k, &b);
        if (hit) {
            errno = k == FaultKind::short_write ? ENOSPC : EIO;
        }
        if (kind != nullptr) {
            *kind = k;
        }
        if (bytes != nullptr) {
            *bytes = b;
        }
        return hit;
    }
    static int16_t open(const char* path, uint8_t access) {
        return fault(PlatformCall::open) ? -1 : active->saved_.open(path, access);
    }
    static int16_t create(const char* path, bool truncate) {
        return fault(PlatformCall::create) ? -1 : active->saved_.create(path, truncate);
    }
    static int32_t read(int16_t handle, void* buffer, int32_t n) {
        // The size asked for is noted even when the call then fails.
        active->read_sizes.push_back(n);
        return fault(PlatformCall::read) ? -1 : active->saved_.read(handle, buffer, n);
    }
    // A write or a pwrite of n bytes: failed, cut short to the fault's bytes
    // for real, or passed on whole; `write` makes the real call of a count.
    template <typename Write>
    static int32_t written(PlatformCall call, int32_t n, Write write) {
        FaultKind kind{};
        int32_t bytes = 0;
        if (fault(call, &kind, &bytes)) {
            // With a fault of 3 bytes and n = 10, three bytes are really written; with a fault of
            // 20 bytes, n caps the write at 10.
            return kind == FaultKind::short_write ? write(bytes < n ? bytes : n) : -1;
        }
        return write(n);
    }
    static int32_t write(int16_t handle, const void* buffer, int32_t n) {
        active->write_sizes.push_back(n);
        return written(PlatformCall::write, n,
                       [=](int32_t count) { return active->saved_.write(handle, buffer, count); });
    }
    static int16_t seek(int16_t handle, int64_t offset, uint8_t whence, int64_t* position) {
        active->seek_whence.push_back(whence);
        return fault(PlatformCall::seek) ? -1
                                         : active->saved_.seek(handle, offset, whence, position);
    }
    static int32_t pread(int16_t handle, void* buffer, int32_t n, int64_t position) {
        return fault(PlatformCall::pread) ? -1 : active->saved_.pread(handle, buffer, n, position);
    }
    static int32_t pwrite(int16_t handle, const void* buffer, int32_t n, int64_t position) {
        return written(PlatformCall::pwrite, n, [=](int32_t count) {
            return active->saved_.pwrite(handle, buffer, count, position);
        });
    }
    static int16_t close(int16_t handle) {
        if (fault(PlatformCall::close)) {
            // The handle is really closed, so a faulted close leaks no descriptor; errno is kept
            // aside because the real close may overwrite it.
            const int reason = errno;
            active->saved_.close(handle);
            errno = reason;
            return -1;
        }
        return active->saved_.close(handle);
    }
    static bool exists(const char* path) {
        // The result of fault is not used here, nor in remove and is_directory: the call is
        // counted, and the real one runs even when a fault falls due.
        fault(PlatformCall::exists);
        return active->saved_.exists(path);
    }
    static void remove(const char* path) {
        fault(PlatformCall::remove);
        active->saved_.remove(path);
    }
    static int16_t sync(int16_t handle) {
        return fault(PlatformCall::sync) ? -1 : active->saved_.sync(handle);
    }
    static bool is_directory(int16_t handle) {
        fault(PlatformCall::is_directory);
        return active->saved_.is_directory(handle);
    }
    static int16_t duplicate(int32_t handle) {
        return fault(PlatformCall::duplicate) ? -1 : active->saved_.duplicate(handle);
    }
};

PlatformSpy::PlatformSpy() : saved_(platform_file) {
    // Throwing before active or the table changes leaves the first spy at work; the destructor
    // does not run for an object whose constructor threw.
    if (active != nullptr) {
        throw std::logic_error("one PlatformSpy at a time");
    }
    active = this;
    // By name, so that an entry the spy does not know reaches the saved call.
    platform_file.open = SpyHooks::open;
    platform_file.create = SpyHooks::create;
    platform_file.read = SpyHooks::read;
    platform_file.write = SpyHooks::write;
    platform_file.seek = SpyHooks::seek;
    platform_file.pread = SpyHooks::pread;
    platform_file.pwrite = SpyHooks::pwrite;
    platform_file.close = SpyHooks::close;
    platform_file.exists = SpyHooks::exists;
    platform_file.remove = SpyHooks::remove;
    platform_file.sync = SpyHooks::sync;
    platform_file.is_directory = SpyHooks::is_directory;
    platform_file.duplicate = SpyHooks::duplicate;
}

PlatformSpy::~PlatformSpy() {
    platform_file = saved_;
    active = nullptr;
}

int PlatformSpy::total_calls() const {
    int total = 0;
    for (int count : counts_) {
        total += count;
    }
    return total;
}

// An armed fault and its countdown are left as they are.
void PlatformSpy::reset_counts() {
    for (int& count : counts_) {
        count = 0;
    }
    read_sizes.clear();
    write_sizes.clear();
    seek_whence.clear();
}

// nth counts matching calls from here on, with 1 for the next one; 0 or less arms nothing. A new
// call replaces a fault still waiting.
void PlatformSpy::inject(PlatformCall call, int nth, FaultKind kind, int32_t bytes) {
    fault_call_ = call;
    fault_countdown_ = nth;
    fault_kind_ = kind;
    fault_bytes_ = bytes;
    fault_hit_ = false;
}

bool PlatformSpy::take_fault(PlatformCall call, FaultKind* kind, int32_t* bytes) {
    // The order of the tests matters: the countdown drops only for a call of the armed kind. With
    // nth = 2 the first such call takes it to 1 and passes, the second takes it to 0 and fails,
    // and from then on the first test lets everything through, so a fault strikes once.
    if (fault_countdown_ <= 0 || call != fault_call_ || --fault_countdown_ != 0) {
        return false;
    }
    fault_hit_ = true;
    *kind = fault_kind_;
    *bytes = fault_bytes_;
    return true;
}

}  // namespace torvane::testing
