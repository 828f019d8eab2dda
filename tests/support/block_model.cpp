#include "tests/support/block_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/descriptors.h"
#include "tests/support/temp_dir.h"

namespace torvane::testing {

BlockModel::BlockModel(int16_t size) : size(size), buffer(static_cast<std::size_t>(size), '\0') {}

void BlockModel::set_file(bool exists_now, std::string bytes) {
    exists = exists_now;
    file = exists_now ? std::move(bytes) : std::string();
}

void BlockModel::reset() {
    cursor = 0;
    avail = 0;
    count = 0;
    mode = 0;
    flags = 0;
}

// Neither side of the buffer, but left by a drain: avail is then `size`.
bool BlockModel::drained() const {
    return (flags & (FB_FILLED | FB_PENDING)) == 0 && avail == size;
}

bool BlockModel::lseek(int64_t offset, uint8_t whence, int64_t limit) {
    if (!has_handle || whence > 2) {
        flags |= FB_ERROR;
        return false;
    }
    int64_t base = whence == 0 ? 0 : whence == 1 ? position : static_cast<int64_t>(file.size());
    int64_t target = base + offset;
    if (target < 0 || target > limit) {
        flags |= FB_ERROR;
        return false;
    }
    position = target;
    return true;
}

int32_t BlockModel::platform_read(int32_t n) {
    if (!has_handle || !readable) {
        return -1;
    }
    int64_t left = std::max<int64_t>(0, static_cast<int64_t>(file.size()) - position);
    int32_t got = static_cast<int32_t>(std::min<int64_t>(n, left));
    if (got > 0) {
        std::memcpy(&buffer[0], file.data() + position, static_cast<std::size_t>(got));
    }
    position += got;
    return got;
}

// A write past the end leaves a hole of zero bytes.
int32_t BlockModel::platform_write(const char* src, int32_t n) {
    if (!has_handle || !writable) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    auto at = static_cast<std::size_t>(position);
    if (file.size() < at + static_cast<std::size_t>(n)) {
        file.resize(at + static_cast<std::size_t>(n), '\0');
    }
    std::memcpy(&file[at], src, static_cast<std::size_t>(n));
    position += n;
    return n;
}

int16_t BlockModel::fill_buffer() {
    cursor = 0;
    int32_t got = platform_read(size);
    if (got < 0) {
        flags |= FB_ERROR;
        got = 0;
    } else if (got == 0) {
        flags |= FB_EOF;
    }
    count = static_cast<int16_t>(got);
    avail = static_cast<int16_t>(got);
    flags |= FB_FILLED;
    return static_cast<int16_t>(got);
}

int16_t BlockModel::drain(int16_t n) {
    cursor = 0;
    avail = size;
    count = 0;
    flags &= static_cast<uint8_t>(~FB_PENDING);
    int32_t written = platform_write(buffer.data(), n);
    if (written < 0) {
        flags |= FB_ERROR;
        return 0;
    }
    if (written < n) {
        flags |= FB_EOF;
        return 0;
    }
    return n;
}

int16_t BlockModel::open(uint8_t access) {
    reset();
    mode = static_cast<uint8_t>((access & 3) + 1);
    uint8_t platform_access = (access & 3) == 3 ? static_cast<uint8_t>(access & ~1) : access;
    if (!exists) {
        has_handle = false;
        return -1;
    }
    has_handle = true;
    readable = (platform_access & 3) != 1;
    writable = (platform_access & 3) != 0;
    position = 0;
    if (mode == FB_MODE_APPEND && !lseek(0, 2)) {
        has_handle = false;
        return -1;
    }
    return 0;
}

int16_t BlockModel::create(uint8_t access) {
    reset();
    exists = true;
    file.clear();
    has_handle = true;
    readable = true;
    writable = true;
    position = 0;
    mode = static_cast<uint8_t>(access + 1);
    return 0;
}

int16_t BlockModel::close() {
    if (flush() != 0) {
        return -1;
    }
    if (!has_handle) {
        return -1;
    }
    has_handle = false;
    mode = 0;
    flags = 0;
    return 0;
}

int16_t BlockModel::flush() {
    if ((flags & FB_PENDING) != 0 && drain(count) == 0) {
        return -1;
    }
    cursor = 0;
    avail = 0;
    count = 0;
    flags &= static_cast<uint8_t>(~(FB_FILLED | FB_PENDING));
    return 0;
}

int16_t BlockModel::fill() {
    if ((flags & FB_PENDING) != 0 && flush() != 0) {
        return 0;
    }
    return fill_buffer();
}

int16_t BlockModel::read(int16_t n, std::string* delivered) {
    if (n < 0) {
        return 0;
    }
    if ((flags & FB_PENDING) != 0 || drained()) {
        if (flush() != 0) {
            return 0;
        }
    }
    if (avail > n) {
        delivered->append(buffer, cursor, static_cast<std::size_t>(n));
        cursor = static_cast<uint16_t>(cursor + n);
        avail = static_cast<int16_t>(avail - n);
        return n;
    }
    delivered->append(buffer, cursor, static_cast<std::size_t>(avail));
    int16_t done = avail;
    int16_t wanted = static_cast<int16_t>(n - avail);
    for (;;) {
        int16_t got = fill_buffer();
        if (got == 0) {
            return done;
        }
        if (got > wanted) {
            if (wanted == 0) {
                return done;
            }
            delivered->append(buffer, 0, static_cast<std::size_t>(wanted));
            cursor = static_cast<uint16_t>(wanted);
            avail = static_cast<int16_t>(got - wanted);
            return static_cast<int16_t>(done + wanted);
        }
        delivered->append(buffer, 0, static_cast<std::size_t>(got));
        done = static_cast<int16_t>(done + got);
        wanted = static_cast<int16_t>(wanted - got);
    }
}

int16_t BlockModel::write(const char* src, int16_t n) {
    if (n <= 0) {
        return 0;
    }
    if ((flags & FB_FILLED) != 0) {
        // The unread bytes go back, so the write lands at the logical position.
        if (avail != 0 && !lseek(-avail, 1)) {
            return 0;
        }
        cursor = 0;
        avail = 0;
        count = 0;
        flags &=
            static_cast<uint8_t>(~(FB_FILLED | FB_EOF));  // the switch clears FB_EOF, as a seek
    }
    int16_t room = static_cast<int16_t>(size - count);
    if (n <= room) {
        std::memcpy(&buffer[cursor], src, static_cast<std::size_t>(n));
        count = static_cast<int16_t>(count + n);
        avail = static_cast<int16_t>(avail - n);
        flags |= FB_PENDING;
        cursor = static_cast<uint16_t>(cursor + n);
        return n;
    }
    std::memcpy(&buffer[cursor], src, static_cast<std::size_t>(room));
    src += room;
    int16_t still = static_cast<int16_t>(n - room);
    for (;;) {
        if (drain(size) == 0) {
            return 0;
        }
        if (still < size) {
            if (still == 0) {
                return n;
            }
            std::memcpy(&buffer[0], src, static_cast<std::size_t>(still));
            count = still;
            avail = static_cast<int16_t>(size - still);
            flags |= FB_PENDING;
            cursor = static_cast<uint16_t>(still);
            return n;
        }
        std::memcpy(&buffer[0], src, static_cast<std::size_t>(size));
        src += size;
        still = static_cast<int16_t>(still - size);
    }
}

int16_t BlockModel::rewind() {
    flags &= static_cast<uint8_t>(~FB_ERROR);
    return seek(0, 0);
}

// A move that fails leaves the logical position where it was: read data stays
// until the move is made; pending bytes are written first.
int16_t BlockModel::seek(int32_t offset, uint8_t whence) {
    if (whence > 2) {
        flags |= FB_ERROR;
        return -1;
    }
    flags &= static_cast<uint8_t>(~FB_EOF);
    if ((flags & FB_FILLED) == 0) {
        if (flush() != 0) {
            return -1;
        }
        return lseek(offset, whence, INT32_MAX) ? 0 : -1;
    }
    int64_t move = offset;
    if (whence == 1) {
        if (move >= 0 && move < avail) {
            avail = static_cast<int16_t>(avail - move);
            cursor = static_cast<uint16_t>(cursor + move);
            return 0;
        }
        move -= avail;
    }
    if (!lseek(move, whence, INT32_MAX)) {
        return -1;
    }
    return flush();
}

int32_t BlockModel::tell() {
    if (!lseek(0, 1)) {
        return -1;
    }
    int64_t where = position;
    if (count == 0) {
        return static_cast<int32_t>(where);
    }
    if ((flags & FB_FILLED) != 0) {
        where -= count;
    }
    where += cursor;
    if (where > INT32_MAX) {
        flags |= FB_ERROR;
        return -1;
    }
    return static_cast<int32_t>(where);
}

int16_t BlockModel::writeback() {
    if (count == 0 || (flags & FB_FILLED) == 0) {
        return 0;
    }
    if (!lseek(-count, 1)) {
        return 0;
    }
    flags &= static_cast<uint8_t>(~FB_FILLED);
    return drain(count);
}

int64_t BlockModel::logical_position() const {
    if ((flags & FB_FILLED) != 0) {
        return position - avail;
    }
    if ((flags & FB_PENDING) != 0) {
        return position + count;
    }
    return position;
}

std::string BlockModel::held_bytes() const {
    if ((flags & (FB_FILLED | FB_PENDING)) == 0) {
        return std::string();
    }
    return buffer.substr(0, static_cast<std::size_t>(count));
}

// ---------------------------------------------------------------------------

namespace {

const char* op_name(BlockOp op) {
    switch (op) {
        case BlockOp::open:
            return "open";
        case BlockOp::create:
            return "create";
        case BlockOp::close:
            return "close";
        case BlockOp::read:
            return "read";
        case BlockOp::write:
            return "write";
        case BlockOp::fill:
            return "fill";
        case BlockOp::flush:
            return "flush";
        case BlockOp::seek:
            return "seek";
        case BlockOp::rewind:
            return "rewind";
        case BlockOp::tell:
            return "tell";
        case BlockOp::writeback:
            return "writeback";
    }
    return "?";
}

std::string show_flags(uint8_t flags) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", flags);
    return text;
}

// Compares a real block with the model; collects what differs.
class Comparison {
public:
    Comparison(const FileBlock* block, const BlockModel& model, const std::string& path)
        : block_(block), model_(model), path_(path) {}

