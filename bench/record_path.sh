#!/usr/bin/env bash
# Runs the record-path benchmark and prints each way's time per record (one
# read and one write of R bytes) and its ratio to the hand-made buffer's.
#
#     bench/record_path.sh [--build DIR] [--rounds N] [--min-time SECONDS] [--cpu N]
#
# Round by round, as bench/workloads.sh does: each round runs every case, and
# within a case every way once, one after the other in random order, so that a
# way and the hand-made buffer it is divided by run close together. The table
# shows per case and way the median time over the rounds and the median of the
# per-round ratios to the hand-made buffer, with their spread (the lowest and
# highest per-round ratio). --cpu pins the benchmark to one CPU (taskset).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/bench
rounds=9
min_time=0.2
pin=()
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        --min-time) min_time=$2; shift ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        *) echo "usage: $0 [--build DIR] [--rounds N] [--min-time SECONDS] [--cpu N]" >&2; exit 2 ;;
    esac
    shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "--rounds takes a whole number above 0" >&2; exit 2; }
program=$build/bench/record_path_bench
[ -x "$program" ] || { echo "missing $program: build with 'cmake --preset bench && cmake --build --preset bench'" >&2; exit 2; }
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT

# The ways and the cases (record:R/buffer:B), in the table's order, as the
# program registers them (bench/record_paths.h).
list=$("$program" --benchmark_list_tests=true)
mapfile -t ways < <(awk -F/ '!seen[$1]++ { print $1 }' <<<"$list")
mapfile -t cases < <(awk -F/ '!seen[$2 "/" $3]++ { print $2 "/" $3 }' <<<"$list")

# One line per run: round way case nanoseconds (real time)
for ((r = 1; r <= rounds; r++)); do
    for c in "${cases[@]}"; do
        "${pin[@]}" "$program" --benchmark_filter="/$c/" --benchmark_enable_random_interleaving=true \
            --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
            awk -F, -v r="$r" -v c="$c" '/^"/ { name = $1; gsub(/"/, "", name); split(name, part, "/"); print r, part[1], c, $3 }'
    done
done >"$runs"

# Every way and case of every round gave a time.
missing=$(awk -v rounds="$rounds" -v ways="${ways[*]}" -v keys="${cases[*]}" '
    $4 > 0 { seen[$1, $2, $3] = 1 }
    END {
        np = split(ways, w, " "); nk = split(keys, k, " ")
        for (r = 1; r <= rounds; r++) for (p = 1; p <= np; p++) for (c = 1; c <= nk; c++)
            if (!((r, w[p], k[c]) in seen)) print "round " r ": " w[p] " " k[c]
    }' "$runs")
[ -z "$missing" ] || { echo "no time for:" >&2; echo "$missing" >&2; exit 1; }

awk -v rounds="$rounds" -v way_list="${ways[*]}" -v case_list="${cases[*]}" "$(<"$here/median.awk")"'
    { ns[$1, $2, $3] = $4 }
    END {
        np = split(way_list, ways, " ")
        nk = split(case_list, keys, " ")
        printf "%d round%s: ns per record, median (median ratio to hand_buffer [lowest-highest])\n",
            rounds, (rounds > 1 ? "s" : "")
        printf "%-18s", "case"
        for (p = 1; p <= np; p++) printf " %27s", ways[p]
        printf "\n"
        for (k = 1; k <= nk; k++) {
            label = keys[k]; gsub(/record:/, "R=", label); gsub(/buffer:/, "buf=", label)
            printf "%-18s", label
            for (p = 1; p <= np; p++) {
                lo = 1e9; hi = 0
                for (r = 1; r <= rounds; r++) {
                    t[r] = ns[r, ways[p], keys[k]]
                    q[r] = t[r] / ns[r, "hand_buffer", keys[k]]
                    if (q[r] < lo) lo = q[r]
                    if (q[r] > hi) hi = q[r]
                }
                printf " %8.1f (%5.2f [%4.2f-%4.2f])", median(t, rounds), median(q, rounds), lo, hi
            }
            printf "\n"
        }
    }' "$runs"
