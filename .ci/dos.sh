#!/usr/bin/env bash
# DOS: the library, the benchmark and the check programs built as .COM programs
# by clang and lld (the dos preset) and the checks run under DOSBox, then
# TORVANE.COM under DOSBox in a fresh folder on a generated ZEL.LIB: its
# console bytes exactly (CR LF line ends), TORVA.TST gone and ZEL.LIB
# unchanged. TORVMEM.COM, the same program, gives the memory figures, which
# with the program's size are checked against the documents' quotes. Then
# TORVANE.COM against HANDCOPY.COM, the same job written by hand over INT 21h:
# one run of each at a low fixed cycle count (DOSBox's runs repeat their ticks
# exactly), failing when TORVANE.COM takes more than 1.10 of the hand copy's
# ticks, and the instructions per record of each, counted by STEPS.COM.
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
# The documents quote the program's size, its heap and the memory it needs.
memory_figure() { tr -d '\r' <"$stage/memory/MEMORY.TXT" | awk -v key="$1" '{ for (i = 1; i < NF; i++) if ($i == key) print $(i + 1) }'; }
needs=$(memory_figure needs)
.ci/check_figures.sh "dos-com-bytes=$(stat -c %s build/dos/TORVANE.COM)" \
  "dos-heap-high=$(memory_figure heap-high)" "dos-needs-kib=$(((needs + 1023) / 1024))"
echo "-- TORVANE.COM against the copy written by hand"
low_cycles=20000
limit_percent=110
# Runs a program once in a fresh folder on ZEL.LIB, checks its console and the
# folder it leaves, prints its ticks.
ticks_of() {
  local dir=$stage/$2
  mkdir "$dir"
  cp "$stage/ZEL.LIB" "$dir/ZEL.LIB"
  TORVANE_DOS_DIR=$dir TORVANE_DOSBOX_CYCLES=$low_cycles cmake/run-under-dosbox.sh "$1" >"$stage/$2.txt"
  tests/support/check_console.sh "$stage/$2.txt" crlf
  [ "$(cd "$dir" && ls -A)" = ZEL.LIB ] && cmp -s "$stage/ZEL.LIB" "$dir/ZEL.LIB" ||
    { echo "$1 left the folder holding: $(cd "$dir" && ls -A) (only ZEL.LIB, unchanged, expected)" >&2; return 1; }
  tail -n 1 "$stage/$2.txt" | tr -d '\r.' | cut -d ' ' -f 1
}
# Instructions per record: the whole run's own instructions over its 400,000
# records, counted under the trap flag at a high cycle count (the count does
# not depend on it).
per_record() {
  local dir=$stage/$2.steps
  mkdir "$dir"
  cp "$stage/ZEL.LIB" "$dir/ZEL.LIB"
  cp "$1" "$dir/$2.COM"
  TORVANE_DOS_DIR=$dir TORVANE_DOSBOX_CYCLES=5000000 cmake/run-under-dosbox.sh build/dos/dos/STEPS.COM "$2.COM" |
    tr -d '\r' | awk '/ instructions$/ { printf "%.1f", $1 / 400000; found = 1 } END { exit !found }'
}
library_ticks=$(ticks_of build/dos/TORVANE.COM TORVANE)
hand_ticks=$(ticks_of build/dos/dos/HANDCOPY.COM HANDCOPY)
library_steps=$(per_record build/dos/TORVANE.COM TORVANE)
hand_steps=$(per_record build/dos/dos/HANDCOPY.COM HANDCOPY)
ratio=$(awk -v a="$library_ticks" -v b="$hand_ticks" 'BEGIN { printf "%.3f", a / b }')
echo "at cycles=fixed $low_cycles: TORVANE.COM $library_ticks ticks, HANDCOPY.COM $hand_ticks ticks, ratio $ratio"
echo "instructions per record: TORVANE.COM $library_steps, HANDCOPY.COM $hand_steps"
.ci/check_figures.sh "dos-steps-library=$library_steps" "dos-steps-hand=$hand_steps"
echo "HANDCOPY.COM: $(stat -c %s build/dos/dos/HANDCOPY.COM) bytes"
if [ $((library_ticks * 100)) -gt $((hand_ticks * limit_percent)) ]; then
  echo "TORVANE.COM takes $ratio of the hand copy's ticks: more than $limit_percent %"
  exit 1
fi

echo "-- dos stage took $((SECONDS - start)) s"
