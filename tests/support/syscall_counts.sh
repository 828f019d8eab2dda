#!/usr/bin/env bash
# Counts the system calls of a program doing the benchmark's copy job on its
# two files under strace: reads and writes (write or writev) by size, existence
# tests, opens, closes, deletes and seeks, the console writes and all system
# calls of the run (start-up included).
#
#     syscall_counts.sh [--header] [--expect-design] [--figures] [--name NAME] PROGRAM [ARGUMENT...]
# Run in a folder holding ZEL.LIB. --expect-design fails unless the counts are
# the driver's design: on a 200,000-byte input 3,200 reads of 4,096 bytes,
# 3,120 writes of 4,096 and 80 of 256, 241 existence tests, 240 opens, 240
# closes, 80 deletes, no seek, one console write. --figures then checks the
# reads and writes that the documents quote (.ci/check_figures.sh). The
# driver's test runs it so;
# bench/compare.sh prints the counts of every program it compares.
set -euo pipefail

header=0
expect=0
figures=0
name=
while [ $# -gt 0 ]; do
    case $1 in
        --header) header=1 ;;
        --expect-design) expect=1 ;;
        --figures) figures=1 ;;
        --name) name=$2; shift ;;
        *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || { echo "usage: syscall_counts.sh [--header] [--expect-design] [--figures] [--name NAME] PROGRAM [ARGUMENT...]" >&2; exit 2; }
program=$1
shift
trace=$(mktemp)
trap 'rm -f "$trace" "$trace.out"' EXIT
strace -f -qq -s 0 -o "$trace" "$program" "$@" >"$trace.out"

[ -n "$name" ] || name=$(basename "$program")
row=$(awk -v name="$name" '
    { sub(/^[0-9]+ +/, "") }
    /^[a-z_0-9]+\(/ {
        total++
        call = substr($0, 1, index($0, "(") - 1)
        ret = $0; sub(/.*\) += /, "", ret); sub(/ .*/, "", ret)
        path = ""
        if (match($0, /"[^"]*"/)) path = substr($0, RSTART + 1, RLENGTH - 2)
        mine = (path == "ZEL.LIB" || path == "TORVA.TST")
        fd = $0; sub(/^[a-z_0-9]+\(/, "", fd); sub(/[,)].*/, "", fd)
        if (call == "access" && mine) access++
        else if (call == "unlink" && mine) unlink++
        else if (call == "openat" && mine) { opens++; if (ret + 0 >= 0) files[ret] = 1 }
        else if (call == "close" && (fd in files)) { closes++; delete files[fd] }
        else if (call == "lseek" && (fd in files)) seeks++
        else if (call == "read" && (fd in files)) { if (ret == 4096) r4096++; else rother++ }
        else if ((call == "write" || call == "writev") && (fd in files)) {
            if (ret == 4096) w4096++; else if (ret == 256) w256++; else wother++
        }
        else if ((call == "write" || call == "writev") && fd == "1") console++
    }
    END {
        printf "%-16s %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %7d %7d\n", name, r4096, rother,
            w4096, w256, wother, access, opens, closes, unlink, seeks, console, total
    }' "$trace")

if [ $header -eq 1 ]; then
    printf "%-16s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %7s %7s\n" program "r4096" "r-oth" \
        "w4096" "w256" "w-oth" access open close unlink lseek console all
fi
echo "$row"
if [ $expect -eq 1 ]; then
    design=$(printf "%6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %7d" 3200 0 3120 80 0 241 240 240 80 0 1)
    got=$(echo "$row" | awk '{ printf "%6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %7d", $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }')
    if [ "$got" != "$design" ]; then
        echo "FAIL: system calls differ from the design:" >&2
        echo "  design: $design" >&2
        echo "  got:    $got" >&2
        exit 1
    fi
fi
if [ $figures -eq 1 ]; then
    reads=$(echo "$row" | awk '{ print $2 + $3 }')
    writes=$(echo "$row" | awk '{ print $4 + $5 + $6 }')
    "$(dirname "$0")/../../.ci/check_figures.sh" "driver-reads=$reads" "driver-writes=$writes"
fi
