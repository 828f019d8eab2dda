#!/usr/bin/env bash
# The installed package as its users see it: a Release build installed into a
# temporary prefix, the examples built against it with find_package and with
# pkg-config and run on generated files, the installed tree and program
# checked, and the project used through add_subdirectory.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$src/build/release  # the release preset's build, shared with the run and the reference
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() {
  echo "package: $*" >&2
  exit 1
}

echo "-- build and install into a temporary prefix"
cmake --preset release >/dev/null
cmake --build --preset release
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "-- installed tree"
(cd "$prefix" && find . -type f | sort | sed 's|^\./|  |')
[ -f "$prefix/include/torvane/filelib/buffered_file.h" ] || fail "include/torvane/filelib/buffered_file.h missing"
[ -f "$prefix/lib/libtorvane.a" ] || fail "lib/libtorvane.a missing"
[ -f "$prefix/lib/cmake/Torvane/TorvaneConfigVersion.cmake" ] || fail "TorvaneConfigVersion.cmake missing"
[ -f "$prefix/lib/pkgconfig/torvane.pc" ] || fail "torvane.pc missing"
[ -x "$prefix/bin/torvane" ] || fail "bin/torvane missing"
[ -f "$prefix/share/doc/Torvane/LICENSE" ] || fail "share/doc/Torvane/LICENSE missing"
[ "$(ls "$prefix/include")" = torvane ] || fail "include/ holds more than torvane/: $(ls "$prefix/include")"
for internal in platform_file.h block_internal.h system_tick_clock.h heap.h; do
  if [ -n "$(find "$prefix" -name "$internal")" ]; then
    fail "internal header $internal installed"
  fi
