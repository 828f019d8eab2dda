#!/usr/bin/env bash
# The performance programs, run once so they keep working: build with the bench
# preset, check that every program does the copy job and that every way of
# doing each workload gives the expected bytes, run the record path for one
# short round (every way and case gives a time), the comparison, the
# workloads, the everyday programs and the buffer's placement in its page for
# one round, count the
# record path's instructions (every way and case gives a count) and put()'s
# against putc_unlocked (within their goals), check that the workloads' chart
# and its data hold every case of the current list, and replace a file
# through AtomicFile and by hand (the same system calls each way, under
# strace). Nothing here asserts a time. (The driver's system calls are
# checked by its test.)
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=.ci/install_missing.sh
. .ci/install_missing.sh
install_missing strace util-linux libbenchmark-dev valgrind

cmake --preset bench
cmake --build --preset bench
ctest --test-dir build/bench/bench --output-on-failure
bench/record_path.sh --rounds 1 --min-time 0.01
bench/compare.sh --quick
bench/workloads.sh --quick
bench/everyday.sh --quick
bench/placement.sh --quick
bench/count_instructions.sh --records 1000 --check
bench/put_instructions.sh --check
bench/check_chart_data.sh
bench/replace.sh --rounds 4
