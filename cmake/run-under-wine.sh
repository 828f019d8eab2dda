#!/bin/sh
# Runs a Windows program under Wine: run-under-wine.sh <program.exe> [args...]
# Quiet (WINEDEBUG=-all), in the prefix $WINEPREFIX, by default one per user
# under $TMPDIR. A new prefix is made once, under a lock: Wine programs that
# start together on an unmade prefix fail.
set -eu
export WINEDEBUG=-all
WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/torvane-wine-$(id -u)}
export WINEPREFIX
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
ready=$WINEPREFIX/.torvane-ready
if [ ! -e "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -e "$ready" ]; then
      # It reports the 32-bit half that a 64-bit-only Wine lacks; nothing needs it.
      "$wine" wineboot --init >/dev/null 2>&1 || true
      : >"$ready"
    fi
  ) 9>"$WINEPREFIX/.torvane-lock"
fi
exec "$wine" "$@"
