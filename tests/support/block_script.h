#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <torvane/filelib/file_block.h>
#include "tests/support/block_model.h"
#include "tests/support/platform_spy.h"

namespace torvane::testing {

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
    writeback  ///< after the last fill's bytes are changed in the buffer
};

/// One call: `arg` is the access code (open, create), the request length
/// (read, write) or the offset (seek); a write's bytes come from `data_seed`.
struct BlockStep {
    BlockOp op = BlockOp::tell;
    int32_t arg = 0;
    uint8_t whence = 0;
    uint32_t data_seed = 0;
    bool no_name = false;  ///< open, create: a null file name
};

std::string describe(const BlockStep& step);

/// A block's life: its buffer size, the file it starts on, the first call
/// (an open or a create), then the others.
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

/// How a script is run.
struct ScriptRun {
    std::string path;              ///< the file the block works on
    std::size_t limit = SIZE_MAX;  ///< steps of the script to run
    /// Each step is also checked through block_tell (one more platform seek).
    bool tell_after_each_step = true;
    /// Armed on the library's platform calls and on the model's alike.
    PlatformFault fault;
    /// Called after every call made on the library's block: a planted fault.
    std::function<void(FileBlock*)> plant;
};

struct ScriptResult {
    std::optional<BlockDifference> difference;     ///< nothing when they agree
    std::array<int, platform_call_kinds> calls{};  ///< the library's platform calls
};

/// Runs the script on a real block over the file at `run.path` and on the
/// model. After every step: the result, the bytes delivered, errno where the
/// call failed, the flags, the header's fields against the state the model
/// is in, the platform position and calls, the file's length; after a final
/// close, the file's bytes and the descriptors left open.
ScriptResult run_block_script(const BlockScript& script, const ScriptRun& run);

/// One step on the model alone; a read's bytes are appended to `delivered`.
int64_t apply_step(BlockModel& model, const BlockStep& step, std::string* delivered);

/// A seek the model cannot follow (far past the end of a file it holds in
/// memory, but within 32 bits); such steps are skipped on both sides.
bool seek_too_far(const BlockModel& model, int32_t offset, uint8_t whence);

/// The bytes a write step offers; none for any other step.
std::string step_bytes(const BlockStep& step);

}  // namespace torvane::testing