    void fields() {
        same("flags", show_flags(block_->flags), show_flags(model_.flags));
        same("mode", block_->mode, model_.mode);
        same("handle open", block_->handle != -1, model_.has_handle);
        same("size", block_->size, model_.size);
        same("count", block_->count, model_.count);
        same("avail", block_->avail, model_.avail);
        same("cursor", block_->cursor, model_.cursor + detail::block_buffer_start);
        std::string held = model_.held_bytes();
        if (!held.empty() && held.size() <= static_cast<std::size_t>(block_->size) &&
            std::memcmp(reinterpret_cast<const char*>(block_) + detail::block_buffer_start,
                        held.data(), held.size()) != 0) {
            note("buffer bytes differ");
        }
        if (block_->handle != -1 && model_.has_handle) {
            same("platform position", descriptor_position(block_->handle), model_.position);
        }
        std::error_code missing;
        const auto length = std::filesystem::file_size(fs_path(path_), missing);
        same("file exists", !missing, model_.exists);
        if (!missing && model_.exists) {
            same("file length", static_cast<int64_t>(length),
                 static_cast<int64_t>(model_.file.size()));
        }
    }

    void contents() {
        if (model_.exists && read_file(path_) != model_.file) {
            note("file bytes differ");
        }
    }

    template <class A, class B>
    void same(const char* what, A real, B model) {
        if (static_cast<int64_t>(real) != static_cast<int64_t>(model)) {
            std::ostringstream out;
            out << what << ": library " << static_cast<int64_t>(real) << ", model "
                << static_cast<int64_t>(model);
            note(out.str());
        }
    }
    void same(const char* what, const std::string& real, const std::string& model) {
        if (real != model) {
            note(std::string(what) + ": library " + real + ", model " + model);
        }
    }

