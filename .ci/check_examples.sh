#!/usr/bin/env bash
# The examples on a generated file of records, their bytes and reports
# checked:  check_examples.sh <folder of the programs> <label> [runner]
# With a runner (cmake/run-under-wine.sh) the programs are <name>.exe and start
# through it; their reports may end lines with CR LF.
set -euo pipefail
bin=$(cd "$1" && pwd)
label=$2
runner=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "examples ($label): $*" >&2
  exit 1
}

# run <example> [args...]: runs it in the working folder; its report on stdout.
run() {
  local program=$bin/$1
  shift
  if [ -n "$runner" ]; then
    "$runner" "$program.exe" "$@" | tr -d '\r'
  else
    "$program" "$@"
  fi
}

# Records of 16 bytes with a lower-case field at 7..14, and a 4-byte tail that
# is not a whole record; the expected update has the field upper-cased.
for i in $(seq 0 4999); do printf '%06d:abcdefgh\n' "$i"; done >records
for i in $(seq 0 4999); do printf '%06d:ABCDEFGH\n' "$i"; done >expected
printf 'tail' >>records
printf 'tail' >>expected

# The same records in reverse order: sorted, they are the records again.
for i in $(seq 4999 -1 0); do printf '%06d:abcdefgh\n' "$i"; done >reversed
printf 'tail' >>reversed

cp records in
# 24 does not divide the 4,096-byte buffer: records straddle its end.
run copy_records in copy 24 | tee copy.txt
cmp in copy || fail "copy differs from its source"
grep -qx 'copied 3333 records of 24 bytes and a last record of 12 bytes' copy.txt ||
  fail "copy_records reported $(cat copy.txt)"
run copy_records in copy 16 >/dev/null
cmp in copy || fail "copy over an old destination differs"
run update_in_place in 16 7 8 | tee update.txt
cmp in expected || fail "update in place gave other bytes"
grep -q '^upper-cased 40000 letters in 5000 records, left a last record of 4 bytes' update.txt ||
  fail "update_in_place reported $(cat update.txt)"
# Nothing is left to change: nothing is written, so the file keeps its old
# modification time.
touch -d @1000000000 in
run update_in_place in 16 7 8 | grep -q '^upper-cased 0 letters in 5000 records' ||
  fail "a second update changed letters"
cmp in expected || fail "a second update changed the file"
[ "$(stat -c %Y in)" = 1000000000 ] || fail "a second update wrote the file"
# A copy onto itself is refused and leaves the file as it was: the check must
# hold where files have no inode numbers (Windows).
if run copy_records in in 16 >/dev/null 2>same.txt; then
  fail "copy_records copied a file onto itself"
fi
grep -q 'in and in are the same file' same.txt || fail "copy_records onto itself said $(cat same.txt)"
cmp in expected || fail "a refused copy onto itself changed the file"
# The sort writes a new file beside the old and renames it over it.
run sort_records reversed 16 | tee sort.txt
cmp reversed records || fail "sort_records gave other bytes"
grep -qx 'sorted 5000 records of 16 bytes, kept a last record of 4 bytes at the end' sort.txt ||
  fail "sort_records reported $(cat sort.txt)"
if ls -A | grep -q '^\.reversed\.'; then
  fail "sort_records left a temporary file"
fi
