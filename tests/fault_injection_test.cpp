// Every platform call of a set of operation sequences is made to fail in turn.
// A model of the block on an in-memory file, given the same fault, says what
// each step returns, which flags and buffer it leaves, how many platform calls
// of each kind it makes, and which bytes end up in the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include <torvane/filelib/platform_file.h>
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::FaultKind;
using testing::open_descriptors;
using testing::PlatformCall;
using testing::PlatformSpy;

constexpr int16_t kSize = 64;       // buffer of every block here
// Smaller than the smallest piece the sequences drain (20 bytes), so a short write leaves
// something unwritten. With a piece of 5 bytes or fewer the shortfall would vanish and the write
// would look complete.
constexpr int32_t kShortBytes = 5;  // what a short write takes
// Offset of the buffer's bytes from the start of the FileBlock. The block's cursor counts from the
// same origin, so an empty buffer has its cursor at kStart.
constexpr uint16_t kStart = detail::block_buffer_start;

// The enum value is the index into the `calls` arrays and into the name table of call_name, so the
// order of that table must follow the enum.
int kind_index(PlatformCall call) {
    return static_cast<int>(call);
}

// The default value is the run without a fault: calls are counted from 1, so nth 0 never matches.
struct Fault {
    PlatformCall call = PlatformCall::open;
    int nth = 0;  // 0: no fault
    FaultKind kind = FaultKind::fail;
};

// The file as the model sees it, with PlatformSpy's counting and fault.
class ModelPlatform {
public:
    ModelPlatform(std::string bytes, Fault fault) : file(std::move(bytes)), fault_(fault) {}

    std::string file;
    int64_t position = 0;
    std::array<int, testing::platform_call_kinds> calls{};

    // Opening leaves the bytes alone, whereas create() empties them.
    bool open() {
        position = 0;
        return !faulted(PlatformCall::open);
    }
    bool create() {
        if (faulted(PlatformCall::create)) {
            return false;  // the system was not asked: nothing truncated
        }
        file.clear();
        position = 0;
        return true;
    }
    // Delivers at most kSize bytes. A 300-byte file gives four reads of 64, one of 44 and then 0;
    // a faulted read gives -1 and leaves the position where it was.
    int32_t read(std::string* bytes) {
        bytes->clear();
        if (faulted(PlatformCall::read)) {
            return -1;
        }
        // The position may lie at or beyond the end, and substr throws when it starts beyond it;
        // such a read delivers nothing.
        if (position < static_cast<int64_t>(file.size())) {
            *bytes = file.substr(static_cast<std::size_t>(position), kSize);
        }
        position += static_cast<int64_t>(bytes->size());
        return static_cast<int32_t>(bytes->size());
    }
    int32_t write(const std::string& bytes) {
        if (faulted(PlatformCall::write)) {
            if (fault_.kind != FaultKind::short_write) {
                return -1;
            }
            // A short write does put its first bytes in the file and moves the position past them,
            // so later calls carry on from there. A plain failure changes neither.
            const std::string taken = bytes.substr(0, kShortBytes);
            put(taken);
            return static_cast<int32_t>(taken.size());
        }
        put(bytes);
        return static_cast<int32_t>(bytes.size());
    }
    bool seek(int64_t offset, uint8_t whence) {
        if (faulted(PlatformCall::seek)) {
            return false;
        }
        // whence 0 counts from the start, 1 from the current position, and any other value from
        // the end of the file.
        const int64_t base = whence == 0   ? 0
                             : whence == 1 ? position
                                           : static_cast<int64_t>(file.size());
        // A target before the start is refused even without a fault, and the position stays. A
        // target beyond the end is accepted.
        if (base + offset < 0) {
            return false;
        }
        position = base + offset;
        return true;
    }
    int16_t close() {
        if (faulted(PlatformCall::close)) {
            // Two ways to fail: platform_close_released says the descriptor is gone despite the
            // error, -1 that it is still held.
            return fault_.kind == FaultKind::close_released ? platform_close_released : -1;
        }
        return 0;
    }

private:
    bool faulted(PlatformCall call) {
        // The faulted call is counted as well, because these totals are compared with the spy's.
        // Only one call can match: with nth 2, calls 1 and 3 of that kind go through.
        const int made = ++calls[kind_index(call)];
        return call == fault_.call && made == fault_.nth;
    }
    void put(const std::string& bytes) {
        const auto at = static_cast<std::size_t>(position);
        // Grows the file before replacing, so 20 bytes at position 290 of a 300-byte file make it
        // 310 long. A gap left by a position beyond the end is filled with zero bytes.
        if (file.size() < at + bytes.size()) {
            file.resize(at + bytes.size(), '\0');
        }
        file.replace(at, bytes.size(), bytes);
        position += static_cast<int64_t>(bytes.size());
    }

