#!/usr/bin/env bash
# The everyday programs against their peers in one run (bench_workloads): the
# line count through read_line into a std::string against glibc getline and
# std::getline on an ifstream, the same over standard input from a pipe
# against getline, the token count over peek()'s spans against getc_unlocked
# (and the library's get()), and integers through FileStreamBuf against
# std::fstream. Buffers of 4,096 on every side.
#
#     bench/everyday.sh [--quick | --check] [--rounds N] [--cpu N] [--build DIR] [--no-callgrind]
#
# First checks every way's result against the expected one. Then, after one
# warm-up round, runs the ways round by round (every way of every row once a
# round, in a rotating order) on files in memory (/dev/shm when it is there),
# and prints per row the median of the per-round ratios with their spread
# (the lowest and highest round), the median times, and each way's user-space
# instructions under callgrind (the work alone). Text of 64 MiB in lines of 1
# to 200 bytes; the integers: 2,097,152 of them (16 MiB / 8). --quick: 1 MiB
# files, one round, no callgrind; --check: only the check.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/measured.sh
. "$here/measured.sh"
build=$here/../build/bench
rounds=11
quick=0
check_only=0
callgrind=1
pin=()
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1; rounds=1; callgrind=0 ;;
        --check) quick=1; check_only=1; callgrind=0 ;;
        --rounds) rounds=$2; shift ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        --build) build=$2; shift ;;
        --no-callgrind) callgrind=0 ;;
        *) echo "usage: $0 [--quick | --check] [--rounds N] [--cpu N] [--build DIR] [--no-callgrind]" >&2; exit 2 ;;
    esac
    shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "--rounds takes a whole number above 0" >&2; exit 2; }
program=$(cd "$build" && pwd)/bench/bench_workloads
make_input=$(cd "$build" && pwd)/bench/bench_make_input
need_built "$program" "$make_input"
if [ $callgrind -eq 1 ]; then
    command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
fi

base=/dev/shm
[ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/torvane-everyday-XXXXXX")
trap 'rm -rf "$work"' EXIT
mib=1048576
if [ $quick -eq 1 ]; then text=$mib; small=$mib; else text=$((64 * mib)); small=$((16 * mib)); fi
mkdir "$work/text" "$work/small"
"$make_input" "$work/text/input" "$text" lines
"$make_input" "$work/small/input" "$small"

# row: workload folder measured-way peer-way...: each ratio is measured / peer.
rows=("lines text string stdio filebuf" "pipe_lines text string stdio"
    "tokens text peek stdio library" "numbers small streambuf filebuf")

echo "== every way's result is the expected one"
for row in "${rows[@]}"; do
    read -r workload folder ways <<<"$row"
    dir=$work/$folder
    "$program" "$workload" expected "$dir" 1 4096 >/dev/null
    mv "$dir/output" "$dir/expected"
    for way in $ways; do
        "$program" "$workload" "$way" "$dir" 1 4096 >/dev/null
        cmp -s "$dir/output" "$dir/expected" ||
            { echo "FAIL: $workload through $way: the result differs" >&2; exit 1; }
    done
    rm -f "$dir/expected" "$dir/output"
    echo "ok: $workload ($ways)"
done
[ $check_only -eq 0 ] || exit 0

# One line per run: round row way nanoseconds
run_round() {
    local round=$1 r k
    for r in "${!rows[@]}"; do
        read -r workload folder ways <<<"${rows[$r]}"
        read -r -a these <<<"$ways"
        for k in "${!these[@]}"; do
            local way=${these[$(((k + round) % ${#these[@]}))]}
            echo "$round $r $way $("${pin[@]}" "$program" "$workload" "$way" "$work/$folder" 1 4096)"
        done
    done
}
[ $quick -eq 1 ] || run_round 0 >/dev/null
for ((round = 1; round <= rounds; round++)); do
    run_round "$round"
done >"$work/runs"

: >"$work/instructions"
if [ $callgrind -eq 1 ]; then
    for r in "${!rows[@]}"; do
        read -r workload folder ways <<<"${rows[$r]}"
        for way in $ways; do
            count=$(work_instructions "$work/callgrind" "$program" "$workload" "$way" "$work/$folder" 1 4096)
            [ -z "$count" ] || echo "$r $way $count" >>"$work/instructions"
        done
    done
fi

awk -v rounds="$rounds" -v rows="$(printf '%s|' "${rows[@]}")" "$(<"$here/median.awk")"'
    FILENAME ~ /runs$/ { ns[$1, $2, $3] = $4 }
    FILENAME ~ /instructions$/ { ir[$1, $2] = $3 }
    END {
        n_rows = split(rows, row, "|") - 1
        printf "\n== %d round%s: median of the per-round ratios [lowest-highest]; median ms; instructions (millions)\n", rounds, (rounds > 1 ? "s" : "")
        print "| row | ratio | measured ms | peer ms | measured instructions | peer instructions |"
        print "|---|---|---|---|---|---|"
        for (r = 1; r <= n_rows; r++) {
            n = split(row[r], f, " ")
            measured = f[3]
            for (p = 4; p <= n; p++) {
                peer = f[p]; lo = 1e9; hi = 0
                for (k = 1; k <= rounds; k++) {
                    q[k] = ns[k, r - 1, measured] / ns[k, r - 1, peer]
                    if (q[k] < lo) lo = q[k]
                    if (q[k] > hi) hi = q[k]
                    a[k] = ns[k, r - 1, measured] / 1e6; b[k] = ns[k, r - 1, peer] / 1e6
                }
                printf "| %s: %s / %s | %.3f [%.3f-%.3f] | %.2f | %.2f |", f[1], measured, peer,
                    median(q, rounds), lo, hi, median(a, rounds), median(b, rounds)
                if (((r - 1) SUBSEP measured) in ir)
                    printf " %.1f | %.1f |\n", ir[r - 1, measured] / 1e6, ir[r - 1, peer] / 1e6
                else
                    printf " - | - |\n"
            }
        }
    }' "$work/runs" "$work/instructions"
