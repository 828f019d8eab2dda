#!/bin/sh
# The runner stops a DOS program that never ends and fails the run: a .COM of
# one jump to itself, allowed 5 s.
#
#     hang_check.sh RUNNER
set -eu
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\353\376' >"$work/HANG.COM"
status=0
TORVANE_DOSBOX_TIMEOUT=5 "$runner" "$work/HANG.COM" 2>"$work/errors" || status=$?
if [ "$status" -ne 125 ] || ! grep -q 'HANG.COM did not end within 5 s' "$work/errors"; then
  echo "FAILED: a program that never ends gave status $status: $(cat "$work/errors")"
  exit 1
fi
echo "stopped after 5 s: $(cat "$work/errors")"
