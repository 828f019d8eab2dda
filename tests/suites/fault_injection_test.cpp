// Every platform call of a set of operation sequences is made to fail in turn.
// The block model, given the same fault, says what each step returns, which
// errno, flags and buffer it leaves, which platform calls it makes and which
// bytes end up in the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/block_script.h"
#include "tests/support/descriptors.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::BlockOp;
using testing::BlockScript;
using testing::BlockStep;
using testing::call_name;
using testing::FaultKind;
using testing::open_descriptors;
using testing::PlatformCall;
using testing::PlatformSpy;

constexpr int16_t kSize = 64;       // buffer of every block here
constexpr int32_t kShortBytes = 5;  // what a short write takes

struct Sequence {
    const char* name;
    std::size_t initial_bytes;  // of the file before the sequence
    BlockStep first;
    std::vector<BlockStep> steps;
};

// A write's third number is the seed of its bytes; a write-back changes the
// fill's bytes in the buffer first.
const Sequence kSequences[] = {
    {"CreateWriteThreeAndAHalfBufferfulsClose",
     50,
     {BlockOp::create, FB_ACCESS_READWRITE},
     {{BlockOp::write, 224, 0, 1}, {BlockOp::close}}},
    {"OpenReadAcrossFillsWriteBackClose",
     300,
     {BlockOp::open, FB_ACCESS_READWRITE},
     {{BlockOp::read, 40},
      {BlockOp::seek, 10, FB_SEEK_CURRENT},
      {BlockOp::read, 100},
      {BlockOp::writeback},
      {BlockOp::read, 200},
      {BlockOp::close}}},
    {"AppendWriteSeekReadClose",
     100,
     {BlockOp::open, FB_ACCESS_APPEND},
     {{BlockOp::write, 150, 0, 1},
      {BlockOp::seek, -150, FB_SEEK_CURRENT},
      {BlockOp::read, 80},
      {BlockOp::close}}},
    {"WriteThenReadThenSeekBack",
     300,
     {BlockOp::open, FB_ACCESS_READWRITE},
     {{BlockOp::write, 100, 0, 1},
      {BlockOp::read, 50},
      {BlockOp::seek, -30, FB_SEEK_CURRENT},
      {BlockOp::read, 20},
      {BlockOp::close}}},
    {"WriteThenFill",
     300,
     {BlockOp::open, FB_ACCESS_READWRITE},
     {{BlockOp::write, 100, 0, 1}, {BlockOp::fill}, {BlockOp::read, 10}, {BlockOp::close}}},
    {"ReadThenWrite",
     300,
     {BlockOp::open, FB_ACCESS_READWRITE},
     {{BlockOp::read, 10},
      {BlockOp::write, 20, 0, 1},
      {BlockOp::write, 100, 0, 2},
      {BlockOp::read, 30},
      {BlockOp::close}}},
    {"ReadThenMoveFromTheStartTheEndAndRewind",
     300,
     {BlockOp::open, FB_ACCESS_READWRITE},
     {{BlockOp::read, 40},
      {BlockOp::seek, 100, FB_SEEK_START},
      {BlockOp::read, 10},
      {BlockOp::seek, -50, FB_SEEK_END},
      {BlockOp::read, 10},
      {BlockOp::rewind},
      {BlockOp::read, 10},
      {BlockOp::write, 20, 0, 1},
      {BlockOp::close}}},
    {"RewindAfterWrites",
     50,
     {BlockOp::create, FB_ACCESS_READWRITE},
     {{BlockOp::write, 150, 0, 1},
      {BlockOp::rewind},
      {BlockOp::write, 30, 0, 2},
      {BlockOp::tell},
      {BlockOp::flush},
      {BlockOp::tell},
      {BlockOp::seek, -10, FB_SEEK_END},
      {BlockOp::read, 40},
      {BlockOp::close}}},
};

struct FaultPlan {
    PlatformCall call;
    FaultKind kind;
    const char* name;
};

constexpr FaultPlan kPlans[] = {
    {PlatformCall::open, FaultKind::fail, "open fails"},
    {PlatformCall::create, FaultKind::fail, "create fails"},
    {PlatformCall::read, FaultKind::fail, "read fails"},
    {PlatformCall::write, FaultKind::fail, "write fails"},
    {PlatformCall::write, FaultKind::short_write, "write is short"},
    {PlatformCall::seek, FaultKind::fail, "seek fails"},
    {PlatformCall::close, FaultKind::fail, "close fails"},
};

class EverySequence : public ::testing::TestWithParam<std::size_t> {};

// The sequence runs once as it is, then once for each call of each kind it
// made, with that call faulted.
TEST_P(EverySequence, EachPlatformCallFaultedInTurn) {
    const Sequence& sequence = kSequences[GetParam()];
    testing::TempDir dir;
    BlockScript script;
    script.size = kSize;
    script.file_exists = true;
    script.initial = testing::pattern_bytes(sequence.initial_bytes, 7);
    script.first = sequence.first;
    script.steps = sequence.steps;
    testing::ScriptRun run;
    run.path = dir.file("data");
    run.tell_after_each_step = false;  // each call the sequence makes, and no other

    const testing::ScriptResult clean = testing::run_block_script(script, run);
    ASSERT_FALSE(clean.difference)
        << "without a fault, step " << clean.difference->step << ": " << clean.difference->what;
    int runs = 0;
    for (const FaultPlan& plan : kPlans) {
        for (int nth = 1; nth <= clean.calls[static_cast<std::size_t>(plan.call)]; ++nth) {
            run.fault = {plan.call, nth, plan.kind, kShortBytes};
            const testing::ScriptResult faulted = testing::run_block_script(script, run);
            ++runs;
            ASSERT_FALSE(faulted.difference)
                << plan.name << " at call " << nth << ", step " << faulted.difference->step << ": "
                << faulted.difference->what << "\n"
                << describe(script, script.steps.size());
        }
    }
    std::cout << runs << " faulted runs\n";
}

INSTANTIATE_TEST_SUITE_P(Sequences, EverySequence,
                         ::testing::Range(std::size_t{0}, std::size(kSequences)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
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
        std::size_t kept;  // bytes of data in the file afterwards
        int closes;        // platform closes made
    };
    const Case cases[] = {
        {PlatformCall::write, FaultKind::fail, 1, 0, 1},
        {PlatformCall::write, FaultKind::fail, 3, 128, 1},
        {PlatformCall::write, FaultKind::fail, 4, 192, 1},  // the close's own flush
        {PlatformCall::write, FaultKind::short_write, 2, 64 + kShortBytes, 1},
        {PlatformCall::write, FaultKind::short_write, 4, 192 + kShortBytes, 1},
        // Not closed again: the number may be another file's by then.
        {PlatformCall::close, FaultKind::fail, 1, 224, 1},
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
            file.write(data.data(), static_cast<int32_t>(data.size()));
            file.close();
            EXPECT_TRUE(spy.fault_hit());
            EXPECT_EQ(spy.calls(PlatformCall::close), c.closes);
        }
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(testing::read_file("out"), data.substr(0, c.kept));
    }
}

}  // namespace
}  // namespace torvane
