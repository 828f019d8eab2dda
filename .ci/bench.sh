#!/usr/bin/env bash
# The performance programs, run once so they keep working: build with the bench
# preset, check that every program does the copy job and that every way of
# doing each workload gives the expected bytes, run the record path for one
# short round, and run the comparison and the workloads for one round. Nothing
# here asserts a time. (The driver's system calls are checked by its test.)
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v strace >/dev/null 2>&1 || need+=(strace)
command -v taskset >/dev/null 2>&1 || need+=(util-linux)
[ -f /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ] || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake --preset bench
cmake --build --preset bench
ctest --test-dir build/bench/bench --output-on-failure
bench/record_path.sh --rounds 1 --min-time 0.01
bench/compare.sh --quick
bench/workloads.sh --quick
if command -v valgrind >/dev/null 2>&1; then
  bench/count_instructions.sh --records 1000
fi
