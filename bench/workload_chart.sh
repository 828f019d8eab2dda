#!/usr/bin/env bash
# Draws the workloads' time ratios to the floor (bench/workloads.sh --results)
# as a bar chart in SVG, one group of bars per case, with gnuplot.
#
#     bench/workload_chart.sh RESULTS.tsv CHART.svg
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 RESULTS.tsv CHART.svg" >&2; exit 2; }
command -v gnuplot >/dev/null || { echo "gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 2; }
results=$1
chart=$2
data=$(mktemp)
trap 'rm -f "$data"' EXIT

# One line per case: label, then the ratio of each way in the order below.
awk -F '\t' '
    NR == 1 { next }
    !($1 in seen) { seen[$1] = 1; order[++n] = $1 }
    { ratio[$1, $2] = $4 }
    END {
        split("library stdio filebuf hand", way, " ")
        for (i = 1; i <= n; i++) {
            printf "%s", order[i]
            for (w = 1; w <= 4; w++) printf "\t%s", ratio[order[i], way[w]]
            printf "\n"
        }
    }' "$results" >"$data"
[ -s "$data" ] || { echo "no results in $results" >&2; exit 1; }

gnuplot <<EOF
set terminal svg size 1100,600 dynamic font "sans,12" background "white"
set output "$chart"
set datafile separator "\t"
set title "Time of each way of buffering, relative to the floor of the job (median; lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y 10
set yrange [0.5:*]
set ytics (0.5, 1, 1.5, 2, 3, 5, 10, 20, 50, 100, 200)
set ylabel "time / floor (log scale)"
set grid ytics
set xtics rotate by -30 left nomirror
set key top left
set bmargin 8
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 linecolor rgb "black"
plot "$data" using 2:xtic(1) title "library (BufferedFile, block calls)" linecolor rgb "#1f77b4", \
     "" using 3 title "C stdio (setvbuf)" linecolor rgb "#ff7f0e", \
     "" using 4 title "std::filebuf (pubsetbuf)" linecolor rgb "#2ca02c", \
     "" using 5 title "hand-written buffer" linecolor rgb "#7f7f7f"
EOF
