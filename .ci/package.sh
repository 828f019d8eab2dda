#!/usr/bin/env bash
# The installed package as its users see it: a Release build installed into a
# temporary prefix, the examples built against it with find_package and with
# pkg-config and run on generated files, the installed tree and program
# checked, and the project used through add_subdirectory. Then the shared
# build, installed the same way, and its Debian packages (with Doxygen there,
# libtorvane-doc too, its API reference checked), unpacked into a folder
# (never installed): against each of the three trees a consumer's
# programs and a consumer's shared library are built and run.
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

# check_consumers <prefix> <pkg-config folder> <label>: the consumer project
# (the examples, byte_sum on a shared library of its own, and byte_sum_static)
# with find_package, and the same with pkg-config, built against the tree and
# run.
check_consumers() {
  local tree=$1 pc_dir=$2 label=$3 out=$tmp/consumers-$3
  cmake -S "$src/examples/consumer" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$tree" >/dev/null
  cmake --build "$out/cmake" >/dev/null
  "$src/.ci/check_examples.sh" "$out/cmake" "find_package, $label"
  check_byte_sum "$out/cmake/byte_sum" "find_package, $label"
  check_byte_sum "$out/cmake/byte_sum_static" "find_package, Torvane::torvane_static, $label"
  if readelf -d "$out/cmake/byte_sum_static" | grep -q '(NEEDED).*libtorvane'; then
    fail "byte_sum_static ($label) loads a shared libtorvane"
  fi
  mkdir -p "$out/pc"
  # With a run path to the tree's libraries, as CMake gives its programs.
  local flags
  flags="$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs torvane) -Wl,-rpath,$(dirname "$pc_dir")"
  for example in copy_records update_in_place sort_records line_filter; do
    # shellcheck disable=SC2086  # the flags are meant to split
    c++ -std=c++17 -O2 -o "$out/pc/$example" "$src/examples/$example.cpp" $flags
  done
  # shellcheck disable=SC2086
  c++ -std=c++17 -O2 -fPIC -shared -o "$out/pc/libbyte_sum.so" "$src/examples/consumer/byte_sum.cpp" $flags
  c++ -std=c++17 -O2 -o "$out/pc/byte_sum" "$src/examples/consumer/byte_sum_main.cpp" \
    -L"$out/pc" -lbyte_sum -Wl,-rpath,"$out/pc"
  "$src/.ci/check_examples.sh" "$out/pc" "pkg-config, $label"
  check_byte_sum "$out/pc/byte_sum" "pkg-config, $label"
}

# check_byte_sum <program> <label>: a byte_sum program gives the length and
# the byte sum that od and awk give, and fails on a folder.
check_byte_sum() {
  head -c 100000 /dev/urandom >"$tmp/bytes"
  local want got
  want="100000 bytes, sum $(od -An -v -tu1 "$tmp/bytes" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s }')"
  got=$("$1" "$tmp/bytes") || fail "byte_sum ($2) failed"
  [ "$got" = "$want" ] || fail "byte_sum ($2) said '$got', not '$want'"
  if "$1" "$tmp" >/dev/null 2>&1; then
    fail "byte_sum ($2) read a folder"
  fi
  echo "byte_sum ($2): $got"
}

echo "-- build and install into a temporary prefix"
cmake --preset release >/dev/null
cmake --build --preset release
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "-- installed tree"
(cd "$prefix" && find . -type f -not -path './share/doc/Torvane/html/*' | sort | sed 's|^\./|  |')
[ ! -d "$prefix/share/doc/Torvane/html" ] ||
  echo "  share/doc/Torvane/html/: the API reference, $(find "$prefix/share/doc/Torvane/html" -type f | wc -l) files"
[ -f "$prefix/include/torvane/filelib/buffered_file.h" ] || fail "include/torvane/filelib/buffered_file.h missing"
[ -f "$prefix/lib/libtorvane.a" ] || fail "lib/libtorvane.a missing"
[ -f "$prefix/lib/cmake/Torvane/TorvaneConfigVersion.cmake" ] || fail "TorvaneConfigVersion.cmake missing"
[ -f "$prefix/lib/pkgconfig/torvane.pc" ] || fail "torvane.pc missing"
[ -x "$prefix/bin/torvane" ] || fail "bin/torvane missing"
[ -f "$prefix/share/doc/Torvane/LICENSE" ] || fail "share/doc/Torvane/LICENSE missing"
if command -v doxygen >/dev/null; then
  # With Doxygen there, the install builds the API reference and installs it.
  [ -f "$prefix/share/doc/Torvane/html/index.html" ] || fail "share/doc/Torvane/html/index.html missing"
  grep -q 'A guide to the buffered file' "$prefix/share/doc/Torvane/html/index.html" ||
    fail "the installed reference does not open on its guide"
