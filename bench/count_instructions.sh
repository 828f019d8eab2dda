#!/usr/bin/env bash
# User-space instructions per record (one read and one write of R bytes) on
# each path, under callgrind: only the record loop is counted
# (--toggle-collect), refills and drains included, divided by the records.
#
#     bench/count_instructions.sh [--build DIR] [--records K] [--check]
#
# The paths and cases are the programs' own (record_path_count --list).
# --check fails unless every path and case gave a count above 0 (callgrind ran
# and found the record loop).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/bench
records=200000
check=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --records) records=$2; shift ;;
        --check) check=1 ;;
        *) echo "usage: $0 [--build DIR] [--records K] [--check]" >&2; exit 2 ;;
    esac
    shift
done
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
program=$build/bench/record_path_count
[ -x "$program" ] || { echo "missing $program: build with 'cmake --preset bench && cmake --build --preset bench'" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
list=$("$program" --list)
mapfile -t paths < <(awk '!seen[$1]++ { print $1 }' <<<"$list")
mapfile -t cases < <(awk '!seen[$2 " " $3]++ { print $2 " " $3 }' <<<"$list")

failed=0
printf "%-18s" "Ir per record"
for p in "${paths[@]}"; do printf " %14s" "$p"; done
printf "\n"
for c in "${cases[@]}"; do
    set -- $c
    printf "%-18s" "R=$1 buf=$2"
    for p in "${paths[@]}"; do
        rm -f "$out"
        valgrind --tool=callgrind --toggle-collect='*copy_records*' --callgrind-out-file="$out" \
            "$program" "$p" "$1" "$2" "$records" >/dev/null 2>&1 || true
        count=$(awk -v k="$records" '/^totals:/ { printf "%.1f", $2 / k }' "$out" 2>/dev/null)
        printf " %14s" "${count:--}"
        awk -v n="${count:-0}" 'BEGIN { exit !(n > 0) }' || failed=1
    done
    printf "\n"
done
if [ $check -eq 1 ] && [ $failed -eq 1 ]; then
    echo "a path or case gave no instruction count (-)" >&2
    exit 1
fi
