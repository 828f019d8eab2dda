// The record path alone: per iteration one read and one write of R bytes,
// through each way of buffering, for several record and buffer sizes. The
// record size is a constant in each benchmark, as in a program whose record is
// a fixed structure.

#include <benchmark/benchmark.h>

#include "bench/record_paths.h"

namespace {

using namespace record_paths;

const Workspace* workspace = nullptr;
unsigned char record[largest_record];

template <class Path, int Size>
void copy_records(benchmark::State& state) {
    RecordCopier<Path, Size> copier(*workspace, Size, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        copier.step(record);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(state.iterations() * Size);
}

template <class Path, int Size>
void add(const char* name, int buffer) {
    benchmark::RegisterBenchmark(name, copy_records<Path, Size>)
        ->Args({Size, buffer})
        ->ArgNames({"record", "buffer"})
        ->UseRealTime();
}

template <class Path>
void add_path(const char* name) {
    add<Path, 1>(name, 4096);
    add<Path, 8>(name, 4096);
    add<Path, 32>(name, 4096);
    add<Path, 256>(name, 4096);
    add<Path, 4096>(name, 4096);
    add<Path, 24576>(name, 4096);
    add<Path, 32>(name, 512);
    add<Path, 32>(name, 32767);
}

}  // namespace

int main(int argc, char** argv) {
    add_path<BlockPath>("block");
    add_path<FilePath>("buffered_file");
    add_path<StdioPath<false>>("stdio");
    add_path<StdioPath<true>>("stdio_unlocked");
    add_path<FilebufPath>("filebuf");
    add_path<HandPath>("hand_buffer");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const Workspace files;
    workspace = &files;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