fi
[ "$(ls "$prefix/include")" = torvane ] || fail "include/ holds more than torvane/: $(ls "$prefix/include")"
# The installed headers are exactly the tree's include/.
if ! diff <(cd include && find . -type f | sort) <(cd "$prefix/include" && find . -type f | sort); then
  fail "the installed headers are not the tree's include/"
fi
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

echo "-- consumers of the static library: programs, and a shared library it links into"
check_consumers "$prefix" "$prefix/lib/pkgconfig" static

echo "-- the version check refuses another major version"
mkdir "$tmp/v2"
cat >"$tmp/v2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(WantsFour LANGUAGES CXX)
find_package(Torvane 4.0 CONFIG REQUIRED)
CMAKE
if cmake -S "$tmp/v2" -B "$tmp/v2/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(Torvane 4.0) accepted version 3"
fi
cat >"$tmp/v2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(WantsTwo LANGUAGES CXX)
find_package(Torvane 2.0 CONFIG REQUIRED)
CMAKE
if cmake -S "$tmp/v2" -B "$tmp/v2/build2" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(Torvane 2.0) accepted version 3, whose inline code and calls differ"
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
# A missing file: it says so, fails and makes none.
rm "$tmp/pc/records.dat"
if (cd "$tmp/pc" && ./update 2>update.err); then fail "the README's update pattern passed without its file"; fi
[ ! -e "$tmp/pc/records.dat" ] || fail "the README's update pattern created the missing records.dat"
grep -q '^records\.dat: cannot open: ' "$tmp/pc/update.err" ||
  fail "the README's update pattern without its file said: $(cat "$tmp/pc/update.err")"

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
# What the parent can include is what an installed consumer can: every public
# header compiles, no internal one is found.
for header in $(cd include && find . -name '*.h' | sed 's|^\./||'); do
  printf '#include <%s>\nint main() { return 0; }\n' "$header" >"$tmp/parent/app.cpp"
  cmake --build "$tmp/parent/build" --target app >/dev/null || fail "a parent cannot include <$header>"
done
for header in $(find src tests -name '*.h' | sort); do
  for spelling in "\"$header\"" "<torvane/${header#src/}>" "\"${header#src/}\""; do
    printf '#include %s\nint main() { return 0; }\n' "$spelling" >"$tmp/parent/app.cpp"
    if cmake --build "$tmp/parent/build" --target app >/dev/null 2>&1; then
      fail "a parent compiled #include $spelling"
    fi
  done
done
echo "a parent includes every public header and none of the internal ones"
cmake --install "$tmp/parent/build" --prefix "$tmp/parent/prefix" >/dev/null
[ ! -e "$tmp/parent/prefix" ] || fail "a parent's install took Torvane's files: $(find "$tmp/parent/prefix")"