    Fault fault_;
};

// What the block promises, step by step: bufferfuls go to the file whole; a
// failed one is dropped and the buffer drained; read data is given back before
// a write; pending bytes are written before a read.
class ModelBlock {
public:
    explicit ModelBlock(ModelPlatform& platform) : platform_(platform) {}

    bool open = false;
    // Stays true for a fill that delivered nothing, at the end of the file or after a failed read.
    // It is never true while bytes are pending, since one buffer serves both directions.
    bool filled = false;
    uint8_t status = 0;   // FB_ERROR, FB_EOF
    std::string pending;  // bytes that belong at the file position
    std::string fill;     // the last fill, while filled
    // The unread bytes are the last `avail` of `fill`, and the platform position is at the end of
    // the fill. The reader's own position is therefore `avail` bytes before the platform's.
    int32_t avail = 0;    // unread bytes of the fill

    // The filled and pending bits are derived from the buffer's state on each call, so they cannot
    // drift from it; only error and end of file are remembered in `status`.
    uint8_t flags() const {
        return static_cast<uint8_t>(status | (filled ? FB_FILLED : 0) |
                                    (pending.empty() ? 0 : FB_PENDING));
    }

    int32_t open_file(uint8_t access) {
        reset();
        open = platform_.open();
        if (!open) {
            return -1;
        }
        // Access 3 starts at the end of the file. If that seek fails, the file just opened is
        // closed again and the open reports -1, while FB_ERROR from the seek stays set. The result
        // of that close is not looked at, but the call still counts.
        if (access == 3 && !lseek(0, 2)) {
            platform_.close();
            open = false;
            return -1;
        }
        return 0;
    }
    int32_t create() {
        reset();
        open = platform_.create();
        return open ? 0 : -1;
    }
    int32_t read(int32_t n, std::string* out) {
        // Strictly greater: a read that takes exactly the last unread byte goes on to the loop
        // below and fills again, leaving a fresh read-ahead behind.
        if (filled && avail > n) {
            *out = take(n);
            return n;
        }
        // Pending bytes must reach the file before it is read, or the fill would start at the
        // wrong position. With nothing pending, flush makes no platform call.
        if (!filled && flush() != 0) {
            return 0;
        }
        *out = take(avail);
        // With 14 unread bytes a read of 100 takes those 14, a whole fill of 64 and 22 of the
        // next, which leaves 42 as read-ahead. When `wanted` reaches 0 exactly at the end of a
        // fill, one more platform read follows before the return.
        int32_t wanted = n - static_cast<int32_t>(out->size());
        for (;;) {
            const int32_t got = refill();
            // End of file and a failed read both give 0 here, and the caller gets what was
            // collected so far; only FB_EOF or FB_ERROR tells them apart.
            if (got == 0) {
                return static_cast<int32_t>(out->size());
            }
            const int32_t taken = std::min(got, wanted);
            *out += take(taken);
            wanted -= taken;
            if (got > taken) {
                return n;  // the rest stays as read-ahead
            }
        }
    }
    int32_t write(const std::string& data) {
        if (filled) {
            // The platform position is at the end of the fill, so it goes back over the unread
            // bytes to where the reader stopped: after 10 of 64 bytes, -54 leads from 64 to 10.
            // With nothing unread no seek is made. If the seek fails, the fill is kept and nothing
            // is written.
            if (avail > 0 && !lseek(-avail, 1)) {
                return 0;
            }
            empty();
        }
        const auto n = static_cast<int32_t>(data.size());
        const std::size_t room = kSize - pending.size();
        // Data that exactly fills the buffer stays pending; the drain waits until more bytes come
        // or a flush is due.
        if (data.size() <= room) {
            pending += data;
            return n;
        }
        // Tops up the buffer, then drains one bufferful per round. 224 bytes into an empty buffer
        // make three platform writes and leave 32 pending. 128 bytes make two and leave none,
        // since a whole last bufferful is drained in this loop too.
        pending += data.substr(0, room);
        std::size_t from = room;
        for (;;) {
            // The failed bufferful and the data after it are dropped, and the result is 0 even if
            // earlier bufferfuls of the same call reached the file.
            if (drain(pending) == 0) {
                return 0;
            }
            pending = data.substr(from, kSize);  // the next bufferful, or the rest
            from += pending.size();
            if (pending.size() < static_cast<std::size_t>(kSize)) {
                return n;
            }
        }
    }
    int32_t seek(int32_t offset, uint8_t whence) {
        // Cleared before anything can fail, so a failed seek forgets the end of file too, unless a
        // short write in the flush sets the flag again.
        status &= static_cast<uint8_t>(~FB_EOF);
        if (!filled) {
            // Pending bytes go out first, because both the current position and the end of the
            // file depend on them.
            if (flush() != 0) {
                return -1;
            }
            return move(offset, whence) ? 0 : -1;
        }
        int64_t by = offset;
        if (whence == 1) {
            // A forward move that stays inside the fill costs no platform call: offset 10 with 24
            // unread leaves 14. An offset equal to `avail`, or a negative one, goes through the
            // platform even if the bytes are still in the buffer.
            if (offset >= 0 && offset < avail) {
                avail -= offset;
                return 0;
            }
            by -= avail;
        }
        // The read data stays until the move is made.
        if (!move(by, whence)) {
            // On failure the fill and its unread count are untouched, so reading can go on from
            // the old place.
            return -1;
        }
        empty();
        return 0;
    }
    int32_t rewind() {
        // Only seek's own work can set the error flag again; seek itself clears FB_EOF.
        status &= static_cast<uint8_t>(~FB_ERROR);
        return seek(0, 0);
    }
    int32_t tell() {
        // Even asking for the position is a platform seek, so it is counted and can be the faulted
        // call.
        if (!lseek(0, 1)) {
            return -1;
        }
        // Unread bytes lie before the platform position, pending ones after it. With 30 bytes
        // pending at position 0 the answer is 30, and it is still 30 once they are flushed.
        const int64_t position = platform_.position;
        return static_cast<int32_t>(filled ? position - avail
                                           : position + static_cast<int64_t>(pending.size()));
    }
    int32_t fill_buffer() {
        // Unlike read, this does not hand out unread bytes first: the new fill replaces the old
        // one and continues from the platform position.
        if (!pending.empty() && flush() != 0) {
            return 0;
        }
        return refill();
    }
    int32_t flush() {
        if (!pending.empty() && drain(pending) == 0) {
            return -1;
        }
        // For a filled buffer this drops the read data without moving the platform position back
        // over the unread bytes.
        empty();
        return 0;
    }
    int32_t writeback() {
        if (!filled || fill.empty()) {
            return 0;
        }
        // Goes back over the whole fill, not just its unread part, so that the edited bytes land
        // where they came from. Afterwards the position is again at the end of the fill: a fill of
        // bytes 128 to 191 is rewritten there and the next read starts at 192.
        if (!lseek(-static_cast<int64_t>(fill.size()), 1)) {
            return 0;
        }
        // Copied first, since emptying the buffer clears `fill`. The buffer is empty after the
        // write whether it succeeds or not.
        const std::string back = fill;
        empty();
        return drain(back);
    }
    int32_t close() {
        // A failed flush returns before the platform close, so the file stays open. The failed
        // bytes have been dropped by then, so a second close has nothing to write and goes
        // straight on to the platform.
        if (flush() != 0) {
            return -1;
        }
        const int16_t closed = platform_.close();
        // The file counts as closed but the result is still -1, and `status` keeps its flags; they
        // are cleared only by a close that succeeds.
        if (closed == platform_close_released) {
            open = false;
        }
        if (closed != 0) {
            return -1;
        }
        open = false;
        status = 0;
        return 0;
    }

private:
    void reset() {
        empty();
        status = 0;
    }
    void empty() {
        filled = false;
        pending.clear();
        fill.clear();
        avail = 0;
    }
    std::string take(int32_t n) {
        // Unread bytes sit at the end of the fill: with 24 of 64 unread, the next ones start at
        // index 40. Callers keep n at or below `avail`.
        const std::string bytes =
            fill.substr(fill.size() - static_cast<std::size_t>(avail), static_cast<std::size_t>(n));
        avail -= n;
        return bytes;
    }
    int32_t refill() {
        const int32_t got = platform_.read(&fill);
        if (got < 0) {
            status |= FB_ERROR;
        } else if (got == 0) {
            status |= FB_EOF;
        }
        // Set even when the read failed or found the end; the block then shows FB_FILLED with a
        // count of 0.
        filled = true;
        avail = static_cast<int32_t>(fill.size());
        return avail;
    }
    // The bytes leave the buffer whatever the outcome.
    int32_t drain(std::string bytes) {
        // The callers pass `pending` itself, so the parameter must be a copy: taken by reference,
        // it would be emptied here before the write.
        pending.clear();
        const int32_t put = platform_.write(bytes);
        if (put < 0) {
            status |= FB_ERROR;
            return 0;
        }
        // A short write is reported as end of file, not as an error, and gives 0 although the
        // bytes it took are in the file.
        if (put < static_cast<int32_t>(bytes.size())) {
            status |= FB_EOF;
            return 0;
        }
        return put;
    }
    bool lseek(int64_t offset, uint8_t whence) {
        if (!platform_.seek(offset, whence)) {
            status |= FB_ERROR;
            return false;
        }
        return true;
    }
    // From the end, a 32-bit seek asks for the position first, to go back to
    // it when the result does not fit; the files here stay far below that.
    bool move(int64_t offset, uint8_t whence) {
        // A seek from the end thus makes two platform seeks, and the second is skipped if the
        // first fails. Both matter to the call counts, and each is faulted in its own run.
        return (whence != 2 || lseek(0, 1)) && lseek(offset, whence);
    }

