#include "tests/support/block_model.h"

#include <algorithm>
#include <cerrno>

#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"

namespace torvane::testing {
namespace {

// What an open makes of the two low bits of its access code; the bits above
// them change nothing here.
struct Access {
    uint8_t mode;
    bool readable;
    bool writable;
    bool at_end;
};
constexpr Access kOpenAccess[4] = {
    {FB_MODE_READ, true, false, false},
    {FB_MODE_WRITE, false, true, false},
    {FB_MODE_READWRITE, true, true, false},
    {FB_MODE_APPEND, true, true, true},
};

std::size_t at_index(int64_t at) {
    return static_cast<std::size_t>(at);
}

}  // namespace

BlockModel::BlockModel(int16_t size_, bool exists_, std::string bytes, PlatformFault fault)
    : size(size_),
      exists(exists_),
      file(exists_ ? std::move(bytes) : std::string()),
      fault_(fault) {}

uint8_t BlockModel::flags() const {
    return static_cast<uint8_t>(status | (buffer == Buffer::read ? FB_FILLED : 0) |
                                (buffer == Buffer::pending ? FB_PENDING : 0));
}

int64_t BlockModel::file_position() const {
    switch (buffer) {
        case Buffer::read:
            return position + unread;
        case Buffer::pending:
            return position - static_cast<int64_t>(held.size());
        default:
            return position;
    }
}

void BlockModel::edit_fill() {
    if (buffer == Buffer::read) {
        for (char& c : held) {
            c = static_cast<char>(c ^ 0x5A);
        }
    }
}

// Leaves the buffer holding nothing; the logical position is where the
// platform stands.
void BlockModel::forget_buffer(Buffer now) {
    position = file_position();
    buffer = now;
    held.clear();
    unread = 0;
}

// A platform call failed, or the block refused the call: FB_ERROR and the reason.
bool BlockModel::flag_error(int why) {
    status |= FB_ERROR;
    reason = why;
    return false;
}

// ---------------------------------------------------------------------------
// Opening and closing.

// A block that has a file refuses another: the file, its pending bytes, its
// position and its flags stay as they are.
bool BlockModel::busy() {
    reason = has_file ? EBUSY : 0;
    return has_file;
}

int16_t BlockModel::open(uint8_t access, bool no_name) {
    if (busy()) {
        return -1;
    }
    forget_buffer(Buffer::empty);
    status = 0;
    const Access& how = kOpenAccess[access & 3];
    mode = how.mode;  // recorded before the platform is asked, so a failed open keeps it
    if (!platform_open(no_name)) {
        return -1;
    }
    has_file = true;
    readable_ = how.readable;
    writable_ = how.writable;
    position = 0;
    int64_t end = 0;
    if (how.at_end) {
        if (!platform_seek(FB_SEEK_END, 0, &end)) {
            flag_error(reason);
            const int why = reason;  // the caller learns why the move failed
            platform_close();
            reason = why;
            has_file = false;
            return -1;
        }
        position = end;
    }
    return 0;
}

int16_t BlockModel::create(uint8_t access, bool no_name) {
    if (busy()) {
        return -1;
    }
    forget_buffer(Buffer::empty);
    status = 0;
    mode = 0;
    if (!platform_create(no_name)) {
        return -1;
    }
    has_file = true;
    readable_ = true;
    writable_ = true;
    position = 0;
    mode = static_cast<uint8_t>(access + 1);  // the whole byte, whatever the access asks
    return 0;
}

// A failed platform close leaves the block as a clean one does.
int16_t BlockModel::close() {
    if (flush() != 0) {
        return -1;
    }
    const int16_t closed = platform_close();
    has_file = false;
    mode = 0;
    status = 0;
    return closed;
}

// ---------------------------------------------------------------------------
// Moving bytes.

// Pending bytes go to the file; unread bytes are skipped.
int16_t BlockModel::flush() {
    reason = 0;
    if (buffer == Buffer::pending) {
        const int64_t at = file_position();
        if (!drain(std::move(held), at)) {
            return -1;
        }
    }
    forget_buffer(Buffer::empty);
    return 0;
}

int16_t BlockModel::fill() {
    if (buffer == Buffer::pending && flush() != 0) {
        return 0;
    }
    reason = 0;
    return fill_here();
}

// Every byte comes through a fill; the read ends when n bytes are delivered
// and the buffer still holds an unread byte, or when a fill brings nothing.
int16_t BlockModel::read(int16_t n, std::string* delivered) {
    reason = 0;
    if (n < 0) {
        return 0;
    }
    if (buffer == Buffer::read && unread > n) {
        take(n, delivered);
        return n;
    }
    if (buffer != Buffer::read && flush() != 0) {
        return 0;  // the pending bytes did not reach the file
    }
    int32_t done = unread;
    take(unread, delivered);
    for (;;) {
        const int32_t got = fill_here();
        if (got == 0) {
            return static_cast<int16_t>(done);
        }
        const int32_t part = std::min(got, n - done);
        take(part, delivered);
        done += part;
        if (unread > 0) {
            return static_cast<int16_t>(done);
        }
    }
}

// The bytes join what is pending. When all that no longer fits the buffer,
// each whole bufferful of it goes to the file, one platform write each, and
// the rest stays pending.
int16_t BlockModel::write(const char* src, int16_t n) {
    reason = 0;
    if (n <= 0) {
        return 0;  // nothing changes
    }
    if (buffer == Buffer::read) {
        // The unread bytes go back, so the bytes land at the logical position.
        int64_t ignored = 0;
        if (unread > 0 && !platform_seek(FB_SEEK_CURRENT, -unread, &ignored)) {
            flag_error(reason);
            return 0;
        }
        unread = 0;  // the platform now stands at the logical position
        forget_buffer(Buffer::empty);
        status &= static_cast<uint8_t>(~FB_EOF);  // the move back, as a seek, clears it
    }
    const int64_t at = file_position();
    const auto bufferful = static_cast<std::size_t>(size);
    if (held.size() + at_index(n) <= bufferful) {
        buffer = Buffer::pending;
        held.append(src, at_index(n));
        position = at + static_cast<int64_t>(held.size());
        return n;
    }
    const std::string all = held + std::string(src, at_index(n));
    const std::size_t whole = all.size() / bufferful * bufferful;
    for (std::size_t from = 0; from < whole; from += bufferful) {
        if (!drain(all.substr(from, bufferful), at + static_cast<int64_t>(from))) {
            return 0;
        }
    }
    if (whole < all.size()) {
        buffer = Buffer::pending;
        held = all.substr(whole);
        position = at + static_cast<int64_t>(all.size());
    }
    return n;
}

void BlockModel::take(int32_t n, std::string* delivered) {
    delivered->append(held, held.size() - at_index(unread), at_index(n));
    unread -= n;
    position += n;
}

// One platform read of a bufferful where the platform stands.
int16_t BlockModel::fill_here() {
    const int64_t at = file_position();
    std::string bytes;
    const int32_t got = platform_read(at, &bytes);
    if (got < 0) {
        status |= FB_ERROR;
    } else if (got == 0) {
        status |= FB_EOF;
    }
    buffer = Buffer::read;
    held = bytes;
    unread = static_cast<int32_t>(bytes.size());
    position = at;
    return static_cast<int16_t>(bytes.size());
}

// The bytes leave the buffer whatever the platform makes of them.
bool BlockModel::drain(std::string bytes, int64_t at) {
    buffer = Buffer::drained;
    held.clear();
    unread = 0;
    const int32_t put = platform_write(at, bytes);
    position = at + std::max(put, 0);
    if (put < 0) {
        status |= FB_ERROR;
        return false;
    }
    if (put < static_cast<int32_t>(bytes.size())) {
        status |= FB_EOF;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Positioning.

int16_t BlockModel::rewind() {
    status &= static_cast<uint8_t>(~FB_ERROR);
    return seek_to(0, FB_SEEK_START, false) ? 0 : -1;
}

int16_t BlockModel::seek(int32_t offset, uint8_t whence) {
    return seek_to(offset, whence, true) ? 0 : -1;
}

// A move forward inside the unread bytes stays in the buffer. Any other gives
// the buffer up: pending bytes are written first, read data only once the
// move is made, so a move that fails keeps the logical position.
bool BlockModel::seek_to(int64_t offset, uint8_t whence, bool to_32_bits) {
    reason = 0;
    if (whence > FB_SEEK_END) {
        return flag_error(EINVAL);  // before anything else
    }
    status &= static_cast<uint8_t>(~FB_EOF);
    if (buffer == Buffer::read && whence == FB_SEEK_CURRENT && offset >= 0 && offset < unread) {
        unread -= static_cast<int32_t>(offset);
        position += offset;
        return true;
    }
    if (buffer != Buffer::read && flush() != 0) {
        return false;
    }
    // The platform counts a relative move from where it stands.
    const int64_t by = whence == FB_SEEK_CURRENT ? offset + position - file_position() : offset;
    int64_t target = 0;
    if (!move(whence, by, to_32_bits, &target)) {
        return false;
    }
    forget_buffer(Buffer::empty);
    position = target;
    return true;
}

// A target beyond INT32_MAX is refused for a 32-bit caller: the platform goes
// back where it was. From the end the platform is first asked where that is.
bool BlockModel::move(uint8_t whence, int64_t offset, bool to_32_bits, int64_t* target) {
    int64_t ignored = 0;
    if (to_32_bits && whence == FB_SEEK_END && !platform_seek(FB_SEEK_CURRENT, 0, &ignored)) {
        return flag_error(reason);
    }
    if (!platform_seek(whence, offset, target)) {
        return flag_error(reason);
    }
    if (to_32_bits && *target > INT32_MAX) {
        faulted(PlatformCall::seek);  // the way back, which the files here never fail
        return flag_error(EOVERFLOW);
    }
    return true;
}

int32_t BlockModel::tell() {
    reason = 0;
    int64_t ignored = 0;
    if (!platform_seek(FB_SEEK_CURRENT, 0, &ignored)) {
        flag_error(reason);
        return -1;
    }
    if (position > INT32_MAX) {
        flag_error(EOVERFLOW);
        return -1;
    }
    return static_cast<int32_t>(position);
}

// The last fill goes back over the stretch it came from; the logical position
// is then the end of that stretch. Without a fill that brought bytes nothing
// happens.
int16_t BlockModel::writeback() {
    reason = 0;
    if (buffer != Buffer::read || held.empty()) {
        return 0;
    }
    const std::string bytes = held;
    const auto n = static_cast<int64_t>(bytes.size());
    const int64_t start = file_position() - n;
    int64_t ignored = 0;
    if (!platform_seek(FB_SEEK_CURRENT, -n, &ignored)) {
        flag_error(reason);  // the buffer stays as it was
        return 0;
    }
    return drain(bytes, start) ? static_cast<int16_t>(n) : 0;
}

// ---------------------------------------------------------------------------
// The platform.

bool BlockModel::faulted(PlatformCall call) {
    const int made = ++calls[static_cast<std::size_t>(call)];
    if (call != fault_.call || made != fault_.nth) {
        return false;
    }
    fault_hit = true;
    return true;
}

bool BlockModel::failed(int why) {
    reason = why;
    return false;
}

int32_t BlockModel::failed_transfer(int why) {
    reason = why;
    return -1;
}

bool BlockModel::platform_open(bool no_name) {
    if (faulted(PlatformCall::open)) {
        return failed(EIO);
    }
    return no_name || !exists ? failed(ENOENT) : true;
}

bool BlockModel::platform_create(bool no_name) {
    if (faulted(PlatformCall::create)) {
        return failed(EIO);  // the system was not asked: nothing truncated
    }
    if (no_name) {
        return failed(ENOENT);
    }
    exists = true;
    file.clear();
    return true;
}

int32_t BlockModel::platform_read(int64_t at, std::string* bytes) {
    bytes->clear();
    if (faulted(PlatformCall::read)) {
        return failed_transfer(EIO);
    }
    if (!has_file || !readable_) {
        return failed_transfer(EBADF);
    }
    if (at < static_cast<int64_t>(file.size())) {
        *bytes = file.substr(at_index(at), static_cast<std::size_t>(size));
    }
    return static_cast<int32_t>(bytes->size());
}

// A write past the end leaves a hole of zero bytes.
int32_t BlockModel::platform_write(int64_t at, const std::string& bytes) {
    std::size_t n = bytes.size();
    const bool hit = faulted(PlatformCall::write);
    if (hit && fault_.kind != FaultKind::short_write) {
        return failed_transfer(EIO);
    }
    if (!has_file || !writable_) {
        return failed_transfer(EBADF);
    }
    if (hit) {  // cut short
        n = std::min(n, static_cast<std::size_t>(fault_.bytes));
        reason = ENOSPC;
    }
    if (file.size() < at_index(at) + n) {
        file.resize(at_index(at) + n, '\0');
    }
    file.replace(at_index(at), n, bytes, 0, n);
    return static_cast<int32_t>(n);
}

bool BlockModel::platform_seek(uint8_t whence, int64_t offset, int64_t* target) {
    if (faulted(PlatformCall::seek)) {
        return failed(EIO);
    }
    if (!has_file) {
        return failed(EBADF);
    }
    const int64_t base = whence == FB_SEEK_START     ? 0
                         : whence == FB_SEEK_CURRENT ? file_position()
                                                     : static_cast<int64_t>(file.size());
    if (base + offset < 0) {
        return failed(EINVAL);
    }
    *target = base + offset;
    return true;
}

int16_t BlockModel::platform_close() {
    if (faulted(PlatformCall::close)) {
        reason = EIO;
        return -1;
    }
    if (!has_file) {
        reason = EBADF;
        return -1;
    }
    return 0;
}

}  // namespace torvane::testing
