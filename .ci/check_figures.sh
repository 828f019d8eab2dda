#!/usr/bin/env bash
# The figures the documents quote against the figures a stage produced:
#
#     check_figures.sh NAME=VALUE...
#
# A quoted figure is tagged where it stands, `10,872<!-- figure dos-com-bytes -->`,
# in README.md, docs/*.md or bench/README.md. For each NAME every tagged quote
# must read VALUE (thousands separators aside), and there must be at least one:
# a figure that the text no longer quotes is dropped here too. Fails listing
# each quote that differs.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: check_figures.sh NAME=VALUE..." >&2; exit 2; }
status=0
for pair in "$@"; do
  name=${pair%%=*}
  value=${pair#*=}
  quotes=$(grep -noE "[0-9][0-9,.]*( ?[A-Za-z]+)?<!-- figure $name -->" README.md docs/*.md bench/README.md || true)
  if [ -z "$quotes" ]; then
    echo "figures: no document quotes '$name' (the stage gives $value)" >&2
    status=1
    continue
  fi
  while IFS= read -r quote; do
    number=${quote#*:*:}
    number=${number%%<*}
    number=${number%% *}
    number=${number//,/}
    if [ "$number" != "$value" ]; then
      echo "figures: ${quote%%<*} quotes $name as $number; the stage gives $value" >&2
      status=1
    fi
  done <<<"$quotes"
  echo "figures: $name = $value, $(wc -l <<<"$quotes") quote(s) checked"
done
exit $status