    ModelPlatform& platform_;
};

enum class Op { create, open, write, read, fill, seek, rewind, tell, flush, writeback, close };

struct Step {
    Op op;
    int32_t arg = 0;  // access, bytes or offset
    uint8_t whence = 0;
};

struct Sequence {
    const char* name;
    std::size_t initial_bytes;  // of the file before the sequence
    std::vector<Step> steps;
};

// Lengths are set against the 64-byte buffer so that steps cross its edge: 224 is three bufferfuls
// and 32, and 150 is two and 22. Each sequence ends with a close, so pending bytes are written
// within the checked steps.
const Sequence kSequences[] = {
    {"CreateWriteThreeAndAHalfBufferfulsClose", 50, {{Op::create}, {Op::write, 224}, {Op::close}}},
    {"OpenReadAcrossFillsWriteBackClose",
     300,
     {{Op::open, 2},
      {Op::read, 40},
      {Op::seek, 10, 1},
      {Op::read, 100},
      {Op::writeback},
      {Op::read, 200},
      {Op::close}}},
    {"AppendWriteSeekReadClose",
     100,
     {{Op::open, 3}, {Op::write, 150}, {Op::seek, -150, 1}, {Op::read, 80}, {Op::close}}},
    {"WriteThenReadThenSeekBack",
     300,
     {{Op::open, 2},
      {Op::write, 100},
      {Op::read, 50},
      {Op::seek, -30, 1},
      {Op::read, 20},
      {Op::close}}},
    {"WriteThenFill",
     300,
     {{Op::open, 2}, {Op::write, 100}, {Op::fill}, {Op::read, 10}, {Op::close}}},
    {"ReadThenWrite",
     300,
     {{Op::open, 2},
      {Op::read, 10},
      {Op::write, 20},
      {Op::write, 100},
      {Op::read, 30},
      {Op::close}}},
    {"ReadThenMoveFromTheStartTheEndAndRewind",
     300,
     {{Op::open, 2},
      {Op::read, 40},
      {Op::seek, 100, 0},
      {Op::read, 10},
      {Op::seek, -50, 2},
      {Op::read, 10},
      {Op::rewind},
      {Op::read, 10},
      {Op::write, 20},
      {Op::close}}},
    {"RewindAfterWrites",
     50,
     {{Op::create},
      {Op::write, 150},
      {Op::rewind},
      {Op::write, 30},
      {Op::tell},
      {Op::flush},
      {Op::tell},
      {Op::seek, -10, 2},
      {Op::read, 40},
      {Op::close}}},
};

