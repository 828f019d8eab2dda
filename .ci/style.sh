#!/usr/bin/env bash
# Style: clang-format (the repository's .clang-format) over every C++ file git
# knows of, tracked or new, and clang-tidy (.clang-tidy) over the library, the
# driver and the examples, as built for Linux and, with mingw-w64 installed,
# for Windows. Reports every finding, then fails if there was one.
set -euo pipefail
cd "$(dirname "$0")/.."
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

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
mapfile -t all_sources < <(git ls-files --cached --others --exclude-standard -- \
  'src/*.cpp' 'driver/*.cpp' 'examples/*.cpp' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)

# clang-tidy <label> <build dir> <platform left out> [extra clang-tidy arguments]:
# every source but the other platform's, against the build's compile commands.
tidy() {
  local label=$1 dir=$2 other=$3
  shift 3
  local sources=() f
  for f in "${all_sources[@]}"; do
    # The DOS files build only with the DOS runtime's headers (the dos preset).
    [[ $f == src/platform/"$other"/* || $f == src/platform/dos/* ]] || sources+=("$f")
  done
  echo "-- clang-tidy ($label)"
  rm -f "$logs/failed"
  # One process per file, each file's findings printed together.
  # shellcheck disable=SC2016  # expanded by the inner shell
  printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -I{} sh -c 'f=$1 dir=$2 logs=$3; shift 3
      clang-tidy -p "$dir" --quiet "$@" "$f" >"$logs/$(echo "$f" | tr / _).log" 2>&1 ||
      echo "$f" >>"$logs/failed"' _ {} "$dir" "$logs" "$@"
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
}

# The compile commands of the clang and windows presets' builds (configured
# here when this stage runs alone); their NDEBUG is undone, so that what the
# assertions hold is checked too.
configure() {
  cmake --preset "$1" >/dev/null
}

configure clang
tidy Linux "$PWD/build/clang" windows -extra-arg=-UNDEBUG

# The Windows sources through the cross compiler's commands. Clang finds the
# mingw-w64 C headers itself but not its C++ library, whose folder has no
# plain version number; the compiler names them.
mingw=x86_64-w64-mingw32-g++-posix
if command -v "$mingw" >/dev/null; then
  configure windows
  cxx_headers=(-extra-arg=-UNDEBUG -extra-arg=-nostdinc++)
  while read -r dir; do
    cxx_headers+=("-extra-arg=-isystem$dir")
  done < <("$mingw" -x c++ -E -v - </dev/null 2>&1 | sed -n 's|^ \(/.*/include/c++.*\)|\1|p')
  tidy Windows "$PWD/build/windows" posix "${cxx_headers[@]}"
else
  echo "-- clang-tidy (Windows): skipped, $mingw is not installed"
fi

[ $status -eq 0 ] && echo "-- style checks passed"
exit $status
