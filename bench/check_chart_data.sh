#!/usr/bin/env bash
# Fails when the chart's data lacks a row of the current workload list, or
# the chart a case: every case and way that bench/workloads.sh runs (--list)
# must have its line in the results (--results) and its label in the chart
# (--chart), so that a case added to the list is measured before it ships.
#
#     bench/check_chart_data.sh [RESULTS.tsv [CHART.svg]]   (paths from the repository root)
#
# By default bench/workloads.tsv and bench/workloads.svg.
set -euo pipefail

cd "$(dirname "$0")/.."
results=${1:-bench/workloads.tsv}
chart=${2:-bench/workloads.svg}
for f in "$results" "$chart"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 2; }
done
list=$(bash bench/workloads.sh --list)
missing=$(awk -F '\t' '
    NR == FNR { if (FNR > 1) have[$1 "\t" $2] = 1; next }
    !(($1 "\t" $2) in have) { print "  " $1 " through " $2 }' "$results" - <<<"$list")
while IFS= read -r label; do
    grep -qF -- ">$label<" "$chart" || missing+=$'\n'"  $label in the chart"
done < <(cut -f1 <<<"$list" | awk '!seen[$0]++')
missing=$(sed '/^$/d' <<<"$missing")
if [ -n "$missing" ]; then
    echo "FAIL: the chart's data lacks rows of the current workload list:" >&2
    echo "$missing" >&2
    echo "measure them all in one run: bench/workloads.sh --rounds 11 --cpu 13 --results $results --chart $chart" >&2
    exit 1
fi
echo "ok: $(basename "$results") and $(basename "$chart") hold every case and way of the workload list"
