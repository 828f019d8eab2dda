/*
 * Runs a script of block calls on the real library and on BlockModel side by side and reports the
 * first step at which they differ. Run::step makes the library call, then the model's, and a
 * Comparison checks result, errno, header, buffer, platform position, call counts and file length.
 * The library must go first, because a write-back takes the number of bytes to edit from the
 * model's state before the step. The file's bytes and the open descriptors are compared once, at
 * the end of run_block_script, and only if no step differed.
 */
#include "tests/support/block_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <torvane/filelib/buffered_file.h>
#include "tests/support/descriptors.h"
#include "tests/support/temp_dir.h"

namespace torvane::testing {
namespace {

using Buffer = BlockModel::Buffer;

// The buffer follows the header in one allocation and the cursor counts from the header's start,
// so an empty buffer has its cursor here, not at 0.
constexpr int kBufferStart = sizeof(FileBlock);

// The kinds whose counts are compared after each step and returned in the result; a kind left out
// would go uncompared.
constexpr PlatformCall kBlockCalls[] = {PlatformCall::open, PlatformCall::create,
                                        PlatformCall::read, PlatformCall::write,
                                        PlatformCall::seek, PlatformCall::close};

const char* op_name(BlockOp op) {
    // Indexed by the enumerator's value, so the names must stand in BlockOp's order.
    static const char* const names[] = {"open",  "create", "close",  "read", "write",    "fill",
                                        "flush", "seek",   "rewind", "tell", "writeback"};
    return names[static_cast<int>(op)];
}

std::string show_flags(uint8_t flags) {
    // A uint8_t gives two hex digits, so "0x", the digits and the terminator take 5 of the 8
    // characters.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", flags);
    return text;
}

unsigned char* buffer_of(FileBlock* block) {
    return reinterpret_cast<unsigned char*>(block) + kBufferStart;
}

// What a caller of a write-back does first: changes the bytes of the fill.
void edit(unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Must match BlockModel::edit_fill, or the buffers differ after the write-back. XOR with a
        // nonzero value changes every byte: 0x00 becomes 0x5A, 0xFF becomes 0xA5.
        bytes[i] ^= 0x5A;
    }
}

// Collects what differs between the real block and the model.
class Comparison {
public:
    Comparison(const FileBlock* block, const BlockModel& model) : block_(block), model_(model) {}

    template <class A, class B>
    void same(const char* what, A real, B model) {
        // Both sides are widened first, so bool, uint8_t, int16_t and size_t compare by value and
        // a uint8_t prints as a number, not as a character.
        if (static_cast<int64_t>(real) != static_cast<int64_t>(model)) {
            std::ostringstream out;
            out << what << ": library " << static_cast<int64_t>(real) << ", model "
                << static_cast<int64_t>(model);
            note(out.str());
        }
    }

    // Differences add up, so one step can show several; an empty text means both sides agree.
    void note(const std::string& text) { found_ += (found_.empty() ? "" : "; ") + text; }

    // The header against what the model's state says of it.
    void header() {
        if (block_->flags != model_.flags()) {
            note("flags: library " + show_flags(block_->flags) + ", model " +
                 show_flags(model_.flags()));
        }
        same("mode", block_->mode, model_.mode);
        // The system picks the handle's number, which the model does not have; only open or not
        // open can be compared.
        same("handle open", block_->handle != -1, model_.has_file);
        same("size", block_->size, model_.size);
        const auto held = static_cast<int64_t>(model_.held.size());
        switch (model_.buffer) {
            case Buffer::empty:
            case Buffer::drained:
                same("count", block_->count, 0);
                // After a drain avail is the whole buffer size although nothing is held; after an
                // open or a completed flush it is 0.
                same("avail", block_->avail, model_.buffer == Buffer::drained ? model_.size : 0);
                same("cursor", block_->cursor, kBufferStart);
                break;
            case Buffer::read:
                same("count", block_->count, held);
                same("avail", block_->avail, model_.unread);
                // The cursor stands at the first unread byte: a fill of 10 bytes with 4 unread has
                // count 10, avail 4 and cursor kBufferStart + 6.
                same("cursor", block_->cursor, kBufferStart + held - model_.unread);
                break;
            case Buffer::pending:  // avail means nothing on the write side
                same("count", block_->count, held);
                same("cursor", block_->cursor, kBufferStart + held);
                break;
        }
        const auto* bytes = reinterpret_cast<const char*>(block_) + kBufferStart;
        // Only the held bytes count; what lies behind them in the buffer is not compared.
        if (model_.held.compare(0, model_.held.size(), bytes, model_.held.size()) != 0) {
            note("buffer bytes differ");
        }
    }