const char* const kPath = "data";

struct Outcome {
    int32_t value;
    std::string bytes;  // what a read delivered
};

// Changes the fill in place, as a user editing records does before a write-back.
void edit(unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // A nonzero mask changes each byte, so a write-back that never reached the file would show
        // in the final comparison. The library's buffer and the model's fill get the same change.
        bytes[i] ^= 0x5A;
    }
}

Outcome run_library(FileBlock* block, const Step& step, const std::string& data) {
    switch (step.op) {
        case Op::create:
            return {block_create(block, kPath, 2), {}};
        case Op::open:
            return {block_open(block, kPath, static_cast<uint8_t>(step.arg)), {}};
        case Op::write:
            return {block_write(block, data.data(), static_cast<int16_t>(data.size())), {}};
        case Op::read: {
            std::string bytes(static_cast<std::size_t>(step.arg), '\0');
            const int16_t got = block_read(block, bytes.data(), static_cast<int16_t>(step.arg));
            // Cut to what was delivered, so the comparison with the model covers no leftover
            // zeros; a negative result counts as no bytes.
            bytes.resize(static_cast<std::size_t>(std::max<int16_t>(got, 0)));
            return {got, bytes};
        }
        case Op::fill:
            return {block_fill(block), {}};
        case Op::seek:
            return {block_seek(block, step.arg, step.whence), {}};
        case Op::rewind:
            return {block_rewind(block), {}};
        case Op::tell:
            return {block_tell(block), {}};
        case Op::flush:
            return {block_flush(block), {}};
        case Op::writeback:
            // Outside the filled state `count` is the number of pending bytes, which must not be
            // edited. The model makes the same test on `filled`.
            if ((block->flags & FB_FILLED) != 0) {
                edit(reinterpret_cast<unsigned char*>(block) + kStart,
                     static_cast<std::size_t>(block->count));
            }
            return {block_writeback(block), {}};
        case Op::close:
            return {block_close(block), {}};
    }
    return {};
}

