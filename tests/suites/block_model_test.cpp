/*
 * Replays random operation scripts on the library's block and on a model of it, and reports the
 * first difference in a form that can be run again. ScriptMaker keeps a model of its own in step
 * with the script it builds, so a choice can depend on the state the earlier ones left; run_script
 * then replays the finished script. On a difference, growing prefixes are replayed until one fails
 * too. The last test plants faults to check that search, and for one of them swaps the shared
 * platform_file.write entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/block_model.h"
#include "tests/support/block_script.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockDifference;
using testing::BlockModel;
using testing::BlockOp;
using testing::BlockScript;
using testing::BlockStep;
using testing::ScriptRun;

// The limit counts steps after script.first, so 0 leaves the opening alone. The run is taken by
// value, so the caller's copy keeps its own limit.
std::optional<BlockDifference> run_script(const BlockScript& script, ScriptRun run,
                                          std::size_t limit) {
    run.limit = limit;
    return testing::run_block_script(script, run).difference;
}

// Unset or empty text gives the fallback, but text that does not start with a number gives 0. Base
// 0 lets the prefix choose: 0x10 is 16 and 010 is 8.
uint64_t env_number(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// Makes random scripts that keep refills and drains frequent: small buffers,
// requests near the buffer size and near what is left in it, and reading and
// writing interleaved without flushes. A model runs along so the choices can
// aim at the block's current state.
class ScriptMaker {
public:
    explicit ScriptMaker(uint64_t seed) : rng_(seed) {}

    // The opening is kept in script.first, outside the count, so a script holds steps + 1
    // operations. Each step is applied to the model before the next is chosen, or later choices
    // would aim at a stale state.
    BlockScript make(std::size_t steps) {
        BlockScript script;
        script.size = pick_size();
        script.file_exists = chance(80);
        std::size_t length = 0;
        switch (below(4)) {
            case 0:
                length = 0;
                break;
            case 1:
                // From empty to two bytes past three bufferfuls: a size of 16 gives below(51), so
                // 0 to 50.
                length = below(3 * static_cast<uint32_t>(script.size) + 3);
                break;
            case 2:
                length = below(70000);
                break;
            default:
                length = below(300);
                break;
        }
        script.initial = script.file_exists ? testing::pattern_bytes(length, below(1000) + 1) : "";
        BlockModel model(script.size, script.file_exists, script.initial);
        script.first = opening(model);
        apply(model, script.first);
        while (script.steps.size() < steps) {
            BlockStep step = next(model);
            apply(model, step);
            script.steps.push_back(step);
        }
        return script;
    }

private:
    // n must not be 0, since it is the divisor.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    // Both ends are included: between(-2, 2) adds a remainder of 0 to 4 to -2. high must not be
    // below low: at low - 1 the divisor is 0.
    int32_t between(int64_t low, int64_t high) {
        return static_cast<int32_t>(low + static_cast<int64_t>(rng_() % (high - low + 1)));
    }
    bool chance(uint32_t percent) { return below(100) < percent; }

    int16_t pick_size() {
        static const int near[] = {32, 64, 100, 128, 512, 1000, 4096};
        uint32_t r = below(100);
        int size;
        if (r < 30) {
            size = between(1, 16);
        } else if (r < 50) {
            size = between(17, 256);
        } else if (r < 70) {
            // The index bound must match the number of entries in near. An entry of 64 gives sizes
            // from 62 to 66.
            size = near[below(7)] + between(-2, 2);
        } else if (r < 85) {
            size = between(257, 4096);
        } else if (r < 95) {
            size = between(4097, 32767);
        } else {
            static const int extreme[] = {1, 2, 32766, 32767};
            size = extreme[below(4)];
        }
        return static_cast<int16_t>(std::clamp(size, 1, 32767));
    }

    // Two fifths of the draws fall within a byte or two of an edge: the buffer size, a multiple of
    // it, the unread bytes or the room left. The others come from plain ranges, and the last steps
    // bound the result or make it negative.
    int32_t pick_length(const BlockModel& model) {
        int64_t size = model.size;
        uint32_t r = below(100);
        int64_t n;
        if (r < 30) {
            n = between(0, 16);
        } else if (r < 45) {
            n = size + between(-2, 2);
        } else if (r < 55) {
            // With a size of 64 the results lie between 127 and 257, within a byte of two, three
            // or four bufferfuls.
            n = between(2, 4) * size + between(-1, 1);
        } else if (r < 63) {
            n = model.unread + between(-1, 1);
        } else if (r < 70) {
            // With a size of 64 and 40 bytes held this is 23 to 25: just under, at and just over
            // the room left.
            n = size - static_cast<int64_t>(model.held.size()) + between(-1, 1);
        } else if (r < 88) {
            n = between(0, 1024);
        } else if (r < 97) {
            n = between(0, 32767);
        } else {
            n = 32767 - below(2);
        }
        // The aimed lengths can leave the range: with nothing unread one can be -1, and four times
        // a size of 32767 is far above it.
        n = std::clamp<int64_t>(n, 0, 32767);
        // Keep the platform calls of one request in bounds, but not always.
        if (n > size * 256 && !chance(2)) {
            // A size of 1 is held to 256 bytes; from a size of 128 on the bound is at least 32768,
            // which no length reaches.
            n = between(0, size * 256);
        }
        // This comes after the clamp, which would turn these negative lengths into 0.
        if (chance(1)) {
            n = chance(50) ? -1 : INT16_MIN;
        }
        return static_cast<int32_t>(n);
    }

    int32_t pick_access() {
        uint32_t r = below(100);
        // The last 5 percent take a random byte, which may also turn out to be one of 0 to 3.
        int32_t access = r < 40 ? 2 : r < 65 ? 3 : r < 80 ? 0 : r < 95 ? 1 : -1;
        return access >= 0 ? access : static_cast<int32_t>(below(256));
    }

    // Mostly a close first: a block that has a file refuses to open another.
    BlockStep opening(const BlockModel& model) {
        BlockStep step;
        if (model.has_file && chance(75)) {
            step.op = BlockOp::close;
            return step;
        }
        // A missing file is still opened in 30 percent of the draws, so that opening what is not
        // there is tried as well.
        step.op = chance(model.exists ? 75 : 30) ? BlockOp::open : BlockOp::create;
        step.arg = pick_access();
        step.no_name = chance(2);
        return step;
    }

    BlockStep seek(const BlockModel& model) {
        BlockStep step;
        step.op = BlockOp::seek;
        const bool read_data = model.buffer == BlockModel::Buffer::read;
        auto length = static_cast<int64_t>(model.file.size());
        int64_t here = model.position;
        if (read_data && model.unread > 1 && chance(40)) {
            // Inside the unread bytes: served from the buffer.
            step.whence = FB_SEEK_CURRENT;
            // With 10 unread bytes this gives 0 to 9; moving by the full 10 is left to the cases
            // below.
            step.arg = between(0, model.unread - 1);
            return step;
        }
        uint32_t r = below(100);
        if (r < 30) {
            step.whence = FB_SEEK_START;
            switch (below(6)) {
                case 0:
                    step.arg = 0;
                    break;
                case 1:
                    step.arg = static_cast<int32_t>(length);
                    break;
                case 2:
                    step.arg = static_cast<int32_t>(length + between(1, 2 * model.size));
                    break;
                case 3:
                    step.arg = chance(50) ? -1 : INT32_MIN;
                    break;
                default:
                    step.arg = between(0, length + model.size);
                    break;
            }
        } else if (r < 75) {
            step.whence = FB_SEEK_CURRENT;
            // This is 0 unless the buffer holds read data, and cases 1 to 3 then give -1, 0 and 1.
            // With 10 unread bytes they give 9, 10 and 11, around the end of what is buffered.
            int64_t avail = read_data ? model.unread : 0;
            switch (below(9)) {
                case 0:
                    step.arg = 0;
                    break;
                case 1:
                    step.arg = static_cast<int32_t>(avail - 1);
                    break;
                case 2:
                    step.arg = static_cast<int32_t>(avail);
                    break;
                case 3:
                    step.arg = static_cast<int32_t>(avail + 1);
                    break;
                case 4:
                    step.arg = between(0, avail);
                    break;
                case 5:
                    // With 64 bytes held and 24 unread, 40 are used up, so the move goes back 1 to
                    // 41 bytes, at most one past the buffer's start. avail must not exceed the
                    // bytes held, or the range could be empty.
                    step.arg = static_cast<int32_t>(
                        -between(1, static_cast<int64_t>(model.held.size()) - avail + 1));
                    break;
                case 6:
                    // Goes back by the whole position or one byte more: from 100, by 100 or 101.
                    step.arg = static_cast<int32_t>(-here - below(2));
                    break;
                case 7:
                    step.arg = chance(50) ? INT32_MIN : INT32_MAX;
                    break;
                default:
                    step.arg = between(-length, length + 1);
                    break;
            }
        } else if (r < 95) {
            step.whence = FB_SEEK_END;
            switch (below(5)) {
                case 0:
                    step.arg = 0;
                    break;
                case 1:
                    step.arg = -between(0, length);
                    break;
                case 2:
                    // One byte before the start of the file: with 300 bytes, -301 from the end.
                    step.arg = static_cast<int32_t>(-length - 1);
                    break;
                case 3:
                    step.arg = between(1, model.size);
                    break;
                default:
                    step.arg = INT32_MAX;
                    break;
            }
        } else {
            step.whence = chance(60) ? 3 : static_cast<uint8_t>(between(3, 255));
            step.arg = between(-5, 5);
        }
        return step;
    }

    BlockStep next(const BlockModel& model) {
        BlockStep step;
        // The other 15 percent go on to the choices below, so operations are also tried on a block
        // without a file.
        if (!model.has_file && chance(85)) {
            return opening(model);
        }
        // After the close, the next step usually comes from opening(), which may open the large
        // file again; this then closes it once more, until a create empties it.
        if (model.file.size() > (std::size_t{1} << 18)) {
            // Start again on an empty file, closing the large one first.
            step.op = model.has_file ? BlockOp::close : BlockOp::create;
            step.arg = FB_ACCESS_READWRITE;
            return step;
        }
        // The bounds are running totals out of 100, so moving one changes the shares on both sides
        // of it: 24 and 48 give read and write 24 percent each.
        uint32_t r = below(100);
        if (r < 24) {
            step.op = BlockOp::read;
            step.arg = pick_length(model);
        } else if (r < 48) {
            step.op = BlockOp::write;
            step.arg = pick_length(model);
            step.data_seed = static_cast<uint32_t>(rng_());
        } else if (r < 62) {
            return seek(model);
        } else if (r < 66) {
            step.op = BlockOp::tell;
        } else if (r < 71) {
            step.op = BlockOp::fill;
        } else if (r < 76) {
            step.op = BlockOp::flush;
        } else if (r < 82) {
            step.op = BlockOp::writeback;
        } else if (r < 85) {
            step.op = BlockOp::rewind;
        } else if (r < 96) {
            // Reading and writing without a flush between them are the point:
            // fill the loop again rather than closing often.
            step.op = chance(50) ? BlockOp::read : BlockOp::write;
            step.arg = between(1, 64);
            step.data_seed = static_cast<uint32_t>(rng_());
        } else if (r < 99) {
            return opening(model);
        } else {
            step.op = BlockOp::close;
        }
        return step;
    }

    // Moves the model only and drops the text it gets back; the library meets the script when it
    // is replayed.
    static void apply(BlockModel& model, const BlockStep& step) {
        std::string ignored;
        testing::apply_step(model, step, &ignored);
    }

    // Every choice is drawn from here, so adding or reordering a draw changes the script that a
    // reported seed gives.
    std::mt19937_64 rng_;
};

// The shortest prefix of the script that still shows a difference: every
// step is compared at once, but a wrong byte in the file shows only when the
// file is compared after the closing.
std::size_t shortest_failing_prefix(const BlockScript& script, const ScriptRun& run,
                                    std::size_t failed_at) {
    // k counts steps from 0 up and each prefix is replayed from the start, so the first that
    // differs is the shortest.
    for (std::size_t k = 0; k < failed_at + 1 && k < script.steps.size(); ++k) {
        if (run_script(script, run, k)) {
            return k;
        }
    }
    // No shorter prefix differed, so the failing step is needed: step 1 means a prefix of 2. The
    // cap is for a difference in the final file, where the step equals the script's size: 5 steps
    // give 5, not 6.
    return std::min(failed_at + 1, script.steps.size());
}

// Runs `total` steps in scripts made from `seed`; the first difference ends the
// run with the seed, the script, the step and the shortest failing prefix.
void run_random_scripts(uint64_t seed, uint64_t total) {
    testing::TempDir dir;
    ScriptRun run;
    run.path = dir.file("model.dat");
    std::mt19937_64 scripts(seed);
    uint64_t done = 0;
    for (uint64_t index = 0; done < total; ++index) {
        // Each script has a seed of its own, so its choices do not depend on how many draws the
        // earlier scripts made.
        uint64_t script_seed = scripts();
        ScriptMaker maker(script_seed);
        // 200 to 1000 steps, cut to what is left of the total. The opening is counted too, so the
        // run can end one over: with 50 left, 50 steps and the opening make 51.
        std::size_t steps = static_cast<std::size_t>(
            std::min<uint64_t>(200 + script_seed % 801, std::max<uint64_t>(total - done, 1)));
        BlockScript script = maker.make(steps);
        std::optional<BlockDifference> difference = run_script(script, run, steps);
        done += script.steps.size() + 1;
        if (difference) {
            std::size_t prefix = shortest_failing_prefix(script, run, difference->step);
            // Run again for its own message, since the shorter script may differ in another way
            // than the full one.
            std::optional<BlockDifference> shortest = run_script(script, run, prefix);
            // FAIL returns from this function, which therefore has to return void.
            FAIL() << "seed " << seed << ", script " << index << " (script seed " << script_seed
                   << "), difference at step " << difference->step << ": " << difference->what
                   << "\nshortest failing prefix: " << prefix << " steps, "
                   << (shortest ? shortest->what : std::string("?")) << "\n"
                   << describe(script, prefix);
        }
    }
    std::cout << "checked " << done << " block operations (seed " << seed << ")\n";
}

// Four runs share the operations of one CI run; TORVANE_MODEL_SEED and
// TORVANE_MODEL_OPS choose the seed and the total for longer runs.
class RandomScripts : public ::testing::TestWithParam<int> {};

TEST_P(RandomScripts, LibraryAgreesWithTheModel) {
    // The parameter makes neighbouring seeds: a base of 10 runs 10 to 13, so a base of 11 would
    // repeat three of them.
    uint64_t seed = env_number("TORVANE_MODEL_SEED", 20240611) + static_cast<uint64_t>(GetParam());
    uint64_t total = env_number("TORVANE_MODEL_OPS", 200000) / 4;
    // A total under 4 divides to 0 and is raised to 1, so at least one script still runs.
    run_random_scripts(seed, std::max<uint64_t>(total, 1));
}

// Range leaves out its end, so the parameters are 0 to 3. Their number must match the division by
// 4 in the test, or the shares no longer add up to the total.
INSTANTIATE_TEST_SUITE_P(BlockModel, RandomScripts, ::testing::Range(0, 4));

// ---------------------------------------------------------------------------
// The checker itself finds a planted fault and the shortest prefix of the
// script that shows it.

int32_t (*real_write)(int16_t, const void*, int32_t) = nullptr;

// Changes a copy, so the caller's buffer stays as it was, and returns the real result, so the
// bytes in the file are what gives the fault away. real_write must be set before this is
// installed, and n must not be negative.
int32_t corrupting_write(int16_t handle, const void* buffer, int32_t n) {
    std::string bytes(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
    if (!bytes.empty()) {
        bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
    }
    return real_write(handle, bytes.data(), n);
}

TEST(BlockModelChecker, FindsAPlantedFaultAndItsShortestPrefix) {
    testing::TempDir dir;
    BlockScript script;
    script.size = 16;
    script.file_exists = true;
    script.initial = testing::pattern_bytes(40);
    script.first = {BlockOp::open, FB_ACCESS_READWRITE};
    script.steps = {{BlockOp::write, 10, 0, 1},
                    {BlockOp::read, 4},
                    {BlockOp::write, 20, 0, 2},
                    {BlockOp::tell},
                    {BlockOp::tell}};
    ScriptRun clean;
    clean.path = dir.file("data");
    // The script has to agree with the model unfaulted, or a difference below would not show that
    // the plant was found.
    EXPECT_FALSE(run_script(script, clean, script.steps.size()));

    struct Case {
        const char* fault;
        bool corrupt_writes;                    // the first byte of every platform write flipped
        std::function<void(FileBlock*)> plant;  // or a header field changed after each call
        const char* shows;
        std::size_t step;
        std::size_t prefix;
    };
    // The cursor plant acts only on filled data, so the write at step 0 passes and the read at
    // step 1 shows it, which makes the prefix 2.
    const Case cases[] = {
        // The bytes reach the file at the close; the first write alone shows it.
        {"a corrupted write", true, nullptr, "final file: bytes differ", script.steps.size(), 1},
        {"a cursor one byte off on read data", false,
         [](FileBlock* block) {
             if ((block->flags & FB_FILLED) != 0) {
                 ++block->cursor;
             }
         },
         "cursor: library 17, model 16", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScriptRun run = clean;
        run.plant = c.plant;
        real_write = platform_file.write;
        if (c.corrupt_writes) {
            platform_file.write = corrupting_write;
        }
        std::optional<BlockDifference> difference = run_script(script, run, script.steps.size());
        // The search replays the script as well, so the fault has to stay in place until it ends.
        std::size_t prefix =
            difference ? shortest_failing_prefix(script, run, difference->step) : 0;
        // Put back before the ASSERT, which leaves the test on failure and would keep the
        // corrupting write installed for later tests.
        platform_file.write = real_write;

        ASSERT_TRUE(difference);
        EXPECT_EQ(difference->step, c.step) << difference->what;
        EXPECT_NE(difference->what.find(c.shows), std::string::npos) << difference->what;
        EXPECT_EQ(prefix, c.prefix);
    }
}

}  // namespace
}  // namespace torvane
