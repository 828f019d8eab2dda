#!/usr/bin/env bash
# Runs the record-path benchmark and prints each path's time per record (one
# read and one write of R bytes) and its ratio to the hand-made buffer's.
#
#     bench/record_path.sh [--build DIR] [--repetitions N] [--min-time SECONDS] [--cpu N]
#
# The repetitions run in random order; the table shows their medians. --cpu
# pins the benchmark to one CPU (taskset).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/bench
repetitions=5
min_time=0.2
pin=()
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --repetitions) repetitions=$2; shift ;;
        --min-time) min_time=$2; shift ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        *) echo "usage: $0 [--build DIR] [--repetitions N] [--min-time SECONDS] [--cpu N]" >&2; exit 2 ;;
    esac
    shift
done
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"${pin[@]}" "$build/bench/record_path_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
    --benchmark_format=csv >"$csv" 2>/dev/null

# Rows look like "block/record:32/buffer:4096/real_time_median",...,real_time,...
awk -F, -v reps="$repetitions" '
    /^"/ {
        name = $1; gsub(/"/, "", name)
        n = split(name, part, "/")
        stat = part[n]
        if (reps > 1 && stat != "real_time_median") next
        if (reps > 1) n--
        path = part[1]; sizes = part[2] "/" part[3]
        ns[path, sizes] = $4
    }
    END {
        np = split("block buffered_file stdio stdio_unlocked filebuf hand_buffer", paths, " ")
        nk = split("record:1/buffer:4096 record:8/buffer:4096 record:32/buffer:4096 " \
            "record:256/buffer:4096 record:4096/buffer:4096 record:24576/buffer:4096 " \
            "record:32/buffer:512 record:32/buffer:32767", keys, " ")
        printf "%-26s", "ns per record (ratio)"
        for (p = 1; p <= np; p++) printf " %20s", paths[p]
        printf "\n"
        for (k = 1; k <= nk; k++) {
            label = keys[k]; gsub(/record:/, "R=", label); gsub(/buffer:/, "buf=", label)
            printf "%-26s", label
            base = ns["hand_buffer", keys[k]]
            for (p = 1; p <= np; p++) {
                t = ns[paths[p], keys[k]]
                printf " %11.1f (%5.2f)", t, t / base
            }
            printf "\n"
        }
    }' "$csv"
