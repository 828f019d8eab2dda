#!/bin/sh
# check_console.sh FILE [crlf]: exit 0 when FILE is exactly the benchmark's
# console: "Torvane activated!" and a line end, 80 dots, "<n> ticks" and a line
# end, where a line end is LF, or CR LF with `crlf`. Otherwise says why, exit 1.
set -eu
file=$1
eol=0a
[ "${2:-}" = crlf ] && eol=0d0a
if [ ! -f "$file" ]; then
  echo "check_console: no file $file"
  exit 1
fi
hex=$(od -An -tx1 -v "$file" | tr -d ' \n')
banner=$(printf 'Torvane activated!' | od -An -tx1 -v | tr -d ' \n')$eol
dots=$(printf '%080d' 0 | tr 0 . | od -An -tx1 -v | tr -d ' \n')
ticks=$(printf ' ticks' | od -An -tx1 -v | tr -d ' \n')$eol
if ! echo "$hex" | grep -Eq "^${banner}${dots}(3[0-9])+${ticks}\$"; then
  echo "check_console: $file is not the banner, 80 dots and a ticks line (line end $eol); its bytes:"
  od -c "$file" | head -20
  exit 1
fi
