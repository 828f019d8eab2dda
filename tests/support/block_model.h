#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvane::testing {

/// What a file block does, step by step as its rules state them, over one file
/// held in memory. Platform calls never fail here except as real files make
/// them: a read at the end brings 0, a seek before the start fails (and so does
/// block_seek's beyond INT32_MAX), a write on a read-only handle (and a read on
/// a write-only one) fails, and every call on a block without a file fails.
class BlockModel {
public:
    explicit BlockModel(int16_t size);

    /// The file before the block opens it.
    void set_file(bool exists, std::string bytes);

    int16_t open(uint8_t access);
    int16_t create(uint8_t access);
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

    /// Where the next byte read or written belongs.
    int64_t logical_position() const;
    /// The bytes the buffer holds for its state: the last fill, or the pending
    /// bytes; empty otherwise.
    std::string held_bytes() const;

    // The file.
    bool exists = false;
    std::string file;

    // The platform handle and its position.
    bool has_handle = false;
    bool readable = false;
    bool writable = false;
    int64_t position = 0;

    // The block's fields; `cursor` counts from the buffer start.
    int16_t size;
    uint16_t cursor = 0;
    int16_t count = 0;
    int16_t avail = 0;
    uint8_t mode = 0;
    uint8_t flags = 0;
    std::string buffer;

private:
    void reset();
    bool drained() const;
    int16_t fill_buffer();
    int16_t drain(int16_t n);
    /// The platform seek; a target beyond `limit` fails and stays put.
    bool lseek(int64_t offset, uint8_t whence, int64_t limit = INT64_MAX);
    int32_t platform_read(int32_t n);
    int32_t platform_write(const char* src, int32_t n);
};

enum class BlockOp : uint8_t {
    open,
    create,
    close,
    read,
    write,
    fill,
    flush,
    seek,
    rewind,
    tell,
    writeback
};

/// One call: `arg` is the access code (open, create), the request length
/// (read, write) or the offset (seek); a write's bytes come from `data_seed`.
struct BlockStep {
    BlockOp op = BlockOp::tell;
    int32_t arg = 0;
    uint8_t whence = 0;
    uint32_t data_seed = 0;
};

std::string describe(const BlockStep& step);

/// A block's life: its buffer size, the file it starts on, the first open or
/// create, then the calls.
struct BlockScript {
    int16_t size = 1;
    bool file_exists = false;
    std::string initial;
    BlockStep first;
    std::vector<BlockStep> steps;
};

std::string describe(const BlockScript& script, std::size_t steps);

struct BlockDifference {
    std::size_t step;  ///< index into `steps`; `steps.size()` for the final close
    std::string what;
};

/// Runs the first `limit` steps of the script on a real block over the file at
/// `path` and on the model, compares them after every step and, after a final
/// close, the file's bytes. Nothing when they agree.
std::optional<BlockDifference> run_block_script(const BlockScript& script, const std::string& path,
                                                std::size_t limit);

/// A seek the model cannot follow (far past the end of a file it holds in
/// memory); such steps are skipped on both sides.
bool seek_too_far(const BlockModel& model, int32_t offset, uint8_t whence);

/// The bytes a write step offers.
std::string step_bytes(const BlockStep& step);

}  // namespace torvane::testing
