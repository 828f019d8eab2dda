#!/usr/bin/env bash
# DOS: the library, the benchmark and the check programs built as .COM programs
# by clang and lld (the dos preset) and the checks run under DOSBox, then
# TORVANE.COM under DOSBox in a fresh folder on a generated ZEL.LIB: its
# console bytes exactly (CR LF line ends), TORVA.TST gone and ZEL.LIB
# unchanged. TORVMEM.COM, the same program, gives the memory figures.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --workflow --preset dos

echo "-- TORVANE.COM under DOSBox"
mkdir "$stage/run" "$stage/memory"
cmake -DINPUT="$stage/ZEL.LIB" -P cmake/make_sample_input.cmake
cp "$stage/ZEL.LIB" "$stage/run/ZEL.LIB"
TORVANE_DOS_DIR=$stage/run cmake/run-under-dosbox.sh build/dos/TORVANE.COM >"$stage/console.txt"
tests/support/check_console.sh "$stage/console.txt" crlf
left=$(cd "$stage/run" && ls -A)
if [ "$left" != ZEL.LIB ]; then
  echo "the run left the folder holding: $left (only ZEL.LIB expected)"
  exit 1
fi
cmp "$stage/ZEL.LIB" "$stage/run/ZEL.LIB"
echo "console (hex): $(od -An -tx1 -v "$stage/console.txt" | tr -d '\n' | sed 's/  */ /g')"
echo "ticks line at cycles=fixed ${TORVANE_DOSBOX_CYCLES:-300000}: $(tail -n 1 "$stage/console.txt" | tr -d '\r.')"
echo "TORVANE.COM: $(stat -c %s build/dos/TORVANE.COM) bytes"

cp "$stage/ZEL.LIB" "$stage/memory/ZEL.LIB"
TORVANE_DOS_DIR=$stage/memory cmake/run-under-dosbox.sh build/dos/dos/TORVMEM.COM >/dev/null
echo "memory (bytes): $(tr -d '\r' <"$stage/memory/MEMORY.TXT")"
echo "-- dos stage took $((SECONDS - start)) s"
