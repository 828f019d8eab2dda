#!/usr/bin/env bash
# Windows: the library, the program, the examples and the tests cross-compiled
# by mingw-w64 (the windows preset) and the tests run under Wine, then the
# examples run there on generated files. The Wine prefix is made afresh, as on
# a new machine, in a temporary folder that also takes Wine's server socket
# (under $TMPDIR) and is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
stage=$(mktemp -d)
export WINEPREFIX=$stage/prefix TMPDIR=$stage/tmp
mkdir "$TMPDIR"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$stage"' EXIT

cmake --workflow --preset windows
echo "-- the examples under Wine"
.ci/check_examples.sh build/windows/examples windows "$PWD/cmake/run-under-wine.sh"
echo "-- windows stage took $((SECONDS - start)) s"
