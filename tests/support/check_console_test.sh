#!/usr/bin/env bash
# check_console.sh accepts the driver's exact output and refuses every near
# miss, with LF and with CR LF line ends.
#
#     check_console_test.sh CHECK_CONSOLE
set -uo pipefail

check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
dots=$(printf '%.0s.' {1..80})
failures=0

# expect STATUS MODE TEXT: TEXT (printf escapes) as a console output under MODE
# (lf or crlf) gives STATUS.
expect() {
    local status=$1 mode=$2 text=$3 got=0
    printf "$text" >"$dir/console"
    if [ "$mode" = crlf ]; then
        bash "$check" "$dir/console" crlf 2>"$dir/why" || got=$?
    else
        bash "$check" "$dir/console" 2>"$dir/why" || got=$?
    fi
    if [ "$got" -ne "$status" ]; then
        echo "FAIL: $mode $(printf '%q' "$text"): status $got, expected $status ($(head -1 "$dir/why"))"
        failures=$((failures + 1))
    elif [ "$status" -ne 0 ] && [ ! -s "$dir/why" ]; then
        echo "FAIL: $mode $(printf '%q' "$text"): refused without saying why"
        failures=$((failures + 1))
    fi
}

for mode in lf crlf; do
    e='\n' other='\r\n'
    [ $mode = lf ] || { e='\r\n' other='\n'; }
    expect 0 $mode "Torvane activated!$e${dots}1234 ticks$e"
    expect 0 $mode "Torvane activated!$e${dots}0 ticks$e"
    expect 1 $mode ""
    expect 1 $mode "Torvane activated!$other${dots}1234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots}1234 ticks$other"
    expect 1 $mode "Torvane activated!$e${dots}1234 ticks"
    expect 1 $mode "Torvane activated!$e${dots}1234 ticks$e$e"
    expect 1 $mode "Torvane activated!$e${dots}1234 ticks${e}x"
    expect 1 $mode "torvane activated!$e${dots}1234 ticks$e"
    expect 1 $mode " Torvane activated!$e${dots}1234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots:1}1234 ticks$e"
    expect 1 $mode "Torvane activated!$e$dots.1234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots}01234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots}-1234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots}+1234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots} 1234 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots} ticks$e"
    expect 1 $mode "Torvane activated!$e${dots}12${e}34 ticks$e"
    expect 1 $mode "Torvane activated!$e${dots}1234 ticks $e"
    expect 1 $mode "Torvane activated!$e${dots}1234 tick$e"
    expect 1 $mode "Torvane activated!$e${dots}12\00034 ticks$e"
done
# A missing file and a wrong call.
bash "$check" "$dir/missing" 2>/dev/null && { echo "FAIL: a missing file passed"; failures=$((failures + 1)); }
status=0
bash "$check" "$dir/console" lf 2>/dev/null || status=$?
[ $status -eq 2 ] || { echo "FAIL: a second argument other than crlf gave status $status"; failures=$((failures + 1)); }
[ $failures -eq 0 ] && echo "check_console.sh: every case as expected"
exit $((failures > 0))
