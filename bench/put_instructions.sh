#!/usr/bin/env bash
# User-space instructions a byte of put() against putc_unlocked, under
# callgrind (the work alone: --toggle-collect on measured_work): the bytes
# written one put() at a time (workloads.cpp's put), and with a flush() after
# every 80 bytes (putflush), as a program that writes lines and flushes each.
#
#     bench/put_instructions.sh [--build DIR] [--mib N] [--check]
#
# --check fails when put() with its flushes takes more than 1.3 times the
# instructions of putc_unlocked with fflush, or put() alone more than 1.63
# times those of putc_unlocked (its ratio before put() stayed inline after a
# flush).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/measured.sh
. "$here/measured.sh"
build=$here/../build/bench
mib=1
check=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --mib) mib=$2; shift ;;
        --check) check=1 ;;
        *) echo "usage: $0 [--build DIR] [--mib N] [--check]" >&2; exit 2 ;;
    esac
    shift
done
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "--mib takes a whole number above 0" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
program=$build/bench/bench_workloads
make_input=$build/bench/bench_make_input
need_built "$program" "$make_input"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$((mib * 1048576))
"$make_input" "$work/input" "$bytes"

# workload record way: instructions a byte
per_byte() {
    "$program" "$1" "$3" "$work" "$2" 4096 >/dev/null
    cmp -s "$work/input" "$work/output" || { echo "FAIL: $1 through $3: the output differs" >&2; exit 1; }
    local count
    count=$(work_instructions "$work/callgrind" "$program" "$1" "$3" "$work" "$2" 4096)
    awk -v c="$count" -v n="$bytes" 'BEGIN { printf "%.2f", c / n }'
}

failed=0
printf "%-34s %10s %14s %7s %7s\n" "instructions a byte, $mib MiB" "put()" "putc_unlocked" "ratio" "goal"
for row in "put 1 1.63" "putflush 80 1.30"; do
    read -r workload record goal <<<"$row"
    library=$(per_byte "$workload" "$record" library)
    stdio=$(per_byte "$workload" "$record" stdio)
    ratio=$(awk -v a="$library" -v b="$stdio" 'BEGIN { printf "%.2f", a / b }')
    label="put() alone"
    [ "$workload" = putflush ] && label="put() with flush() every $record bytes"
    printf "%-34s %10s %14s %7s %7s\n" "$label" "$library" "$stdio" "$ratio" "$goal"
    awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }' || failed=1
done
if [ $check -eq 1 ] && [ $failed -eq 1 ]; then
    echo "FAIL: put() above its goal in instructions a byte" >&2
    exit 1
fi