    // The platform's position and calls, and the file as the system has it.
    void platform(const PlatformSpy& spy, const std::string& path) {
        // When just one side has a file, header() has already noted it, and there is no pair of
        // positions to compare.
        if (block_->handle != -1 && model_.has_file) {
            same("platform position", descriptor_position(block_->handle), model_.file_position());
        }
        for (const PlatformCall call : kBlockCalls) {
            const std::string what = std::string(call_name(call)) + " calls";
            same(what.c_str(), spy.calls(call), model_.calls[static_cast<std::size_t>(call)]);
        }
        std::error_code missing;
        // With an error_code the call does not throw for a missing file; any error counts as "does
        // not exist", and the length is then not used.
        const auto length = std::filesystem::file_size(fs_path(path), missing);
        same("file exists", !missing, model_.exists);
        if (!missing && model_.exists) {
            same("file length", length, model_.file.size());
        }
    }

    const std::string& found() const { return found_; }

private:
    const FileBlock* block_;
    const BlockModel& model_;
    std::string found_;
};

// What every fault must show at the call it hits, whatever the model says.
void expect_fault_shown(Comparison* check, const FileBlock* block, const PlatformFault& fault,
                        int64_t result) {
    switch (fault.call) {
        case PlatformCall::read:
        case PlatformCall::seek:
            check->same("FB_ERROR after the fault", block->flags & FB_ERROR, FB_ERROR);
            break;
        case PlatformCall::write: {
            // A short write reports through FB_EOF, a failed one through FB_ERROR. Either way the
            // buffer must be given up: not pending, count 0.
            const uint8_t flag = fault.kind == FaultKind::short_write ? FB_EOF : FB_ERROR;
            check->same("FB_ERROR or FB_EOF after the fault", block->flags & flag, flag);
            check->same("FB_PENDING after the fault", block->flags & FB_PENDING, 0);
            check->same("count after the fault", block->count, 0);
            break;
        }
        case PlatformCall::close:
            check->same("close result", result, -1);
            // The handle is gone even though the close reports failure.
            check->same("handle after the fault", block->handle, -1);
            break;
        default:  // open, create
            check->same("result", result, -1);
            check->same("handle after the fault", block->handle, -1);
            break;
    }
}

void prepare_file(const BlockScript& script, const std::string& path) {
    std::error_code ignored;
    // An earlier run may have left a file under this name, and a script with file_exists false
    // needs the name to be missing.
    std::filesystem::remove(fs_path(path), ignored);
    if (script.file_exists) {
        write_file(path, script.initial);
    }
}

// One step on the model; `bytes` are what a write offers.
int64_t apply_to_model(BlockModel& model, const BlockStep& step, const std::string& bytes,
                       std::string* delivered) {
    // The same narrowing as in call_library, so both sides get the same value: 257 becomes access
    // 1, and 40000 becomes a count of -25536.
    const auto access = static_cast<uint8_t>(step.arg);
    const auto n = static_cast<int16_t>(step.arg);
    switch (step.op) {
        case BlockOp::open:
            return model.open(access, step.no_name);
        case BlockOp::create:
            return model.create(access, step.no_name);
        case BlockOp::close:
            return model.close();
        case BlockOp::read:
            return model.read(n, delivered);
        case BlockOp::write:
            return model.write(bytes.data(), n);
        case BlockOp::fill:
            return model.fill();
        case BlockOp::flush:
            return model.flush();
        case BlockOp::seek:
            // Run::step has already dropped such a seek; this check serves apply_step, so a model
            // moved alone skips the same steps.
            return seek_too_far(model, step.arg, step.whence) ? 0
                                                              : model.seek(step.arg, step.whence);
        case BlockOp::rewind:
            return model.rewind();
        case BlockOp::tell:
            return model.tell();
        case BlockOp::writeback:
            // The counterpart of the edit that call_library makes in the real buffer.
            model.edit_fill();
            return model.writeback();
    }
    return 0;
}

// One script's run: the block, the model and the spy between the library and
// the system.
class Run {
public:
    Run(FileBlock* block, BlockModel& model, PlatformSpy& spy, const ScriptRun& run)
        : block_(block), model_(model), spy_(spy), run_(run) {}