done
if grep -Eq 'torvane_warnings|-Werror|-Wall' "$prefix"/lib/cmake/Torvane/*.cmake; then
  fail "the exported target carries the project's warning flags"
fi

echo "-- every installed header under a consumer's strict warnings"
strict=(-std=c++17 -fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
  -Wshadow -Wold-style-cast)
mkdir "$tmp/strict"
while IFS= read -r header; do
  # Each header alone, and the string templates instantiated as users do.
  printf '#include <%s>\n' "${header#"$prefix/include/"}" >"$tmp/strict/one.cpp"
  printf '%s\n' '#include <torvane/strings/bounded_string.h>' \
    'template class torvane::BoundedString<40>;' 'template class torvane::BoundedString<120>;' \
    >>"$tmp/strict/one.cpp"
  for cxx in g++ clang++; do
    "$cxx" "${strict[@]}" -I"$prefix/include" "$tmp/strict/one.cpp" ||
      fail "$cxx warns in ${header#"$prefix/include/"}"
  done
done < <(find "$prefix/include" -name '*.h' | sort)

echo "-- the program"
mkdir "$tmp/run"
cmake -DINPUT="$tmp/run/ZEL.LIB" -P "$src/cmake/make_sample_input.cmake"
(cd "$tmp/run" && "$prefix/bin/torvane" >out.txt) || fail "bin/torvane failed"
"$src/tests/support/check_console.sh" "$tmp/run/out.txt" || fail "bin/torvane's console output"
[ ! -e "$tmp/run/TORVA.TST" ] || fail "the scratch file was left behind"
cat "$tmp/run/out.txt"

echo "-- consumer with find_package"
cmake -S "$src/examples/consumer" -B "$tmp/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/consumer"
"$src/.ci/check_examples.sh" "$tmp/consumer" find_package

echo "-- the version check refuses another major version"
mkdir "$tmp/v2"
cat >"$tmp/v2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(WantsTwo LANGUAGES CXX)
find_package(Torvane 3.0 CONFIG REQUIRED)
CMAKE
if cmake -S "$tmp/v2" -B "$tmp/v2/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(Torvane 3.0) accepted version 2"
fi
cat >"$tmp/v2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(WantsOne LANGUAGES CXX)
find_package(Torvane 1.0 CONFIG REQUIRED)
CMAKE
if cmake -S "$tmp/v2" -B "$tmp/v2/build1" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(Torvane 1.0) accepted version 2, whose includes differ"
fi

echo "-- consumer with pkg-config"
mkdir "$tmp/pc"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cflags=$(pkg-config --cflags torvane | sed 's/ *$//')
case "$cflags" in
  -I*) [ "$(realpath "${cflags#-I}")" = "$(realpath "$prefix/include")" ] ||
    fail "pkg-config gives $cflags, not <prefix>/include" ;;
  *) fail "pkg-config gives $cflags, not -I<prefix>/include" ;;
esac
echo "compile line: c++ -std=c++17 app.cpp $(pkg-config --cflags --libs torvane)"
# Only the one spelling: the 1.x include path is gone.
printf '#include "filelib/buffered_file.h"\nint main() { return 0; }\n' >"$tmp/pc/old.cpp"
# shellcheck disable=SC2046
if c++ -std=c++17 -fsyntax-only "$tmp/pc/old.cpp" $(pkg-config --cflags torvane) 2>/dev/null; then
  fail "the 1.x spelling still compiles against the installed headers"
fi
for example in copy_records update_in_place; do
  # shellcheck disable=SC2046  # the flags are meant to split
  c++ -std=c++17 -O2 -o "$tmp/pc/$example" "$src/examples/$example.cpp" \
    $(pkg-config --cflags --libs torvane)
done
"$src/.ci/check_examples.sh" "$tmp/pc" pkg-config

echo "-- the README's first program"
# shellcheck disable=SC2016  # the backquotes are the fence
sed -n '/^## A first program/,/^## /p' README.md | sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d' >"$tmp/pc/first.cpp"
[ -s "$tmp/pc/first.cpp" ] || fail "no program found in the README"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -o "$tmp/pc/first" "$tmp/pc/first.cpp" $(pkg-config --cflags --libs torvane)
(cd "$tmp/pc" && ./first) || fail "the README's first program failed"
# Where its file cannot be created it says so and fails, without a signal.
status=0
(cd /proc && "$tmp/pc/first") 2>"$tmp/pc/first.err" || status=$?
if [ "$status" -eq 0 ] || [ "$status" -ge 128 ]; then
  fail "the README's first program in /proc ended with status $status"
fi
grep -q '^numbers\.dat: cannot create: ' "$tmp/pc/first.err" ||
  fail "the README's first program in /proc said: $(cat "$tmp/pc/first.err")"

echo "-- the README's update pattern"
# shellcheck disable=SC2016
sed -n '/^\*\*The update pattern/,/^```$/p' README.md | sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d' >"$tmp/pc/update.cpp"
[ -s "$tmp/pc/update.cpp" ] || fail "no update pattern found in the README"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -o "$tmp/pc/update" "$tmp/pc/update.cpp" $(pkg-config --cflags --libs torvane)
# A 16-byte header, 1,000 records of 32 bytes and a piece of one: every
# record's first byte becomes '1', nothing else changes.
awk -v flag=0 'BEGIN { printf "%016d", 0; for (i = 0; i < 1000; i++) printf "%s%031d", flag, 0; printf "tail" }' \
  >"$tmp/pc/records.dat"
awk -v flag=1 'BEGIN { printf "%016d", 0; for (i = 0; i < 1000; i++) printf "%s%031d", flag, 0; printf "tail" }' \
  >"$tmp/pc/expected.dat"
(cd "$tmp/pc" && ./update) || fail "the README's update pattern failed"
cmp -s "$tmp/pc/records.dat" "$tmp/pc/expected.dat" || fail "the README's update pattern changed the wrong bytes"

echo "-- add_subdirectory in a parent project"
mkdir "$tmp/parent"
cat >"$tmp/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES CXX)
include(CTest)
add_subdirectory("$src" torvane)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE Torvane::torvane)
# The parent's own names stay free.
add_custom_target(run COMMAND app)
CMAKE
cat >"$tmp/parent/app.cpp" <<'CPP'
#include <cstdio>

#include <torvane/strings/number_text.h>

int main() {
    std::puts(torvane::long_to_text(-1234567).text);
    return 0;
}
CPP
cmake -S "$tmp/parent" -B "$tmp/parent/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tmp/parent/build"
[ "$("$tmp/parent/build/app")" = -1234567 ] || fail "the parent's program gave the wrong text"
[ ! -e "$tmp/parent/build/torvane/tests" ] || fail "the tests were configured inside a parent"
cmake --build "$tmp/parent/build" --target help | grep -q '^torvane_run:' ||
  fail "no torvane_run target inside a parent"
cmake --install "$tmp/parent/build" --prefix "$tmp/parent/prefix" >/dev/null
[ ! -e "$tmp/parent/prefix" ] || fail "a parent's install took Torvane's files: $(find "$tmp/parent/prefix")"

echo "-- package checks passed"