echo "-- the shared build, installed into a temporary prefix"
version=$(sed -n 's/^project(Torvane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
major=${version%%.*}
shared_build=$src/build/pkg-package-shared
shared=$tmp/shared
# Configured for /usr, as the Debian packages are, and installed elsewhere too.
cmake -S "$src" -B "$shared_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$shared_build"
cmake --install "$shared_build" --prefix "$shared" >/dev/null
(cd "$shared" && find . \( -type f -o -type l \) -not -path './share/doc/Torvane/html/*' | sort | sed 's|^\./|  |')
shared_lib=$(find "$shared" -name libtorvane.so)
[ -n "$shared_lib" ] || fail "no libtorvane.so installed"
libdir=$(dirname "$shared_lib")
[ "$(readlink "$libdir/libtorvane.so")" = "libtorvane.so.$major" ] || fail "libtorvane.so is no link to libtorvane.so.$major"
[ "$(readlink "$libdir/libtorvane.so.$major")" = "libtorvane.so.$version" ] ||
  fail "libtorvane.so.$major is no link to libtorvane.so.$version"
readelf -d "$libdir/libtorvane.so.$version" | grep -q "(SONAME).*\[libtorvane\.so\.$major\]" ||
  fail "the shared library's SONAME is not libtorvane.so.$major"
[ -f "$libdir/libtorvane.a" ] || fail "the shared build installed no static library"

echo "-- what the shared library exports (nm -D)"
# Exactly the library's functions and data that an installed header names:
# every one of them that the static library defines, and nothing else. The
# platform table, the block's inner steps and the heap helpers stay hidden.
symbols() { awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | sort -u; }
nm -D --defined-only -C "$libdir/libtorvane.so.$version" | symbols >"$tmp/exports"
sed 's/^/  /' "$tmp/exports"
[ -s "$tmp/exports" ] || fail "the shared library exports nothing"
nm -g --defined-only -C "$libdir/libtorvane.a" | awk 'NF >= 3' | symbols |
  while IFS= read -r symbol; do
    name=${symbol%%(*}
    name=${name##*::}
    name=${name#\~}
    if grep -rqwF -- "$name" "$shared/include"; then
      echo "$symbol"
    fi
  done >"$tmp/named"
unnamed=$(comm -23 "$tmp/exports" "$tmp/named")
[ -z "$unnamed" ] || fail "the shared library exports what no installed header names: $unnamed"
hidden=$(comm -13 "$tmp/exports" "$tmp/named")
[ -z "$hidden" ] || fail "the shared library hides what an installed header declares (TORVANE_API missing?): $hidden"
cat >"$tmp/internal.cpp" <<'CPP'
#include <cstddef>
#include <cstdio>

namespace torvane {
struct PlatformFile;
extern PlatformFile platform_file;
void* heap_allocate(std::size_t n);
}  // namespace torvane

int main() {
    std::printf("%p %p\n", static_cast<void*>(&torvane::platform_file), torvane::heap_allocate(1));
    return 0;
}
CPP
# The same program links against the static library: the names are right.
c++ -std=c++17 -o "$tmp/internal" "$tmp/internal.cpp" "$libdir/libtorvane.a" ||
  fail "the internal names of the check are not the static library's"
if c++ -std=c++17 -o "$tmp/internal" "$tmp/internal.cpp" -L"$libdir" -ltorvane 2>/dev/null; then
  fail "a program reaches the platform table and the heap through the shared library"
fi

echo "-- consumers of the shared library: programs, and a shared library on top of it"
check_consumers "$shared" "$libdir/pkgconfig" shared
for lib in cmake/libbyte_sum.so pc/libbyte_sum.so cmake/copy_records pc/copy_records; do
  readelf -d "$tmp/consumers-shared/$lib" | grep -q "(NEEDED).*\[libtorvane\.so\.$major\]" ||
    fail "$lib does not load libtorvane.so.$major"
done

echo "-- a failed open() owns no block however the library is linked"
# The object tells the shared "no block" header by its fields, not its
# address, so a consumer's inline code agrees with the library also when the
# library binds its own symbols (-Bsymbolic) or the consumer hides its own.
symbolic_build=$src/build/pkg-package-symbolic
cmake -S "$src" -B "$symbolic_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS=-Wl,-Bsymbolic >/dev/null
cmake --build "$symbolic_build" --target torvane >/dev/null
symbolic_lib=$(find "$symbolic_build" -maxdepth 2 -name 'libtorvane.so' | head -n 1)
[ -n "$symbolic_lib" ] || fail "the -Bsymbolic build made no libtorvane.so"
mkdir "$tmp/no_block"
cat >"$tmp/no_block/main.cpp" <<'CPP'
#include <cerrno>
#include <cstdio>

#include <torvane/filelib/buffered_file.h>

int main() {
    torvane::BufferedFile file =
        torvane::BufferedFile::open("no-such-file", torvane::FB_ACCESS_READ, 0);
    char byte = 0;
    if (file.block() != nullptr || file.read(&byte, 1) || file.get() != -1 || file.error()) {
        std::puts("a failed open() left the object a block");
        return 1;
    }
    if (file.flush() != -1 || errno != EBADF) {
        std::puts("flush() without a block did not give EBADF");
        return 1;
    }
    return 0;
}
CPP
for way in "shared, -Bsymbolic:$symbolic_lib" "shared, -Bsymbolic, consumer -fvisibility=hidden:$symbolic_lib" \
  "shared:$libdir/libtorvane.so" "static:$libdir/libtorvane.a"; do
  label=${way%%:*}
  lib=${way#*:}
  flags=()
  case "$label" in *hidden*) flags=(-fvisibility=hidden -fvisibility-inlines-hidden) ;; esac
  c++ -std=c++17 -O2 "${flags[@]}" -I"$shared/include" -o "$tmp/no_block/main" "$tmp/no_block/main.cpp" \
    "$lib" -Wl,-rpath,"$(dirname "$lib")"
  (cd "$tmp/no_block" && ./main) || fail "a consumer's failed open() ($label) owns a block"
  echo "a failed open() owns no block: $label"
done

echo "-- Debian packages (cpack -G DEB)"
rm -f "$shared_build"/*.deb
(cd "$shared_build" && cpack -G DEB >/dev/null)
runtime_deb=$shared_build/libtorvane${major}_${version}-1_$(dpkg --print-architecture).deb
dev_deb=$shared_build/libtorvane-dev_${version}-1_$(dpkg --print-architecture).deb
for deb in "$runtime_deb" "$dev_deb"; do
  [ -f "$deb" ] || fail "$(basename "$deb") was not built"
  echo "$(basename "$deb"):"
  dpkg-deb -f "$deb" Package Version Section Depends | sed 's/^/  /'
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "   ", $6, $7, $8 }'
done
# The runtime package holds the versioned library files and its documents
# alone, so that packages of two major versions install side by side.
extra=$(dpkg-deb -c "$runtime_deb" | awk '$1 !~ /^d/ { print $6 }' |
  grep -Ev "/libtorvane\.so\.$major(\.[0-9.]+)?$|^\./usr/share/doc/libtorvane$major/(copyright|changelog\.Debian\.gz)$" || true)
[ -z "$extra" ] || fail "the runtime package holds $extra"
if dpkg-deb -c "$dev_deb" | grep -q '/bin/'; then
  fail "the development package holds a program"
fi
deb=$tmp/deb
for package in "$runtime_deb" "$dev_deb"; do
  dpkg-deb -x "$package" "$deb"
done
deb_lib=$(find "$deb" -name libtorvane.so)
[ -n "$deb_lib" ] || fail "no libtorvane.so in the unpacked packages"
for file in libtorvane.a pkgconfig/torvane.pc cmake/Torvane/TorvaneConfig.cmake; do
  [ -e "$(dirname "$deb_lib")/$file" ] || fail "the development package has no $file"
done

# With Doxygen there, libtorvane-doc carries the API reference: its first
# page and a page for each public header.
doc_deb=$shared_build/libtorvane-doc_${version}-1_all.deb
doc_packages=()
if command -v doxygen >/dev/null; then
  [ -f "$doc_deb" ] || fail "$(basename "$doc_deb") was not built, though Doxygen is installed"
  echo "$(basename "$doc_deb"):"
  dpkg-deb -f "$doc_deb" Package Version Section Architecture | sed 's/^/  /'
  echo "    $(dpkg-deb -c "$doc_deb" | grep -c '/html/.*[^/]$') files under /usr/share/doc/Torvane/html/"
  extra=$(dpkg-deb -c "$doc_deb" | awk '$1 !~ /^d/ { print $6 }' |
    grep -Ev '^\./usr/share/doc/(Torvane/html/.+|libtorvane-doc/(copyright|changelog\.Debian\.gz))$' || true)
  [ -z "$extra" ] || fail "the documentation package holds $extra"
  dpkg-deb -x "$doc_deb" "$tmp/doc"
  html=$tmp/doc/usr/share/doc/Torvane/html
  grep -q 'A guide to the buffered file' "$html/index.html" 2>/dev/null ||
    fail "the documentation package has no index.html opening on the guide"
  while IFS= read -r header; do
    name=$(basename "$header" .h)
    page=${name//_/__}_8h.html
    [ -f "$html/$page" ] || fail "the documentation package has no page for $header ($page)"
  done < <(cd "$deb/usr/include" && find torvane -name '*.h' -not -path '*/detail/*' | sort)
  doc_packages=("$doc_deb")
else
  [ ! -e "$doc_deb" ] || fail "$(basename "$doc_deb") was built without Doxygen"
  echo "-- no Doxygen: no documentation package"
fi

echo "-- consumers of the unpacked Debian packages"
check_consumers "$deb/usr" "$(dirname "$deb_lib")/pkgconfig" debian
for lib in cmake/libbyte_sum.so pc/libbyte_sum.so; do
  ldd "$tmp/consumers-debian/$lib" | grep -q "libtorvane\.so\.$major => $deb/" ||
    fail "$lib did not load libtorvane.so.$major from the unpacked tree"
done

if command -v lintian >/dev/null; then
  echo "-- lintian"
  status=0
  lintian --fail-on error "$runtime_deb" "$dev_deb" "${doc_packages[@]}" >"$tmp/lintian.txt" 2>&1 ||
    status=$?
  grep -v 'running with root privileges' "$tmp/lintian.txt" || true
  [ "$status" -eq 0 ] || fail "lintian reports errors"
else
  echo "-- lintian: not installed, skipped"
fi

echo "-- package checks passed"
