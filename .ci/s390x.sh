#!/usr/bin/env bash
# s390x: the library, the program, the examples and the tests cross-compiled
# by Debian's g++-s390x-linux-gnu (the s390x preset, from a clean build folder)
# and run under qemu-s390x, so that the fast path's big-endian branch is built
# and tested on a big-endian machine.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
rm -rf build/s390x
cmake --workflow --preset s390x
echo "-- s390x stage took $((SECONDS - start)) s"
