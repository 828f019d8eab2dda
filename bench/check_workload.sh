#!/usr/bin/env bash
# Checks that a program does the copy workload: on a 200,000-byte input it ends
# with status 0, prints the banner, 80 dots and a ticks line, leaves the input
# unchanged and deletes the scratch file; its checking build (optional second
# program) confirms that every pass left the input's first 160,000 bytes.
#
#     check_workload.sh MAKE_INPUT PROGRAM [CHECKING_PROGRAM]
set -euo pipefail

make_input=$1
program=$2
checking=${3:-}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$make_input" "$dir/original" 200000
expected="Torvane activated!
$(printf '%.0s.' $(seq 80))N ticks"

fail() {
    echo "FAIL: $(basename "$1"): $2" >&2
    exit 1
}

run_in() {
    local work=$1 prog=$2
    mkdir -p "$work"
    cp "$dir/original" "$work/ZEL.LIB"
    (cd "$work" && "$prog" >"$work/console" 2>"$work/errors") || fail "$prog" "status $? ($(cat "$work/errors"))"
    [ -s "$work/errors" ] && fail "$prog" "wrote to standard error: $(cat "$work/errors")"
    cmp -s "$dir/original" "$work/ZEL.LIB" || fail "$prog" "the input changed"
    [ -e "$work/TORVA.TST" ] && fail "$prog" "the scratch file is still there"
    local console
    console=$(sed -E 's/[0-9]+ ticks$/N ticks/' "$work/console")
    [ "$console" = "$expected" ] || fail "$prog" "console output: $(head -c 200 "$work/console")"
    # The ticks line ends the output with one line break.
    [ "$(tail -c 1 "$work/console" | od -An -c | tr -d ' ')" = '\n' ] || fail "$prog" "no final line break"
}

run_in "$dir/run" "$program"
if [ -n "$checking" ]; then
    run_in "$dir/checked" "$checking"
fi
echo "ok: $(basename "$program")${checking:+ (every pass checked by $(basename "$checking"))}"