    // The step on both sides; what differs, or nothing.
    std::string step(const BlockStep& step) {
        // Neither side is called, so they stay in step and nothing differs.
        if (step.op == BlockOp::seek && seek_too_far(model_, step.arg, step.whence)) {
            return std::string();
        }
        // Kept from before the call, so that expect_fault_shown runs only for the step in which
        // the fault strikes.
        const bool hit_before = spy_.fault_hit();
        const std::string bytes = step_bytes(step);
        std::string delivered;
        errno = 0;
        const int64_t real = call_library(step, bytes, &delivered);
        // Read straight after the call, before the hook, the model or the file checks can change
        // errno.
        const int reason = errno;
        if (run_.plant) {
            // The hook gets the block between the library call and the comparison, so what it
            // changes in the header or the held bytes is there for the checks to find.
            run_.plant(block_);
        }
        std::string expected_bytes;
        const int64_t expected = apply_to_model(model_, step, bytes, &expected_bytes);

        Comparison check(block_, model_);
        check.same("result", real, expected);
        // A reason of 0 means the model expects no particular errno, so whatever the library left
        // is accepted.
        if (model_.reason != 0) {
            check.same("errno", reason, model_.reason);
        }
        // With different results the lengths differ too, and "result" has already said so.
        if (step.op == BlockOp::read && real == expected && delivered != expected_bytes) {
            check.note("delivered bytes differ");
        }
        if (overrun_) {
            check.note("bytes beyond the result were written");
        }
        check.header();
        check.platform(spy_, run_.path);
        if (!hit_before && spy_.fault_hit()) {
            expect_fault_shown(&check, block_, run_.fault, real);
        }
        return check.found();
    }

    std::string tell() {
        // A full step on both sides: its seek is counted by the spy and by the model, and may be
        // the call the fault hits.
        std::string seen = step(BlockStep{BlockOp::tell});
        return seen.empty() ? seen : "tell after the step: " + seen;
    }

private:
    int64_t call_library(const BlockStep& step, const std::string& bytes, std::string* delivered) {
        const char* path = step.no_name ? nullptr : run_.path.c_str();
        const auto n = static_cast<int16_t>(step.arg);
        // Cleared for each call, so a read's finding is not reported again at a later step.
        overrun_ = false;
        switch (step.op) {
            case BlockOp::open:
                return block_open(block_, path, static_cast<uint8_t>(step.arg));
            case BlockOp::create:
                return block_create(block_, path, static_cast<uint8_t>(step.arg));
            case BlockOp::close:
                return block_close(block_);
            case BlockOp::read: {
                const std::size_t room = static_cast<std::size_t>(std::max<int16_t>(n, 0));
                // The bytes from the result up to n must keep this fill: a read of 10 that returns
                // 4 has bytes 4 to 9 checked. At least one byte is allocated, so the pointer is
                // usable for n <= 0 too.
                dest_.assign(std::max<std::size_t>(room, 1), 0xA5);
                const int16_t got = block_read(block_, dest_.data(), n);
                const std::size_t used =
                    std::min(room, static_cast<std::size_t>(std::max<int16_t>(got, 0)));
                delivered->assign(reinterpret_cast<const char*>(dest_.data()), used);
                overrun_ = std::any_of(dest_.begin() + static_cast<std::ptrdiff_t>(used),
                                       dest_.begin() + static_cast<std::ptrdiff_t>(room),
                                       [](unsigned char c) { return c != 0xA5; });
                return got;
            }
            case BlockOp::write: {
                const char nothing = '\0';  // a pointer to something, also for n <= 0
                return block_write(block_, bytes.empty() ? &nothing : bytes.data(), n);
            }
            case BlockOp::fill:
                return block_fill(block_);
            case BlockOp::flush:
                return block_flush(block_);
            case BlockOp::seek:
                return block_seek(block_, step.arg, step.whence);
            case BlockOp::rewind:
                return block_rewind(block_);
            case BlockOp::tell:
                return block_tell(block_);
            case BlockOp::writeback:
                // The model has not made this step yet, so it still tells what the buffer holds.
                // Pending bytes are not a fill and stay unedited.
                if (model_.buffer == Buffer::read) {
                    edit(buffer_of(block_), model_.held.size());
                }
                return block_writeback(block_);
        }
        return 0;
    }

