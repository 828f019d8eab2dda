#!/usr/bin/env bash
# Checks the benchmark program's console output, byte for byte:
#
#     check_console.sh FILE [crlf]
#
# Exit 0 when FILE holds exactly "Torvane activated!" and a line end, then 80
# dots, a count and " ticks" and a line end, nothing else; the count is decimal,
# without sign, blank or leading zero. A line end is LF, or CR LF with `crlf`.
# Otherwise prints why and exits 1 (2 for a wrong call).
set -uo pipefail
export LC_ALL=C

if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != crlf ]; }; then
    echo "usage: check_console.sh FILE [crlf]" >&2
    exit 2
fi
file=$1
end=$'\n'
end_name=LF
if [ "${2:-}" = crlf ]; then
    end=$'\r\n'
    end_name="CR LF"
fi

fail() {
    echo "console output $file: $1" >&2
    echo "  it holds: $(head -c 300 "$file" | od -An -c | tr -s ' \n' ' ')" >&2
    exit 1
}

[ -f "$file" ] || { echo "console output $file: no such file" >&2; exit 1; }
[ -s "$file" ] || fail "empty"
[ "$(tr -d '\000' <"$file" | wc -c)" -eq "$(wc -c <"$file")" ] || fail "it holds a NUL byte"
# The whole file, final line ends included.
text=$(cat "$file" && printf x)
text=${text%x}

banner="Torvane activated!$end"
[ "${text:0:${#banner}}" = "$banner" ] || fail "the first line is not \"Torvane activated!\" ended by $end_name"
rest=${text:${#banner}}
dots=$(printf '%.0s.' {1..80})
[ "${rest:0:80}" = "$dots" ] || fail "the second line does not start with 80 dots"
rest=${rest:80}
[[ $rest == *"$end" ]] || fail "the output does not end with $end_name"
ticks=${rest%"$end"}
[[ $ticks == *" ticks" ]] || fail "the second line does not end with \" ticks\" and $end_name"
count=${ticks% ticks}
[[ $count =~ ^(0|[1-9][0-9]*)$ ]] || fail "\"$count\" before \" ticks\" is not a count without sign, blank or leading zero"
exit 0
