#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tests/support/platform_spy.h"

namespace torvane::testing {

/// The fault the model's platform makes, as PlatformSpy::inject makes it for
/// the library: the nth call of one kind fails, is cut short or fails after
/// releasing its handle.
struct PlatformFault {
    PlatformCall call = PlatformCall::open;
    int nth = 0;  ///< 0: no fault
    FaultKind kind = FaultKind::fail;
    int32_t bytes = 0;  ///< what a short write takes
};

/// What a caller of a file block sees, over one file held in memory: the
/// file's bytes, the logical position (where the next byte read or written
/// belongs) and what the buffer holds: nothing, nothing after a drain, the last
/// fill with some of it unread, or bytes not yet written. The header's fields
/// are not kept: each state says what they must be.
///
/// The platform behaves as a real file does (a read at the end brings 0, a
/// target before the start is refused, a write on a read-only handle and a read
/// on a write-only one fail, every call without a handle fails), makes the
/// calls a block promises (one read per fill, one write per bufferful) and
/// fails where `fault` says, with EIO (ENOSPC for a short write).
class BlockModel {
public:
    enum class Buffer {
        empty,    ///< nothing buffered
        drained,  ///< nothing buffered, on the write side after a drain
        read,     ///< `held` is the last fill; its last `unread` bytes are not taken yet
        pending   ///< `held` is bytes that belong before the logical position, not yet written
    };

    BlockModel(int16_t size, bool exists, std::string bytes, PlatformFault fault = {});

    // The block's calls; a null name is `no_name`. Each sets `reason` first.
    int16_t open(uint8_t access, bool no_name = false);
    int16_t create(uint8_t access, bool no_name = false);
    int16_t close();
    int16_t flush();
    int16_t fill();
    /// Appends the delivered bytes to `delivered`.
    int16_t read(int16_t n, std::string* delivered);
    int16_t write(const char* src, int16_t n);
    int16_t rewind();
    int16_t seek(int32_t offset, uint8_t whence);
    int32_t tell();
    int16_t writeback();

    /// Changes every byte of the last fill, as a caller editing records in
    /// the buffer does before a write-back.
    void edit_fill();

    /// FB_FILLED and FB_PENDING from the buffer's state, with `status`.
    uint8_t flags() const;
    /// Where the platform's file position stands: past the unread bytes, or
    /// before the pending ones.
    int64_t file_position() const;
    bool writable() const { return writable_; }

    const int16_t size;
    bool exists;       ///< the file
    std::string file;  ///< its bytes as the platform has them
    bool has_file = false;
    uint8_t mode = 0;
    int64_t position = 0;  ///< the logical position
    Buffer buffer = Buffer::empty;
    std::string held;
    int32_t unread = 0;
    uint8_t status = 0;  ///< FB_ERROR and FB_EOF
    int reason = 0;      ///< errno after the last call failed; 0 when it gives none
    std::array<int, platform_call_kinds> calls{};
    bool fault_hit = false;

private:
    bool busy();
    void forget_buffer(Buffer now);
    bool flag_error(int why);
    bool seek_to(int64_t offset, uint8_t whence, bool to_32_bits);
    bool move(uint8_t whence, int64_t offset, bool to_32_bits, int64_t* target);
    void take(int32_t n, std::string* delivered);
    int16_t fill_here();
    bool drain(std::string bytes, int64_t at);

    // The platform: each counts its call and may be the faulted one.
    bool faulted(PlatformCall call);
    bool failed(int why);
    int32_t failed_transfer(int why);
    bool platform_open(bool no_name);
    bool platform_create(bool no_name);
    int32_t platform_read(int64_t at, std::string* bytes);
    int32_t platform_write(int64_t at, const std::string& bytes);
    bool platform_seek(uint8_t whence, int64_t offset, int64_t* target);
    int16_t platform_close();

    PlatformFault fault_;
    bool readable_ = false;
    bool writable_ = false;
};

}  // namespace torvane::testing
