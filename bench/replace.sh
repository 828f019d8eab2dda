#!/usr/bin/env bash
# Replacing a 64 KiB file of records through AtomicFile against the same steps
# by hand over the system calls (bench_replace), on the work disk (where the
# goal is a median ratio of at most 1.05) and on a tmpfs (/dev/shm, where the
# syncs cost little: the library's own overhead, without a goal). First checks
# under strace that both ways make the same system calls, as many of each.
#
#     bench/replace.sh [--rounds N] [--build DIR] [--calls-only]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/bench
rounds=200
calls_only=0
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        --build) build=$2; shift ;;
        --calls-only) calls_only=1 ;;
        *) echo "usage: $0 [--rounds N] [--build DIR] [--calls-only]" >&2; exit 2 ;;
    esac
    shift
done
program=$(cd "$build" && pwd)/bench/bench_replace
disk=$(mktemp -d "${TMPDIR:-/tmp}/torvane-replace-XXXXXX")
shm=""
trap 'rm -rf "$disk" ${shm:+"$shm"}' EXIT

# The file calls of one replacement each way, by name and count.
calls() {
    strace -f -qq -e trace=%file,%desc,fsync -o "$disk/trace.$1" "$program" "$disk" "$1"
    # Paths differ between the ways only in the temporary name's digits.
    sed -E 's/^[0-9]+ +//; s/\(.*//' "$disk/trace.$1" | sort | uniq -c | sort -k2 >"$disk/count.$1"
    sed -nE '/records/{s/^[0-9]+ +//;s/\.[0-9a-f]{8}\.tmp/.N.tmp/g;s/\{[^}]*\}/{...}/g;s/0x[0-9a-f]+/0x.../g;s/ = [0-9]+$//;p}' "$disk/trace.$1" \
        >"$disk/files.$1"
}
calls library
calls hand
if ! cmp -s "$disk/count.library" "$disk/count.hand" || ! cmp -s "$disk/files.library" "$disk/files.hand"; then
    echo "bench/replace.sh: AtomicFile and the hand-made replacement make other system calls:" >&2
    diff "$disk/count.library" "$disk/count.hand" >&2 || true
    diff "$disk/files.library" "$disk/files.hand" >&2 || true
    exit 1
fi
echo "system calls on the records' files, the same each way:"
cat "$disk/files.library"
[ "$calls_only" = 1 ] && exit 0

echo "work disk ($(df -T "$disk" | awk 'NR == 2 { print $2 }')):"
"$program" "$disk" "$rounds"
if [ -d /dev/shm ] && [ "$(df -T /dev/shm | awk 'NR == 2 { print $2 }')" = tmpfs ]; then
    shm=$(mktemp -d /dev/shm/torvane-replace-XXXXXX)
    echo "tmpfs (no goal):"
    "$program" "$shm" "$rounds"
fi
