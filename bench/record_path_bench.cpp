// The record path alone: per iteration one read and one write of R bytes,
// through each way of buffering (ways.h), for several record and buffer sizes. The
// record size is a constant in each benchmark, as in a program whose record is
// a fixed structure.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <utility>

#include "bench/record_paths.h"

namespace {

using namespace record_paths;

const Workspace* workspace = nullptr;
unsigned char record[largest_record];

template <class Way, int Size>
void copy_records(benchmark::State& state) {
    RecordCopier<Way, Size> copier(*workspace, Size, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        copier.step(record);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(state.iterations() * Size);
}

template <class Way, int Size>
void add(const char* name, int buffer) {
    benchmark::RegisterBenchmark(name, copy_records<Way, Size>)
        ->Args({Size, buffer})
        ->ArgNames({"record", "buffer"})
        ->UseRealTime();
}

template <class Way, std::size_t... I>
void add_cases(const char* name, std::index_sequence<I...>) {
    (add<Way, record_cases[I].record>(name, record_cases[I].buffer), ...);
}

template <class Way>
void add_path(const char* name) {
    add_cases<Way>(name, std::make_index_sequence<record_case_count>());
}

}  // namespace

int main(int argc, char** argv) {
    for_each_way([](auto way) { add_path<typename decltype(way)::type>(way.name); });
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
