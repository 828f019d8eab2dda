#!/usr/bin/env bash
# What the buffer's place in its page costs the system's copy: a file read and
# one written in 32-byte records through the block calls (bench_placement),
# with the 4,096-byte buffer at each of the 64 page offsets that a 64-byte
# boundary allows, on tmpfs (/dev/shm) and on the disk ($TMPDIR or /tmp).
#
#     bench/placement.sh [--quick] [--rounds N] [--passes N] [--cpu N] [--mib N] [--build DIR]
#
# First the shape: every offset read and written in each of P passes (3
# unless given), each offset's fastest pass shown (time and system time), so
# that a moment of other work on a shared machine does not pass for a slow
# offset; then N rounds (11 unless given) on the slowest offset of the shape,
# the fastest and block_alloc's own block, each once a round in a rotating
# order: the median of the per-round ratios to the fastest, with the lowest
# and highest round, and the median system times. Files of 64 MiB; --quick:
# 1 MiB, one pass and one round. Nothing here asserts a time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/measured.sh
. "$here/measured.sh"
build=$here/../build/bench
rounds=11
passes=3
mib=64
pin=()
while [ $# -gt 0 ]; do
    case $1 in
        --quick) rounds=1; passes=1; mib=1 ;;
        --rounds) rounds=$2; shift ;;
        --passes) passes=$2; shift ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        --mib) mib=$2; shift ;;
        --build) build=$2; shift ;;
        *) echo "usage: $0 [--quick] [--rounds N] [--passes N] [--cpu N] [--mib N] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "--rounds takes a whole number above 0" >&2; exit 2; }
[[ $passes =~ ^[1-9][0-9]*$ ]] || { echo "--passes takes a whole number above 0" >&2; exit 2; }
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "--mib takes a whole number above 0" >&2; exit 2; }
program=$build/bench/bench_placement
need_built "$program"

memory=/dev/shm
[ -w "$memory" ] || memory=${TMPDIR:-/tmp}
tmpfs_dir=$(mktemp -d "$memory/torvane-placement-XXXXXX")
disk_dir=$(mktemp -d "${TMPDIR:-/tmp}/torvane-placement-XXXXXX")
trap 'rm -rf "$tmpfs_dir" "$disk_dir"' EXIT
offsets=()
for ((o = 0; o < 4096; o += 64)); do offsets+=("$o"); done

# run op where dir: "nanoseconds system-microseconds buffer-offset". Every
# write makes its file afresh: truncating the last one's 64 MiB would cost
# each write but the first.
run() {
    local file=$3/input
    if [ "$1" = write ]; then
        file=$3/output
        rm -f "$file"
    fi
    "${pin[@]}" "$program" "$1" "$2" "$file" "$mib"
}

for fs in tmpfs disk; do
    dir=$tmpfs_dir
    [ $fs = disk ] && dir=$disk_dir
    echo "== $fs ($(df -T "$dir" | awk 'NR == 2 { print $2 }'), $dir): $mib MiB in 32-byte records, buffer 4,096"
    run write 0 "$dir" >/dev/null
    mv "$dir/output" "$dir/input"
    run read 0 "$dir" >/dev/null  # the input in the page cache

    # The shape: every offset in each pass, the fastest pass kept.
    : >"$dir/shape"
    for ((p = 1; p <= passes; p++)); do
        for o in "${offsets[@]}"; do
            for op in read write; do
                echo "$op $o $(run "$op" "$o" "$dir")" >>"$dir/passes"
            done
        done
    done
    awk '!(($1, $2) in ns) || $3 < ns[$1, $2] { ns[$1, $2] = $3; line[$1, $2] = $0; if (!seen[$1, $2]++) order[++n] = $1 SUBSEP $2 }
        END { for (i = 1; i <= n; i++) print line[order[i]] }' "$dir/passes" >"$dir/shape"
    echo "the fastest of $passes pass$([ "$passes" -gt 1 ] && echo es) at each offset:"
    awk '
        { ns[$1, $2] = $3; sys[$1, $2] = $4; if (!seen[$2]++) order[++n] = $2 }
        END {
            for (i = 1; i <= n; i++) {
                if (i == 1 || ns["read", order[i]] < rf) rf = ns["read", order[i]]
                if (i == 1 || ns["write", order[i]] < wf) wf = ns["write", order[i]]
            }
            print "| buffer offset | read ms | / fastest | system ms | write ms | / fastest | system ms |"
            print "|---|---|---|---|---|---|---|"
            for (i = 1; i <= n; i++) {
                o = order[i]
                printf "| %d | %.2f | %.2f | %.1f | %.2f | %.2f | %.1f |\n", o, ns["read", o] / 1e6,
                    ns["read", o] / rf, sys["read", o] / 1e3, ns["write", o] / 1e6, ns["write", o] / wf,
                    sys["write", o] / 1e3
            }
        }' "$dir/shape"

    # The slowest and the fastest of the pass, and block_alloc's block, round by round.
    : >"$dir/rounds"
    for op in read write; do
        read -r slow fast < <(awk -v op="$op" '$1 == op {
            if (!n++ || $3 > hi) { hi = $3; slow = $2 }
            if (n == 1 || $3 < lo) { lo = $3; fast = $2 } }
            END { print slow, fast }' "$dir/shape")
        ways=("$slow" "$fast" alloc)
        for ((r = 1; r <= rounds; r++)); do
            for k in 0 1 2; do
                way=${ways[$(((k + r) % 3))]}
                echo "$r $op $way $(run "$op" "$way" "$dir")" >>"$dir/rounds"
            done
        done
        echo "$op $slow $fast" >>"$dir/chosen"
    done
    echo
    echo "$rounds round$([ "$rounds" -gt 1 ] && echo s), median of the per-round ratios to the fastest offset [lowest-highest], median system ms:"
    awk -v rounds="$rounds" "$(<"$here/median.awk")"'
        FILENAME ~ /chosen$/ { slow[$1] = $2; fast[$1] = $3; ops[++n] = $1; next }
        { ns[$1, $2, $3] = $4; sys[$1, $2, $3] = $5; if ($3 == "alloc") at[$2] = $6 }
        function row(op, way, label,    r, q, s, lo, hi) {
            lo = 1e9; hi = 0
            for (r = 1; r <= rounds; r++) {
                q[r] = ns[r, op, way] / ns[r, op, fast[op]]
                s[r] = sys[r, op, way] / 1e3
                if (q[r] < lo) lo = q[r]
                if (q[r] > hi) hi = q[r]
            }
            printf "| %s | %s | %.2f [%.2f-%.2f] | %.1f |\n", op, label, median(q, rounds), lo, hi, median(s, rounds)
        }
        END {
            print "| op | buffer | / fastest | system ms |"
            print "|---|---|---|---|"
            for (i = 1; i <= n; i++) {
                op = ops[i]
                row(op, slow[op], "slowest, offset " slow[op])
                row(op, fast[op], "fastest, offset " fast[op])
                row(op, "alloc", "block_alloc, offset " at[op])
            }
        }' "$dir/chosen" "$dir/rounds"
    echo
done
