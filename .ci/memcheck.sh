#!/usr/bin/env bash
# The benchmark on a 200,000-byte input under valgrind's memcheck (no error,
# no leak, no descriptor beyond 0, 1, 2 left open) and under the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The driver of the test and the sanitizer builds (RelWithDebInfo and Debug),
# built here only when this stage runs alone.
for preset in test asan; do
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" --target torvane_driver
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command in a fresh folder that holds the sample input; its standard
# output goes to out.txt there.
run_driver() {
  local dir="$work/$1"
  shift
  mkdir "$dir"
  cmake -DINPUT="$dir/ZEL.LIB" -P cmake/make_sample_input.cmake
  (cd "$dir" && "$@" >"$dir/out.txt")
}

echo "-- memcheck"
log="$work/memcheck.log"
# Descriptors the CI shell inherited are not the driver's: close them first
# (the inner shell expands its own variables).
# shellcheck disable=SC2016
if ! run_driver memcheck bash -c 'for fd in $(ls /proc/$$/fd); do
    [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done
    exec valgrind --tool=memcheck --leak-check=full \
      --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=1 \
      --track-fds=yes "$0" 2>"$1"' "$root/build/test/torvane" "$log"; then
  cat "$log" >&2
  echo "memcheck reported errors or leaks" >&2
  exit 1
fi
tests/support/check_console.sh "$work/memcheck/out.txt"
if ! grep -qE 'FILE DESCRIPTORS: [0-9]+ open' "$log"; then
  cat "$log" >&2
  echo "memcheck gave no descriptor summary" >&2
  exit 1
fi
if grep -E 'Open (AF_[A-Z0-9]+ socket|file descriptor) [0-9]+' "$log" |
   grep -vqE 'descriptor [012]:'; then
  cat "$log" >&2
  echo "a descriptor beyond 0, 1, 2 was open at exit" >&2
  exit 1
fi
grep -E 'FILE DESCRIPTORS|ERROR SUMMARY|definitely lost|in use at exit' "$log" | sed 's/^==[0-9]*== //'

echo "-- sanitizers"
run_driver asan env ASAN_OPTIONS=detect_leaks=1 "$root/build/asan/torvane"
tests/support/check_console.sh "$work/asan/out.txt"
echo "memcheck passed"
