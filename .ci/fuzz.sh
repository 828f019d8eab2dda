#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for 30 seconds on a copy of its
# seed corpus; a crash, a leak or a difference from the model fails the run,
# and the input that caused it is kept in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

cmake --preset fuzz
cmake --build --preset fuzz --target block_fuzz strings_fuzz

artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {
  local target="$1" max_len="$2"
  mkdir -p "$work/$target"
  cp fuzz/corpus/"${target%_fuzz}"/* "$work/$target/"
  echo "== $target"
  (cd "$work" && TMPDIR="$work" "$root/build/fuzz/fuzz/$target" \
    -max_total_time=30 -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work/$target")
}

run block_fuzz 2048
run strings_fuzz 4096
