#pragma once

#include <cstdint>
#include <vector>

#include "src/filelib/platform_file.h"

namespace torvane::testing {

enum class PlatformCall {
    open,
    create,
    read,
    write,
    seek,
    close,
    exists,
    remove,
    sync,
    is_directory,
    pread,
    pwrite,
    duplicate
};
inline constexpr int platform_call_kinds = 13;

/// The call's name, for messages.
const char* call_name(PlatformCall call);

/// What an injected fault makes of one platform call; errno is then EIO, or
/// ENOSPC for a short write.
enum class FaultKind {
    fail,        ///< report failure without calling the system; a close closes for
                 ///< real first, as every system releases the handle of a failed close
    short_write  ///< write (or pwrite) only `bytes` of the request for real and report that
};

/// Puts itself in front of the real platform calls while it lives: counts every
/// call, records the sizes of reads and writes, and makes chosen calls fail.
/// Every call that is not faulted reaches the calls the table held before, the
/// system's own unless a test put others there.
class PlatformSpy {
public:
    PlatformSpy();
    ~PlatformSpy();
    PlatformSpy(const PlatformSpy&) = delete;
    PlatformSpy& operator=(const PlatformSpy&) = delete;

    /// Calls of one kind since the spy was installed or last reset.
    int calls(PlatformCall call) const { return counts_[static_cast<int>(call)]; }
    int total_calls() const;
    /// Forgets the counts and sizes so far (faults stay armed).
    void reset_counts();

    /// The n-th call of `call` from now on (1 = the next one) is faulted.
    void inject(PlatformCall call, int nth, FaultKind kind = FaultKind::fail, int32_t bytes = 0);
    /// True when an injected fault has been used.
    bool fault_hit() const { return fault_hit_; }

    std::vector<int32_t> read_sizes;   ///< bytes asked of each read
    std::vector<int32_t> write_sizes;  ///< bytes asked of each write
    std::vector<uint8_t> seek_whence;  ///< whence of each seek

private:
    friend struct SpyHooks;
    bool take_fault(PlatformCall call, FaultKind* kind, int32_t* bytes);

    PlatformFileCalls saved_;
    int counts_[platform_call_kinds] = {};
    PlatformCall fault_call_ = PlatformCall::open;
    int fault_countdown_ = 0;
    FaultKind fault_kind_ = FaultKind::fail;
    int32_t fault_bytes_ = 0;
    bool fault_hit_ = false;
};

}  // namespace torvane::testing