Outcome run_model(ModelBlock& model, const Step& step, const std::string& data) {
    Outcome outcome{0, {}};
    switch (step.op) {
        case Op::create:
            outcome.value = model.create();
            break;
        case Op::open:
            outcome.value = model.open_file(static_cast<uint8_t>(step.arg));
            break;
        case Op::write:
            outcome.value = model.write(data);
            break;
        case Op::read:
            outcome.value = model.read(step.arg, &outcome.bytes);
            break;
        case Op::fill:
            outcome.value = model.fill_buffer();
            break;
        case Op::seek:
            outcome.value = model.seek(step.arg, step.whence);
            break;
        case Op::rewind:
            outcome.value = model.rewind();
            break;
        case Op::tell:
            outcome.value = model.tell();
            break;
        case Op::flush:
            outcome.value = model.flush();
            break;
        case Op::writeback:
            if (model.filled) {
                edit(reinterpret_cast<unsigned char*>(model.fill.data()), model.fill.size());
            }
            outcome.value = model.writeback();
            break;
        case Op::close:
            outcome.value = model.close();
            break;
    }
    return outcome;
}

void expect_same_state(const FileBlock* block, const ModelBlock& model) {
    EXPECT_EQ(block->flags, model.flags());
    EXPECT_EQ(block->handle != -1, model.open);
    if (model.filled) {
        const auto count = static_cast<int16_t>(model.fill.size());
        EXPECT_EQ(block->count, count);
        EXPECT_EQ(block->avail, model.avail);
        // With 24 of 64 bytes unread the cursor stands at kStart + 40, the next byte to read.
        EXPECT_EQ(block->cursor, kStart + count - model.avail);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + kStart, model.fill.size()),
                  model.fill);
    } else {
        // Without a fill, `count` and the cursor both follow the pending bytes, and `avail` is not
        // compared. The content of pending bytes is checked later, through the file.
        EXPECT_EQ(block->count, static_cast<int16_t>(model.pending.size()));
        EXPECT_EQ(block->cursor, kStart + static_cast<int>(model.pending.size()));
    }
}

