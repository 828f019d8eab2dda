#!/usr/bin/env bash
# TORVANE.COM under DOSBox as DOS VERSION reports itself ("3 30"; empty for
# DOSBox's own 5.0), in a folder holding the generated ZEL.LIB:
#
#     benchmark_check.sh RUNNER TORVANE.COM SOURCE_DIR [VERSION]
#
# Its console bytes exactly, TORVA.TST seen with bytes in it while it runs
# (the folder is watched from the host), gone afterwards, and ZEL.LIB unchanged.
set -euo pipefail
runner=$1 program=$2 source=$3 version=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
cmake -DINPUT="$work/ZEL.LIB" -P "$source/cmake/make_sample_input.cmake"
cp "$work/ZEL.LIB" "$work/run/ZEL.LIB"
TORVANE_DOS_VERSION=$version TORVANE_DOS_DIR=$work/run "$runner" "$program" >"$work/console.txt" &
pid=$!
largest=0
while kill -0 "$pid" 2>/dev/null; do
  size=$(stat -c %s "$work/run/TORVA.TST" 2>/dev/null || echo 0)
  if [ "$size" -gt "$largest" ]; then largest=$size; fi
  sleep 0.02
done
wait "$pid"
"$source/tests/support/check_console.sh" "$work/console.txt" crlf
echo "DOS ${version:-as DOSBox reports it}: $(tail -n 1 "$work/console.txt" | tr -d '\r.')," \
  "TORVA.TST seen with up to $largest bytes"
if [ "$largest" -eq 0 ]; then
  echo "FAILED: TORVA.TST was never seen holding a byte"
  exit 1
fi
left=$(cd "$work/run" && ls -A)
if [ "$left" != ZEL.LIB ]; then
  echo "FAILED: the run left the folder holding: $left (only ZEL.LIB expected)"
  exit 1
fi
cmp "$work/ZEL.LIB" "$work/run/ZEL.LIB"
