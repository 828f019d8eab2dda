#!/usr/bin/env bash
# The workloads beyond the copy job (bench_workloads): copies by record size,
# an in-place update, random reads, a read-and-skip pattern and appends, each
# through the library, C stdio, std::filebuf and a hand-written buffer, all with
# the same buffer size, and at the floor of the job.
#
#     bench/workloads.sh [--quick | --check | --list] [--rounds N] [--cpu N] [--build DIR]
#                        [--no-callgrind] [--no-strace] [--results FILE] [--chart FILE]
#                        [--only WORKLOAD[,WORKLOAD...]]
#
# The chart and its data come from one run of every case:
#
#     bench/workloads.sh --rounds 11 --cpu 13 --results bench/workloads.tsv --chart bench/workloads.svg
#
# --list prints each case's label and way, one pair a line, tab-separated, as
# --results names them, and runs nothing (bench/check_chart_data.sh compares
# them with the chart's data).
#
# First checks every way's result against the expected bytes. Then, after one
# warm-up round, runs every case round by round, each round every way once in
# a rotating order, on files in memory (/dev/shm when it is there), and prints
# per case and way the median time, the median of the per-round ratios to the
# floor and, for the library, to the hand-written buffer, and the spread of
# those ratios (the lowest and highest of the rounds); then the work's
# user-space instructions under callgrind and its system calls under strace
# (the work alone: between the program's marker calls).
# Files of 16 MiB (random reads: 64 MiB; lines: 100 MiB of text lines of 1
# to 200 bytes; the large records: 256 MiB on a disk file system, under
# $TMPDIR or /tmp, where their writes cost most); --quick: files of 1 MiB, the check
# and one round, no callgrind, strace or chart; --check: only the check, on
# files of 1 MiB. --cpu pins every run to one CPU
# (taskset). --results writes the numbers as tab-separated lines; --chart draws
# the time ratios as an SVG (bench/workload_chart.sh, needs gnuplot). --only
# runs the cases of the workloads named (copy, update, random, skip, append,
# patch, bytes, put, putflush, lines, cold). A case's ways of its own are also given as ratios to stdio.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/measured.sh
. "$here/measured.sh"
build=$here/../build/bench
rounds=11
quick=0
check_only=0
callgrind=1
strace=1
pin=()
results=
chart=
only=
list_only=0
while [ $# -gt 0 ]; do
    case $1 in
        --list) list_only=1 ;;
        --quick) quick=1; rounds=1; callgrind=0; strace=0 ;;
        --check) quick=1; check_only=1; callgrind=0; strace=0 ;;
        --rounds) rounds=$2; shift ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        --build) build=$2; shift ;;
        --no-callgrind) callgrind=0 ;;
        --no-strace) strace=0 ;;
        --results) results=$2; shift ;;
        --chart) chart=$2; shift ;;
        --only) only=$2; shift ;;
        *) echo "usage: $0 [--quick | --check | --list] [--rounds N] [--cpu N] [--build DIR] [--no-callgrind] [--no-strace] [--results FILE] [--chart FILE] [--only WORKLOADS]" >&2; exit 2 ;;
    esac
    shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "--rounds takes a whole number above 0" >&2; exit 2; }

# workload record buffer folder [way...]: the ways named after the folder run
# in that case besides the ways below (workloads.cpp's table has them); after
# "only:" they run instead of them.
cases=("copy 1 4096 small" "copy 8 4096 small" "copy 32 4096 small" "copy 256 4096 small"
    "copy 4096 4096 small" "copy 24576 4096 small" "copy 65536 4096 small"
    "copy 24576 24576 small" "copy 65536 32767 small"
    "update 32 4096 small" "random 32 4096 large read_at pread hand_pread" "skip 32 4096 small"
    "append 32 4096 small")
# Random writes: records patched in place, beside the library's pwrite and a
# hand pwrite loop (the floor).
cases+=("patch 32 4096 large pwrite")
# A byte at a time, put() alone and with a flush every 80 bytes, lines, the cold call site, and large records on disk.
cases+=("bytes 1 4096 small" "put 1 4096 small" "putflush 80 4096 small"
    "lines 4096 4096 text fgets" "cold 1 4096 small only:library hand"
    "copy 24576 16384 disk only:library hand" "copy 24576 24576 disk only:library hand"
    "copy 24576 32767 disk only:library hand")