    FileBlock* block_;
    BlockModel& model_;
    PlatformSpy& spy_;
    // Held by reference, as are the model and the spy; all three must outlive the Run.
    const ScriptRun& run_;
    std::vector<unsigned char> dest_;
    bool overrun_ = false;
};

}  // namespace

std::string describe(const BlockStep& step) {
    std::ostringstream out;
    out << op_name(step.op);
    switch (step.op) {
        case BlockOp::open:
        case BlockOp::create:
            out << " access " << step.arg << (step.no_name ? " (null name)" : "");
            break;
        case BlockOp::read:
            out << " " << step.arg;
            break;
        case BlockOp::write:
            // Length and seed are all step_bytes needs to make the same data again.
            out << " " << step.arg << " (data " << step.data_seed << ")";
            break;
        case BlockOp::seek:
            out << " offset " << step.arg << " whence " << static_cast<int>(step.whence);
            break;
        default:
            break;
    }
    return out.str();
}

std::string describe(const BlockScript& script, std::size_t steps) {
    std::ostringstream out;
    out << "buffer " << script.size << ", file "
        << (script.file_exists ? std::to_string(script.initial.size()) + " bytes" : "missing")
        << "\n  first: " << describe(script.first) << "\n";
    // A count beyond the script's end is cut. The numbers are those a BlockDifference carries for
    // a step of the loop.
    for (std::size_t i = 0; i < steps && i < script.steps.size(); ++i) {
        out << "  " << i << ": " << describe(script.steps[i]) << "\n";
    }
    return out.str();
}

std::string step_bytes(const BlockStep& step) {
    if (step.op != BlockOp::write) {
        return std::string();
    }
    // A negative length offers no bytes, while the call itself still gets the negative count.
    std::string bytes(static_cast<std::size_t>(std::max<int32_t>(step.arg, 0)), '\0');
    // The data depends on the seed alone, through unsigned arithmetic that wraps: seed 0 starts at
    // 7 and its first word is 7 * 1664525 + 1013904223 = 1025555898.
    uint32_t state = step.data_seed * 2654435761U + 7;
    for (std::size_t i = 0; i < bytes.size(); i += sizeof state) {
        state = state * 1664525U + 1013904223U;
        // Four bytes at a time, the last word cut to fit: 10 bytes are filled as 4, 4 and 2.
        std::memcpy(&bytes[i], &state, std::min(sizeof state, bytes.size() - i));
    }
    return bytes;
}