// What every fault must show at the step it hits, whatever the sequence.
void expect_fault_reported(const FileBlock* block, const Fault& fault, int32_t result,
                           int16_t handle_before) {
    // These checks rest on the block alone, so a mistake shared by the model and the library would
    // still show here.
    switch (fault.call) {
        case PlatformCall::read:
        case PlatformCall::seek:
            EXPECT_NE(block->flags & FB_ERROR, 0);
            break;
        case PlatformCall::write:
            EXPECT_NE(block->flags & (fault.kind == FaultKind::short_write ? FB_EOF : FB_ERROR), 0);
            EXPECT_EQ(block->flags & FB_PENDING, 0) << "a failed drain leaves the buffer drained";
            EXPECT_EQ(block->count, 0);
            break;
        case PlatformCall::close:
            EXPECT_EQ(result, -1);
            // A plain failure must keep the handle, or the second close in check_sequence would
            // have nothing to close.
            EXPECT_EQ(block->handle, fault.kind == FaultKind::close_released ? -1 : handle_before);
            break;
        case PlatformCall::open:
        case PlatformCall::create:
            EXPECT_EQ(result, -1);
            EXPECT_EQ(block->handle, -1);
            break;
        default:
            break;
    }
}

// The calls for which ModelPlatform has a counterpart; exists and remove have none.
constexpr PlatformCall kModelledCalls[] = {PlatformCall::open, PlatformCall::create,
                                           PlatformCall::read, PlatformCall::write,
                                           PlatformCall::seek, PlatformCall::close};

const char* call_name(PlatformCall call) {
    static const char* const names[] = {"open", "create", "read",   "write",
                                        "seek", "close",  "exists", "remove"};
    return names[kind_index(call)];
}

// Runs the sequence on a fresh file with `fault` armed and checks every step,
// the calls made and the file afterwards against the model. Returns the calls.
std::array<int, testing::platform_call_kinds> check_sequence(const Sequence& sequence,
                                                             const Fault& fault) {
    const std::string initial = testing::pattern_bytes(sequence.initial_bytes, 7);
    testing::write_file(kPath, initial);
    // Taken before the block opens anything, so that equality at the end means each descriptor
    // opened in between was given back.
    const int descriptors = open_descriptors();
    ModelPlatform platform(initial, fault);
    ModelBlock model(platform);
    FileBlock* block = block_alloc(kSize);
    std::array<int, testing::platform_call_kinds> calls{};
    {
        PlatformSpy spy;
        if (fault.nth > 0) {
            spy.inject(fault.call, fault.nth, fault.kind, kShortBytes);
        }
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // The second argument differs from step to step, and the library and the model get the
            // same string.
            const std::string data =
                step.op == Op::write
                    ? testing::pattern_bytes(static_cast<std::size_t>(step.arg), 10 + unsigned(i))
                    : std::string();
            // Both are noted before the step: the change of fault_hit shows which step the fault
            // struck, and a close may replace the handle by -1.
            const bool hit_before = spy.fault_hit();
            const int16_t handle_before = block->handle;
            const Outcome got = run_library(block, step, data);
            const Outcome want = run_model(model, step, data);
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.bytes, want.bytes);
            expect_same_state(block, model);
            if (!hit_before && spy.fault_hit()) {
                expect_fault_reported(block, fault, got.value, handle_before);
            }
            if ((step.op == Op::open || step.op == Op::create) && got.value != 0) {
                break;  // no file to go on with
            }
        }
        // Whatever failed, a second close finishes the job.
        if (model.open) {
            // The fault strikes once, so this close must succeed. The model closes as well, which
            // keeps the call totals equal.
            EXPECT_EQ(block_close(block), 0);
            EXPECT_EQ(model.close(), 0);
        }
        EXPECT_EQ(block->handle, -1);
        // A fault that was never reached would make the run prove nothing beyond the one without a
        // fault.
        EXPECT_TRUE(fault.nth == 0 || spy.fault_hit());
        for (const PlatformCall call : kModelledCalls) {
            EXPECT_EQ(spy.calls(call), platform.calls[kind_index(call)]) << call_name(call);
            calls[kind_index(call)] = spy.calls(call);
        }
    }
    block_free(block);
    EXPECT_EQ(open_descriptors(), descriptors);
    // Compares the real bytes with the model's, including what a short write left behind.
    EXPECT_EQ(testing::read_file(kPath), platform.file);
    BufferedFile reopened(kPath, 2, 0);
    EXPECT_NE(reopened.block(), nullptr);
    return calls;
}

struct FaultPlan {
    PlatformCall call;
    FaultKind kind;
    const char* name;
};

