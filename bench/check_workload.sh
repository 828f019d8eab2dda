#!/usr/bin/env bash
# Checks that a program does the copy workload: on a 200,000-byte input it ends
# with status 0, prints the driver's console output (tests/support/
# check_console.sh), leaves the input unchanged and deletes the scratch file;
# its checking build (optional second program) confirms that every pass left
# the input's first 160,000 bytes.
#
#     check_workload.sh MAKE_INPUT PROGRAM [CHECKING_PROGRAM]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
make_input=$1
program=$2
checking=${3:-}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$make_input" "$dir/original" 200000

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
    bash "$here/../tests/support/check_console.sh" "$work/console" || fail "$prog" "wrong console output"
}

run_in "$dir/run" "$program"
if [ -n "$checking" ]; then
    run_in "$dir/checked" "$checking"
fi
echo "ok: $(basename "$program")${checking:+ (every pass checked by $(basename "$checking"))}"
