#!/bin/sh
# STEPS.COM on programs whose steps are known: step_count_check.sh EMULATOR STEPS.COM
# STEPLOOP.COM, written here as machine code, executes 2,006 instructions of
# its own before its INT 21h end: mov cx,1000; 1,000 times dec cx and jnz;
# mov si; mov di; mov cx,32; one rep movsb (a repeated string instruction is
# one step); mov ax,4C00h. A program that is missing is refused with status 1.
set -eu
emulator=$1
steps=$2
dir=$(mktemp -d)
result=$(mktemp)
trap 'rm -rf "$dir" "$result"' EXIT
failed=0
printf '\271\350\003\111\165\375\276\000\001\277\000\002\271\040\000\363\244\270\000\114\315\041' \
  >"$dir/STEPLOOP.COM"
status=0
TORVANE_DOS_DIR=$dir "$emulator" "$steps" STEPLOOP.COM >"$result" || status=$?
out=$(od -An -c "$result" | tr -s ' \n' ' ')
if [ "$status" -ne 0 ] || [ "$out" != " 2 0 0 6 i n s t r u c t i o n s \r \n " ]; then
  echo "FAILED: STEPLOOP.COM: status $status, output:$out (2006 instructions, status 0 expected)"
  failed=1
fi
status=0
TORVANE_DOS_DIR=$dir "$emulator" "$steps" NONE.COM >"$result" || status=$?
out=$(tr -d '\r' <"$result")
if [ "$status" -ne 1 ] || [ "$out" != "STEPS: cannot load NONE.COM (DOS error 2)" ]; then
  echo "FAILED: a missing program: status $status, output: $out (status 1 expected)"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "2 passed, 0 failed"
