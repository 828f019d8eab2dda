#!/usr/bin/env bash
# Compares the driver with programs that do the same copy workload through C
# stdio, unlocked stdio, std::filebuf and a buffer written by hand over the
# system calls (the floor), each a way of bench/ways.h (bench_peer_WAY).
#
#     bench/compare.sh [--rounds N] [--quick] [--no-callgrind] [--build DIR]
#                      [--cpu N] [--with NAME=PROGRAM]...
#
# First checks that every program does the job (the same console output, the
# input unchanged, every pass's copy). Then, after one warm-up run of each, runs
# them round by round (A B C D E A B C D E ...) in a temporary folder on a
# 200,000-byte input, and prints per program the median and range of wall and
# CPU (user + system) time, the median of the per-round ratios to the floor
# (wall time: with the lowest and highest per-round ratio),
# the median peak resident memory, and the user-space instructions of one run
# under callgrind (start-up included). Last, the system calls of each program
# on the workload's files under strace. --quick: one round, no callgrind.
# --cpu pins every timed run to one CPU (taskset).
# --with adds another build of the workload (e.g. the driver built otherwise).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/measured.sh
. "$here/measured.sh"
build=$here/../build/bench
rounds=15
callgrind=1
pin=()
extra_names=()
extra_programs=()
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        --quick) rounds=1; callgrind=0 ;;
        --no-callgrind) callgrind=0 ;;
        --build) build=$2; shift ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        --with) extra_names+=("${2%%=*}"); extra_programs+=("$(realpath "${2#*=}")"); shift ;;
        *) echo "usage: $0 [--rounds N] [--quick] [--no-callgrind] [--build DIR] [--cpu N] [--with NAME=PROGRAM]..." >&2; exit 2 ;;
    esac
    shift
done
build=$(cd "$build" && pwd)
tools=$build/bench

names=(torvane hand stdio stdio_unlocked filebuf)
programs=("$build/torvane")
checks=("$tools/bench_driver_check")
for way in "${names[@]:1}"; do
    programs+=("$tools/bench_peer_$way")
    checks+=("$tools/bench_peer_${way}_check")
done
for i in "${!extra_names[@]}"; do
    names+=("${extra_names[$i]}")
    programs+=("${extra_programs[$i]}")
    checks+=("")
done
need_built "${programs[@]}" "${checks[@]:0:5}" "$tools/bench_run_timed" "$tools/bench_make_input"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== every program does the job"
for i in "${!names[@]}"; do
    bash "$here/check_workload.sh" "$tools/bench_make_input" "${programs[$i]}" "${checks[$i]}"
done

"$tools/bench_make_input" "$work/input" 200000
for name in "${names[@]}"; do
    mkdir "$work/$name"
    cp "$work/input" "$work/$name/ZEL.LIB"
done

# One line per run: round name wall user sys maxrss
run_round() {
    local round=$1
    for i in "${!names[@]}"; do
        local timing
        timing=$(cd "$work/${names[$i]}" && "${pin[@]}" "$tools/bench_run_timed" "$work/console" "${programs[$i]}")
        echo "$round ${names[$i]} $timing"
    done
}

run_round 0 >/dev/null
for ((r = 1; r <= rounds; r++)); do
    run_round "$r"
done >"$work/runs"

declare -A instructions
if [ $callgrind -eq 1 ]; then
    command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
    for i in "${!names[@]}"; do
        (cd "$work/${names[$i]}" &&
            valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
                "${programs[$i]}" >/dev/null 2>"$work/callgrind.log")
        instructions[${names[$i]}]=$(awk '/^totals:/ { print $2 }' "$work/callgrind.out")
    done
fi

echo
echo "== $rounds rounds on a 200,000-byte input ($(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1))"
printf "%-15s %-22s %-22s %-20s %8s %9s %12s %8s\n" program "wall ms median [range]" \
    "cpu ms median [range]" "wall/hand [range]" "cpu/hand" "maxrss KiB" "Ir" "Ir/hand"
for name in "${names[@]}"; do
    ir=${instructions[$name]:-}
    ir_hand=${instructions[hand]:-}
    awk -v name="$name" -v ir="$ir" -v ir_hand="$ir_hand" "$(<"$here/median.awk")"'
        { wall[$1, $2] = $3; cpu[$1, $2] = $4 + $5; rss[$1, $2] = $6; if ($1 > rounds) rounds = $1 }
        END {
            lo_w = lo_c = lo_r = 1e9; hi_w = hi_c = hi_r = 0
            for (r = 1; r <= rounds; r++) {
                w[r] = wall[r, name] * 1000; c[r] = cpu[r, name] * 1000; m[r] = rss[r, name]
                rw[r] = wall[r, name] / wall[r, "hand"]
                rc[r] = cpu[r, "hand"] > 0 ? cpu[r, name] / cpu[r, "hand"] : 0
                if (w[r] < lo_w) lo_w = w[r]; if (w[r] > hi_w) hi_w = w[r]
                if (rw[r] < lo_r) lo_r = rw[r]; if (rw[r] > hi_r) hi_r = rw[r]
                if (c[r] < lo_c) lo_c = c[r]; if (c[r] > hi_c) hi_c = c[r]
            }
            printf "%-15s %6.2f [%6.2f-%6.2f] %6.2f [%6.2f-%6.2f] %6.3f [%5.3f-%5.3f] %8.3f %9d %12s %8s\n", name,
                median(w, rounds), lo_w, hi_w, median(c, rounds), lo_c, hi_c, median(rw, rounds), lo_r, hi_r,
                median(rc, rounds), median(m, rounds), ir == "" ? "-" : ir,
                ir == "" ? "-" : sprintf("%.3f", ir / ir_hand)
        }' "$work/runs"
done

echo
echo "== system calls on ZEL.LIB and TORVA.TST (strace; 'all' counts every call of the run)"
if command -v strace >/dev/null; then
    for i in "${!names[@]}"; do
        # shellcheck disable=SC2046  # the options are meant to split
        (cd "$work/${names[$i]}" &&
            bash "$here/../tests/support/syscall_counts.sh" $([ "$i" -gt 0 ] || echo --header --expect-design) \
                --name "${names[$i]}" "${programs[$i]}")
    done
    echo "design of the driver: 3200 reads of 4096, 3120 writes of 4096 and 80 of 256, 241 access, 240 open, 240 close, 80 unlink, 1 console write"
else
    echo "strace is missing (apt-get install strace): skipped"
fi
