#!/usr/bin/env bash
# Style: clang-format (the repository's .clang-format) over every C++ file git
# knows of, tracked or new, and clang-tidy (.clang-tidy) over the library, the
# driver and the examples. Reports every finding, then fails if there was one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/pkg-style
status=0

echo "-- clang-format"
mapfile -t cxx_files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)
unformatted=()
for f in "${cxx_files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (clang-format -i <file> fixes them):"
  printf '  %s\n' "${unformatted[@]}"
  status=1
else
  echo "${#cxx_files[@]} files formatted"
fi

echo "-- clang-tidy"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_TESTING=OFF -DTORVANE_BUILD_EXAMPLES=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- \
  'torvane/*/*.cpp' 'driver/*.cpp' 'examples/*.cpp' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# One process per file, each file's findings printed together.
# shellcheck disable=SC2016  # expanded by the inner shell
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 ||
    echo "$2" >>"$3/failed"' _ "$build" {} "$logs"
if [ -s "$logs/failed" ]; then
  sort "$logs/failed" | while read -r f; do
    grep -v 'warnings generated' "$logs/$(echo "$f" | tr / _).log" || true
  done
  echo "clang-tidy findings in:"
  sort "$logs/failed" | sed 's/^/  /'
  status=1
else
  echo "${#sources[@]} files clean"
fi

[ $status -eq 0 ] && echo "-- style checks passed"
exit $status
