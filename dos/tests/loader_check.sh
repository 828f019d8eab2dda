#!/usr/bin/env bash
# Runs DOSLOAD.COM under DOSBox in a folder holding TORVANE.COM and the
# generated ZEL.LIB; afterwards the folder holds them alone, ZEL.LIB unchanged:
#
#     loader_check.sh RUNNER DOSLOAD.COM TORVANE.COM SOURCE_DIR
set -euo pipefail
runner=$1 loader=$2 program=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
cmake -DINPUT="$work/ZEL.LIB" -P "$source/cmake/make_sample_input.cmake"
cp "$work/ZEL.LIB" "$program" "$work/run/"
status=0
TORVANE_DOS_DIR=$work/run "$runner" "$loader" || status=$?
left=$(cd "$work/run" && ls -A | tr '\n' ' ')
if [ "$left" != "TORVANE.COM ZEL.LIB " ]; then
  echo "FAILED: the folder holds: $left"
  exit 1
fi
cmp "$work/ZEL.LIB" "$work/run/ZEL.LIB"
exit "$status"