bool seek_too_far(const BlockModel& model, int32_t offset, uint8_t whence) {
    // Keeps files small, since a write after a far seek leaves a hole that the model holds in
    // memory as zero bytes.
    constexpr int64_t reach = int64_t{1} << 20;
    auto end = static_cast<int64_t>(model.file.size());
    if (model.buffer == Buffer::pending && model.writable()) {
        // The seek writes pending bytes first, so the end may move: 20 bytes pending from position
        // 10 of a 10-byte file put it at 30. On a handle that cannot write, that flush fails and
        // the end stays.
        end = std::max<int64_t>(end, model.position);
    }
    const int64_t base = whence == FB_SEEK_START     ? 0
                         : whence == FB_SEEK_CURRENT ? model.position
                                                     : end;
    const int64_t target = base + offset;
    // Only targets that would succeed are too far: 2000000 is skipped, being above 1048576.
    // Negative targets, those beyond INT32_MAX and an unknown whence go through, because both
    // sides must refuse them.
    return whence <= FB_SEEK_END && target > reach && target <= INT32_MAX;
}

int64_t apply_step(BlockModel& model, const BlockStep& step, std::string* delivered) {
    // The same bytes a run would offer, so a model moved alone reaches the same state as in
    // run_block_script.
    const std::string bytes = step_bytes(step);
    return apply_to_model(model, step, bytes, delivered);
}

ScriptResult run_block_script(const BlockScript& script, const ScriptRun& run) {
    prepare_file(script, run.path);
    // Taken before the library opens anything, as the base for the leak check at the end.
    const int descriptors = open_descriptors();
    BlockModel model(script.size, script.file_exists, script.initial, run.fault);
    FileBlock* block = block_alloc(static_cast<uint16_t>(script.size));
    ScriptResult result;
    if (block == nullptr) {
        result.difference = BlockDifference{0, "no block"};
        return result;
    }
    std::optional<BlockDifference>& difference = result.difference;
    const std::size_t steps = std::min(run.limit, script.steps.size());
    {
        // The spy lives only in this scope, so block_free and the reading of the file below are
        // neither counted nor faulted.
        PlatformSpy spy;
        if (run.fault.nth > 0) {
            spy.inject(run.fault.call, run.fault.nth, run.fault.kind, run.fault.bytes);
        }
        Run both(block, model, spy, run);
        // Not subject to run.limit and not followed by a tell; even a limit of 0 runs it.
        std::string seen = both.step(script.first);
        if (!seen.empty()) {
            difference = BlockDifference{0, "first step: " + seen};
        }
        // Stops at the first difference, as later ones would only follow from it.
        for (std::size_t i = 0; i < steps && !difference; ++i) {
            seen = both.step(script.steps[i]);
            // Without a file a tell fails and sets FB_ERROR, which would change the state under
            // test.
            if (seen.empty() && run.tell_after_each_step && model.has_file) {
                seen = both.tell();
            }
            if (!seen.empty()) {
                difference = BlockDifference{i, seen};
            }
        }
        // A close whose flush failed leaves the file open; the second closes it.
        for (int tries = 0; tries < 2 && model.has_file && !difference; ++tries) {
            // The failed flush has dropped the pending bytes, so the second try has nothing to
            // write and gets to the platform's close.
            seen = both.step(BlockStep{BlockOp::close});
            if (!seen.empty()) {
                difference = BlockDifference{steps, "final close: " + seen};
            }
        }
        // Checked after the final close, which may be the faulted call. A fault that never strikes
        // would otherwise pass as a test of it.
        if (!difference && run.fault.nth > 0 && !spy.fault_hit()) {
            difference = BlockDifference{steps, "the fault was never reached"};
        }
        for (const PlatformCall call : kBlockCalls) {
            // Includes the tells and the final close, so a run without a fault shows which nth
            // calls a like run can fault.
            result.calls[static_cast<std::size_t>(call)] = spy.calls(call);
        }
    }
    block_free(block);
    // The steps compared only the length; this finds wrong bytes of the right length.
    if (!difference && model.exists && read_file(run.path) != model.file) {
        difference = BlockDifference{steps, "final file: bytes differ"};
    }
    // Skipped after a difference, because the final close was then skipped or cut short and a file
    // may still be open.
    if (!difference && open_descriptors() != descriptors) {
        difference = BlockDifference{steps, "a descriptor was left open"};
    }
    return result;
}

}  // namespace torvane::testing
