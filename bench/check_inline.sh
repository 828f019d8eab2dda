#!/usr/bin/env bash
# Checks that the record path stays inline where the compiler judges the code
# cold: the benchmark's cold call site (bench_workloads' copy_at_a_cold_site,
# 1-byte BufferedFile::read and write) calls no out-of-line read or write of
# the object, no fast-path helper and no memcpy of a size unknown at compile time.
#
#     check_inline.sh BENCH_WORKLOADS
set -euo pipefail
program=$1
calls=$(objdump -d --no-show-raw-insn -C "$program" | awk '
    /^[0-9a-f]+ <.*copy_at_a_cold_site\(.*>:$/ { on = 1; next }
    on && /^$/ { on = 0 }
    on && /call/ { sub(/.*call[q]? +[0-9a-f]* */, ""); print }' | sort | uniq -c)
[ -n "$calls" ] || { echo "FAIL: copy_at_a_cold_site not found in $program" >&2; exit 1; }
echo "calls of the cold call site:"
echo "$calls"
if grep -E 'BufferedFile::(read|write)\(|_buffered|memcpy' <<<"$calls" >/dev/null; then
    echo "FAIL: the record path went out of line at the cold call site" >&2
    exit 1
fi
echo "ok: the record path is inline at the cold call site"