// write and close appear twice because each can fail in two ways that leave different flags,
// handle or file bytes.
constexpr FaultPlan kPlans[] = {
    {PlatformCall::open, FaultKind::fail, "open fails"},
    {PlatformCall::create, FaultKind::fail, "create fails"},
    {PlatformCall::read, FaultKind::fail, "read fails"},
    {PlatformCall::write, FaultKind::fail, "write fails"},
    {PlatformCall::write, FaultKind::short_write, "write is short"},
    {PlatformCall::seek, FaultKind::fail, "seek fails"},
    {PlatformCall::close, FaultKind::fail, "close fails"},
    {PlatformCall::close, FaultKind::close_released, "close fails but releases"},
};

class EverySequence : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EverySequence, EachPlatformCallFaultedInTurn) {
    const Sequence& sequence = kSequences[GetParam()];
    testing::TempDir dir;
    // The run without a fault supplies the number of calls of each kind, which bounds the loop
    // below. The first sequence makes 1 create, 4 writes and 1 close, which gives 11 faulted runs:
    // 1 + 4 + 4 + 1 + 1.
    const auto clean = check_sequence(sequence, Fault{});
    // Counts from a run that already disagrees with the model would be no basis for placing
    // faults.
    ASSERT_FALSE(HasFailure()) << "the sequence without a fault";
    for (const FaultPlan& plan : kPlans) {
        for (int nth = 1; nth <= clean[kind_index(plan.call)]; ++nth) {
            SCOPED_TRACE(std::string(plan.name) + " at call " + std::to_string(nth));
            check_sequence(sequence, Fault{plan.call, nth, plan.kind});
            if (HasFailure()) {
                return;  // one faulted run tells enough
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, EverySequence,
                         ::testing::Range(std::size_t{0}, std::size(kSequences)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Googletest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, which binds the names in
                             // kSequences.
                             return std::string(kSequences[info.param].name);
                         });

// The file object's close gives the descriptor back exactly once, whatever
// fails, and keeps the bufferfuls that reached the file before the failure.
TEST(FileObjectClose, ReleasesTheDescriptorWhateverFails) {
    testing::TempDir dir;
    const std::string data = testing::pattern_bytes(224);  // 3 bufferfuls + 32 pending
    struct Case {
        PlatformCall call;
        FaultKind kind;
        int nth;
        // Whole bufferfuls before the fault, plus 5 bytes if the write was short: a short second
        // write keeps 64 + 5 = 69. After a failed third write the rest of the data is dropped, so
        // the close adds nothing and 128 remain.
        std::size_t kept;  // bytes of data in the file afterwards
        int closes;        // platform closes made
    };
    const Case cases[] = {
        {PlatformCall::write, FaultKind::fail, 1, 0, 1},
        {PlatformCall::write, FaultKind::fail, 3, 128, 1},
        {PlatformCall::write, FaultKind::fail, 4, 192, 1},  // the close's own flush
        {PlatformCall::write, FaultKind::short_write, 2, 64 + kShortBytes, 1},
        {PlatformCall::write, FaultKind::short_write, 4, 192 + kShortBytes, 1},
        // As a handle that is not open: not closed again (the number may be
        // another file's by then), so the test gives the real one back itself.
        {PlatformCall::close, FaultKind::fail, 1, 224, 1},
        {PlatformCall::close, FaultKind::close_released, 1, 224, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(call_name(c.call)) + " fault at call " + std::to_string(c.nth));
        testing::write_file("out", "");
        const int descriptors = open_descriptors();
        {
            PlatformSpy spy;
            spy.inject(c.call, c.nth, c.kind, kShortBytes);
            BufferedFile file("out", 2, kSize);
            ASSERT_NE(file.block(), nullptr);
            // The result is not checked, because the first three platform writes happen here and
            // the fault may be among them; the fourth comes with the close.
            file.write(data.data(), static_cast<int32_t>(data.size()));
            // Saved before the close, since the test may need the number afterwards to give the
            // descriptor back.
            const int16_t handle = file.block()->handle;
            file.close();
            EXPECT_TRUE(spy.fault_hit());
            EXPECT_EQ(spy.calls(PlatformCall::close), c.closes);
            if (c.call == PlatformCall::close && c.kind == FaultKind::fail) {
                testing::close_descriptor(handle);
            }
        }
        // Checked after the inner scope, so the file object's destructor has run too.
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(testing::read_file("out"), data.substr(0, c.kept));
    }
}

}  // namespace
}  // namespace torvane
