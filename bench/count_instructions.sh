#!/usr/bin/env bash
# User-space instructions per record (one read and one write of R bytes) on
# each path, under callgrind: only the record loop is counted
# (--toggle-collect), refills and drains included, divided by the records.
#
#     bench/count_instructions.sh [--build DIR] [--records K]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/bench
records=200000
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --records) records=$2; shift ;;
        *) echo "usage: $0 [--build DIR] [--records K]" >&2; exit 2 ;;
    esac
    shift
done
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
paths=(block buffered_file stdio stdio_unlocked filebuf hand_buffer)
cases=("1 4096" "8 4096" "32 4096" "256 4096" "4096 4096" "24576 4096" "32 512" "32 32767")

printf "%-18s" "Ir per record"
for p in "${paths[@]}"; do printf " %14s" "$p"; done
printf "\n"
for c in "${cases[@]}"; do
    set -- $c
    printf "%-18s" "R=$1 buf=$2"
    for p in "${paths[@]}"; do
        valgrind --tool=callgrind --toggle-collect='*copy_records*' --callgrind-out-file="$out" \
            "$build/bench/record_path_count" "$p" "$1" "$2" "$records" >/dev/null 2>&1
        awk -v k="$records" '/^totals:/ { printf " %14.1f", $2 / k }' "$out"
    done
    printf "\n"
done