if [ -n "$only" ]; then
    kept=()
    for c in "${cases[@]}"; do
        [[ ",$only," == *",${c%% *},"* ]] && kept+=("$c")
    done
    [ ${#kept[@]} -gt 0 ] || { echo "--only: no such workload: $only" >&2; exit 2; }
    cases=("${kept[@]}")
fi
ways=(library stdio filebuf hand)

# The ways of case I, the floor last.
case_ways() {
    local extra
    read -r _ _ _ _ extra <<<"${cases[$1]}"
    if [[ $extra == only:* ]]; then
        # shellcheck disable=SC2086  # the ways are meant to split
        printf '%s\n' ${extra#only:} floor
        return
    fi
    # shellcheck disable=SC2086  # the extra ways are meant to split
    printf '%s\n' "${ways[@]}" $extra floor
}
# Every way of any case, in the tables' order: one column each.
mapfile -t columns < <(for i in "${!cases[@]}"; do case_ways "$i"; done | awk '!seen[$0]++ && $0 != "floor"')
columns+=(floor)

label() { # workload record buffer folder
    echo "$1 R=$2 buf=$3$([ "${4:-}" = disk ] && echo " disk")"
}

if [ $list_only -eq 1 ]; then
    for i in "${!cases[@]}"; do
        read -r workload record buffer folder _ <<<"${cases[$i]}"
        mapfile -t these < <(case_ways "$i")
        for way in "${these[@]}"; do
            printf '%s\t%s\n' "$(label "$workload" "$record" "$buffer" "$folder")" "$way"
        done
    done
    exit 0
fi

[ $quick -eq 0 ] || [ -z "$chart" ] || { echo "--quick and --check draw no chart" >&2; exit 2; }
program=$(cd "$build" && pwd)/bench/bench_workloads
make_input=$(cd "$build" && pwd)/bench/bench_make_input
need_built "$program" "$make_input"
if [ $callgrind -eq 1 ]; then
    command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
fi
if [ $strace -eq 1 ]; then
    command -v strace >/dev/null || { echo "strace is missing (apt-get install strace)" >&2; exit 2; }
fi
if [ -n "$chart" ]; then
    command -v gnuplot >/dev/null || { echo "gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 2; }
fi

base=/dev/shm
[ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/torvane-workloads-XXXXXX")
disk=$(mktemp -d "${TMPDIR:-/tmp}/torvane-workloads-disk-XXXXXX")
trap 'rm -rf "$work" "$disk"' EXIT

mib=1048576
if [ $quick -eq 1 ]; then
    small=$mib; large=$mib; text=$mib; big=$mib
else
    small=$((16 * mib)); large=$((64 * mib)); text=$((100 * mib)); big=$((256 * mib))
fi

# The inputs of the cases that run.
uses() { printf '%s\n' "${cases[@]}" | awk -v f="$1" '$4 == f { found = 1 } END { exit !found }'; }
mkdir "$work/small" "$work/large" "$work/text"
ln -s "$disk" "$work/disk"
if uses small; then "$make_input" "$work/small/input" "$small"; fi
if uses large; then "$make_input" "$work/large/input" "$large"; fi
if uses text; then "$make_input" "$work/text/input" "$text" lines; fi
if uses disk; then "$make_input" "$work/disk/input" "$big"; fi

echo "== every way's result is the expected one ($((small / mib)) MiB files)"
for i in "${!cases[@]}"; do
    read -r workload record buffer folder _ <<<"${cases[$i]}"
    dir=$work/$folder
    "$program" "$workload" expected "$dir" "$record" "$buffer" >/dev/null
    mv "$dir/output" "$dir/expected"
    mapfile -t these < <(case_ways "$i")
    for way in "${these[@]}"; do
        "$program" "$workload" "$way" "$dir" "$record" "$buffer" >/dev/null
        cmp -s "$dir/output" "$dir/expected" ||
            { echo "FAIL: $(label "$workload" "$record" "$buffer" "$folder") through $way: the result differs" >&2; exit 1; }
    done
    rm -f "$dir/expected" "$dir/output"
    echo "ok: $(label "$workload" "$record" "$buffer" "$folder")"
done
[ $check_only -eq 0 ] || exit 0

# One line per run: round case way nanoseconds
run_round() {
    local round=$1 i k
    for i in "${!cases[@]}"; do
        read -r workload record buffer folder _ <<<"${cases[$i]}"
        mapfile -t these < <(case_ways "$i")
        for k in "${!these[@]}"; do
            local way=${these[$(((k + round) % ${#these[@]}))]}
            echo "$round $i $way $("${pin[@]}" "$program" "$workload" "$way" "$work/$folder" "$record" "$buffer")"
        done
    done
}
if [ $quick -eq 0 ]; then
    run_round 0 >/dev/null
fi
for ((r = 1; r <= rounds; r++)); do
    run_round "$r"
done >"$work/runs"

# One line per measurement: case way instructions, or case way calls lseeks reads writes
: >"$work/instructions"
: >"$work/syscalls"
for i in "${!cases[@]}"; do
    read -r workload record buffer folder _ <<<"${cases[$i]}"
    dir=$work/$folder
    mapfile -t these < <(case_ways "$i")
    for way in "${these[@]}"; do
        if [ $callgrind -eq 1 ]; then
            count=$(work_instructions "$work/callgrind" "$program" "$workload" "$way" "$dir" "$record" "$buffer")
            [ -z "$count" ] || echo "$i $way $count" >>"$work/instructions"
        fi
        if [ $strace -eq 1 ]; then
            strace -qq -s 0 -o "$work/trace" "$program" "$workload" "$way" "$dir" "$record" "$buffer" >/dev/null
            awk -v c="$i" -v w="$way" '
                /\.work-end"/ { on = 0 }
                on && /^[a-z_0-9]+\(/ {
                    call = substr($0, 1, index($0, "(") - 1); calls++
                    if (call == "lseek") seeks++
                    else if (call == "read" || call == "pread64") reads++
                    else if (call == "write" || call == "pwrite64" || call == "writev") writes++
                }
                /\.work-begin"/ { on = 1 }
                END { print c, w, calls + 0, seeks + 0, reads + 0, writes + 0 }' "$work/trace" >>"$work/syscalls"
        fi
    done
done

# The chart is drawn from the numbers.
if [ -n "$chart" ] && [ -z "$results" ]; then
    results=$work/results.tsv
fi
awk -v rounds="$rounds" -v results="$results" -v columns="${columns[*]}" -v labels="$(for c in "${cases[@]}"; do
    read -r workload record buffer folder _ <<<"$c"; label "$workload" "$record" "$buffer" "$folder"; done | paste -sd '|')" \
    "$(<"$here/median.awk")"'
    FILENAME ~ /runs$/ { ns[$1, $2, $3] = $4; if ($2 + 1 > n_cases) n_cases = $2 + 1 }
    FILENAME ~ /instructions$/ { ir[$1, $2] = $3 }
    FILENAME ~ /syscalls$/ { calls[$1, $2] = $3; seeks[$1, $2] = $4; have_calls = 1 }
    END {
        split(labels, label, "|")
        # A way that a case does not run shows as "-" there.
        n_ways = split(columns, way, " ")
        printf "\n== %d round%s: median ms (median ratio to the floor); library / hand [lowest-highest]\n", rounds, (rounds > 1 ? "s" : "")
        printf "| case |"; for (w = 1; w <= n_ways; w++) printf " %s |", way[w]; printf " library / hand |\n"
        printf "|---|"; for (w = 1; w <= n_ways + 1; w++) printf "---|"; printf "\n"
        for (c = 0; c < n_cases; c++) {
            printf "| %s |", label[c + 1]
            for (w = 1; w <= n_ways; w++) {
                if (!((1, c, way[w]) in ns)) { printf " - |"; continue }
                ran[c, w] = 1
                low[c, w] = 1e9; high[c, w] = 0
                for (r = 1; r <= rounds; r++) {
                    t[r] = ns[r, c, way[w]] / 1e6
                    q[r] = ns[r, c, way[w]] / ns[r, c, "floor"]
                    if (q[r] < low[c, w]) low[c, w] = q[r]
                    if (q[r] > high[c, w]) high[c, w] = q[r]
                }
                ms[c, w] = median(t, rounds); ratio[c, w] = median(q, rounds)
                printf " %.2f (%.2f) |", ms[c, w], ratio[c, w]
            }
            lo = 1e9; hi = 0
            for (r = 1; r <= rounds; r++) {
                h[r] = ns[r, c, "library"] / ns[r, c, "hand"]
                if (h[r] < lo) lo = h[r]
                if (h[r] > hi) hi = h[r]
            }
            by_hand[c] = median(h, rounds)
            printf " %.2f [%.2f-%.2f] |\n", by_hand[c], lo, hi
        }
        printf "\n== the spread of the per-round ratios to the floor: lowest-highest\n"
        printf "| case |"; for (w = 1; w < n_ways; w++) printf " %s |", way[w]; printf "\n"
        printf "|---|"; for (w = 1; w < n_ways; w++) printf "---|"; printf "\n"
        for (c = 0; c < n_cases; c++) {
            printf "| %s |", label[c + 1]
            for (w = 1; w < n_ways; w++) printf(ran[c, w] ? " %.2f-%.2f |" : " - |", low[c, w], high[c, w])
            printf "\n"
        }
        printf "\n== the ways of a case of its own against stdio: median of the per-round ratios [lowest-highest]\n"
        for (c = 0; c < n_cases; c++) {
            line = ""; own = 0
            for (w = 1; w <= n_ways; w++) {
                if (!ran[c, w] || way[w] ~ /^(library|stdio|filebuf|hand)$/) continue
                if (way[w] != "floor") own++
                lo = 1e9; hi = 0
                for (r = 1; r <= rounds; r++) {
                    s_[r] = ns[r, c, way[w]] / ns[r, c, "stdio"]
                    if (s_[r] < lo) lo = s_[r]
                    if (s_[r] > hi) hi = s_[r]
                }
                line = line sprintf(" %s %.2f [%.2f-%.2f] |", way[w], median(s_, rounds), lo, hi)
            }
            if (own > 0) printf "| %s |%s\n", label[c + 1], line
        }
        if (length(ir) > 0) {
            printf "\n== user-space instructions of the work, millions (callgrind)\n"
            printf "| case |"; for (w = 1; w <= n_ways; w++) printf " %s |", way[w]; printf "\n"
            printf "|---|"; for (w = 1; w <= n_ways; w++) printf "---|"; printf "\n"
            for (c = 0; c < n_cases; c++) {
                printf "| %s |", label[c + 1]
                for (w = 1; w <= n_ways; w++) printf(ran[c, w] ? " %.1f |" : " - |", ir[c, way[w]] / 1e6)
                printf "\n"
            }
        }
        if (have_calls) {
            printf "\n== system calls of the work (strace): all (lseek)\n"
            printf "| case |"; for (w = 1; w <= n_ways; w++) printf " %s |", way[w]; printf "\n"
            printf "|---|"; for (w = 1; w <= n_ways; w++) printf "---|"; printf "\n"
            for (c = 0; c < n_cases; c++) {
                printf "| %s |", label[c + 1]
                for (w = 1; w <= n_ways; w++) printf(ran[c, w] ? " %d (%d) |" : " - |", calls[c, way[w]], seeks[c, way[w]])
                printf "\n"
            }
        }
        if (results != "") {
            print "case\tway\tms\tratio_to_floor\tinstructions\tcalls\tlseeks\tratio_lowest\tratio_highest" >results
            for (c = 0; c < n_cases; c++)
                for (w = 1; w <= n_ways; w++)
                    if (ran[c, w]) printf "%s\t%s\t%.3f\t%.3f\t%s\t%s\t%s\t%.3f\t%.3f\n", label[c + 1], way[w], ms[c, w],
                        ratio[c, w], (c SUBSEP way[w]) in ir ? ir[c, way[w]] : "-",
                        (c SUBSEP way[w]) in calls ? calls[c, way[w]] : "-",
                        (c SUBSEP way[w]) in seeks ? seeks[c, way[w]] : "-", low[c, w], high[c, w] >results
        }
    }' "$work/runs" "$work/instructions" "$work/syscalls"

if [ -n "$chart" ]; then
    bash "$here/workload_chart.sh" "$results" "$chart"
    echo
    echo "chart: $chart"
fi