    void note(const std::string& text) {
        if (!found_.empty()) {
            found_ += "; ";
        }
        found_ += text;
    }
    const std::string& found() const { return found_; }

private:
    const FileBlock* block_;
    const BlockModel& model_;
    const std::string& path_;
    std::string found_;
};

void prepare_file(const BlockScript& script, const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(fs_path(path), ignored);
    if (script.file_exists) {
        write_file(path, script.initial);
    }
}

}  // namespace

std::string describe(const BlockStep& step) {
    std::ostringstream out;
    out << op_name(step.op);
    switch (step.op) {
        case BlockOp::open:
        case BlockOp::create:
            out << " access " << step.arg;
            break;
        case BlockOp::read:
            out << " " << step.arg;
            break;
        case BlockOp::write:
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
    for (std::size_t i = 0; i < steps && i < script.steps.size(); ++i) {
        out << "  " << i << ": " << describe(script.steps[i]) << "\n";
    }
    return out.str();
}

std::string step_bytes(const BlockStep& step) {
    std::string bytes(static_cast<std::size_t>(std::max<int32_t>(step.arg, 0)), '\0');
    uint32_t state = step.data_seed * 2654435761U + 7;
    for (char& c : bytes) {
        state = state * 1664525U + 1013904223U;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool seek_too_far(const BlockModel& model, int32_t offset, uint8_t whence) {
    constexpr int64_t reach = int64_t{1} << 20;
    auto end = static_cast<int64_t>(model.file.size());
    if ((model.flags & FB_PENDING) != 0 && model.writable) {
        end = std::max<int64_t>(end, model.position + model.count);
    }
    int64_t base = whence == 0 ? 0 : whence == 1 ? model.logical_position() : end;
    int64_t target = base + offset;
    return whence <= 2 && target > reach && target <= INT32_MAX;
}

std::optional<BlockDifference> run_block_script(const BlockScript& script, const std::string& path,
                                                std::size_t limit) {
    prepare_file(script, path);
    BlockModel model(script.size);
    model.set_file(script.file_exists, script.initial);
    FileBlock* block = block_alloc(static_cast<uint16_t>(script.size));
    if (block == nullptr) {
        return BlockDifference{0, "no block"};
    }
    std::string delivered;
    std::vector<unsigned char> dest;
    std::string found;

    auto compare = [&](int64_t real, int64_t expected, bool with_contents) {
        Comparison check(block, model, path);
        check.same("result", real, expected);
        check.fields();
        if (with_contents) {
            check.contents();
        }
        return check.found();
    };
    auto close_both = [&]() {
        int16_t real = block_close(block);
        int16_t expected = model.close();
        return compare(real, expected, true);
    };

    auto apply = [&](const BlockStep& step) -> std::string {
        switch (step.op) {
            case BlockOp::open:
            case BlockOp::create: {
                // The caller closes the block's file before opening another.
                for (int tries = 0; tries < 2 && model.has_handle; ++tries) {
                    std::string closing = close_both();
                    if (!closing.empty()) {
                        return "closing first: " + closing;
                    }
                }
                if (model.has_handle || block->handle != -1) {
                    return std::string();
                }
                auto access = static_cast<uint8_t>(step.arg);
                int16_t real = step.op == BlockOp::open ? block_open(block, path.c_str(), access)
                                                        : block_create(block, path.c_str(), access);
                int16_t expected =
                    step.op == BlockOp::open ? model.open(access) : model.create(access);
                return compare(real, expected, false);
            }
            case BlockOp::close:
                return close_both();
            case BlockOp::read: {
                auto n = static_cast<int16_t>(step.arg);
                std::size_t room = static_cast<std::size_t>(std::max<int16_t>(n, 0));
                dest.assign(std::max<std::size_t>(room, 1), 0xA5);
                int16_t real = block_read(block, dest.data(), n);
                delivered.clear();
                int16_t expected = model.read(n, &delivered);
                std::string seen = compare(real, expected, false);
                if (real == expected && real >= 0 &&
                    std::memcmp(dest.data(), delivered.data(), delivered.size()) != 0) {
                    seen += "; delivered bytes differ";
                }
                for (std::size_t i = std::max<int16_t>(real, 0); i < room; ++i) {
                    if (dest[i] != 0xA5) {
                        seen += "; bytes beyond the result were written";
                        break;
                    }
                }
                return seen;
            }
            case BlockOp::write: {
                auto n = static_cast<int16_t>(step.arg);
                std::string bytes = step_bytes(step);
                if (bytes.empty()) {
                    bytes.push_back('\0');
                }
                int16_t real = block_write(block, bytes.data(), n);
                int16_t expected = model.write(bytes.data(), n);
                return compare(real, expected, false);
            }
            case BlockOp::fill:
                return compare(block_fill(block), model.fill(), false);
            case BlockOp::flush:
                return compare(block_flush(block), model.flush(), false);
            case BlockOp::seek: {
                if (seek_too_far(model, step.arg, step.whence)) {
                    return std::string();
                }
                int16_t real = block_seek(block, step.arg, step.whence);
                int16_t expected = model.seek(step.arg, step.whence);
                return compare(real, expected, false);
            }
            case BlockOp::rewind:
                return compare(block_rewind(block), model.rewind(), false);
            case BlockOp::tell:
                return compare(block_tell(block), model.tell(), false);
            case BlockOp::writeback:
                return compare(block_writeback(block), model.writeback(), false);
        }
        return std::string();
    };

    std::optional<BlockDifference> difference;
    std::string seen = apply(script.first);
    if (!seen.empty()) {
        difference = BlockDifference{0, "first step: " + seen};
    }
    std::size_t steps = std::min(limit, script.steps.size());
    for (std::size_t i = 0; i < steps && !difference; ++i) {
        seen = apply(script.steps[i]);
        if (seen.empty() && model.has_handle && block->handle != -1) {
            // Every step is also checked through the logical position.
            seen = compare(block_tell(block), model.tell(), false);
            if (!seen.empty()) {
                seen = "tell after the step: " + seen;
            }
        }
        if (!seen.empty()) {
            difference = BlockDifference{i, seen};
        }
    }
    if (!difference) {
        for (int tries = 0; tries < 2 && model.has_handle; ++tries) {
            seen = close_both();
            if (!seen.empty()) {
                difference = BlockDifference{steps, "final close: " + seen};
                break;
            }
        }
        if (!difference) {
            Comparison check(block, model, path);
            check.contents();
            if (!check.found().empty()) {
                difference = BlockDifference{steps, "final file: " + check.found()};
            }
        }
    }
    block_free(block);
    return difference;
}

}  // namespace torvane::testing
