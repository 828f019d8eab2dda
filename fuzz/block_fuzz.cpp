// Runs a block over a real file and the block model side by side; any
// difference traps.
//
// Input: buffer size (2 bytes), file (1 byte: bit 0 exists, then 2 bytes
// length and 1 byte pattern seed), first step (1 byte: bit 7 create, then the
// access byte), then steps until the input ends: 1 byte kind (its value mod
// 11; 220 and above give open and create a null name), then
//   open, create: access byte;
//   read, write: 2 bytes length (high bit set: the low 15 bits; 0x7ff0 to
//     0x7ffe: -1 to -15, 0x7fff: -32,768; otherwise below 512), write adds 1
//     byte of data seed;
//   seek: 1 byte whence (240 and above taken as it is, otherwise mod 3), then
//     1 byte width (200 and above: 4 bytes offset, otherwise 2 bytes signed);
//   the rest take nothing.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tests/support/block_script.h"

namespace {

using torvane::testing::BlockOp;
using torvane::testing::BlockScript;
using torvane::testing::BlockStep;

using Input = FuzzInput;

std::string folder;

void remove_folder() {
    ::unlink((folder + "/block.dat").c_str());
    ::rmdir(folder.c_str());
}

const std::string& scratch_file() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torvane-fuzz-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = templ;
        std::atexit(remove_folder);
        return templ + "/block.dat";
    }();
    return path;
}

std::string pattern(std::size_t n, uint8_t seed) {
    std::string bytes(n, '\0');
    uint32_t state = seed * 2654435761U + 3;
    for (char& c : bytes) {
        state = state * 1664525U + 1013904223U;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

int32_t length(Input& in) {
    uint16_t v = in.two();
    if ((v & 0x8000) != 0) {
        return v & 0x7fff;
    }
    if (v >= 0x7ff0) {
        return v == 0x7fff ? INT16_MIN : 0x7fef - v;
    }
    return v % 512;
}

BlockScript decode(Input& in) {
    BlockScript script;
    uint16_t size = in.two();
    script.size =
        static_cast<int16_t>((size & 0x8000) != 0 ? 1 + (size & 0x7fff) % 32767 : 1 + size % 257);
    uint8_t file = in.byte();
    script.file_exists = (file & 1) != 0;
    std::size_t bytes = in.two() % 40000;
    uint8_t seed = in.byte();
    if (script.file_exists) {
        script.initial = pattern(bytes, seed);
    }
    uint8_t first = in.byte();
    script.first.op = (first & 0x80) != 0 ? BlockOp::create : BlockOp::open;
    script.first.arg = in.byte();
    while (!in.empty() && script.steps.size() < 4000) {
        BlockStep step;
        const uint8_t kind = in.byte();
        step.op = static_cast<BlockOp>(kind % 11);
        step.no_name = kind >= 220;
        switch (step.op) {
            case BlockOp::open:
            case BlockOp::create:
                step.arg = in.byte();
                break;
            case BlockOp::read:
                step.arg = length(in);
                break;
            case BlockOp::write:
                step.arg = length(in);
                step.data_seed = in.byte();
                break;
            case BlockOp::seek: {
                uint8_t whence = in.byte();
                step.whence = whence >= 240 ? whence : static_cast<uint8_t>(whence % 3);
                step.arg = in.byte() >= 200 ? static_cast<int32_t>(in.four())
                                            : static_cast<int16_t>(in.two());
                break;
            }
            default:
                break;
        }
        script.steps.push_back(step);
    }
    return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    BlockScript script = decode(in);
    torvane::testing::ScriptRun run;
    run.path = scratch_file();
    auto difference = torvane::testing::run_block_script(script, run).difference;
    if (difference) {
        std::fprintf(stderr, "block and model differ at step %zu: %s\n%s", difference->step,
                     difference->what.c_str(), describe(script, difference->step + 1).c_str());
        __builtin_trap();
    }
    return 0;
}
