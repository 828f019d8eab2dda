#!/bin/sh
# Runs a DOS program under DOSBox, headless: run-under-dosbox.sh PROG.COM [args...]
# The program runs in a fresh temporary folder (or in $TORVANE_DOS_DIR, which is
# kept), as drive C:, its standard output redirected to a file that is then
# printed here byte for byte; this script ends with the program's status.
# DOSBox's own exit status says nothing about the program's, so a batch file
# carries it out: one line appended per ERRORLEVEL it reaches.
# $TORVANE_DOSBOX_CYCLES sets the fixed cycle count (default 300000);
# $TORVANE_DOS_VERSION ("3 30") the version DOS reports (DOSBox's VER SET);
# $TORVANE_DOSBOX_TIMEOUT the seconds DOSBox may take (default 60), after
# which it is stopped and the run fails.
set -eu
program=$1
shift
name=$(basename "$program" | tr '[:lower:]' '[:upper:]')
if [ -n "${TORVANE_DOS_DIR:-}" ]; then
  dir=$TORVANE_DOS_DIR
  scratch=$(mktemp -d)
else
  dir=$(mktemp -d)
  scratch=$dir/.dosbox
fi
cleanup() {
  rm -rf "$scratch"
  if [ -z "${TORVANE_DOS_DIR:-}" ]; then rm -rf "$dir"; fi
}
trap cleanup EXIT
mkdir -p "$scratch/home"
cp "$program" "$dir/$name"
rm -f "$dir/OUT.TXT" "$dir/ST.TXT"
{
  printf '@ECHO OFF\r\n%s %s> OUT.TXT\r\n' "$name" "$*"
  k=1
  while [ $k -le 255 ]; do
    printf 'IF ERRORLEVEL %d ECHO %d>> ST.TXT\r\n' $k $k
    k=$((k + 1))
  done
} >"$dir/RUN.BAT"
cat >"$scratch/dosbox.conf" <<CONF
[cpu]
core=dynamic
cycles=fixed ${TORVANE_DOSBOX_CYCLES:-300000}
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
ems=false
CONF
# CALL: a batch file run by its plain name would never come back to "exit".
# A DOSBox that has not ended after the time allowed is stopped: a failure.
limit=${TORVANE_DOSBOX_TIMEOUT:-60}
ended=0
HOME=$scratch/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 5 "$limit" dosbox -conf "$scratch/dosbox.conf" -c "mount c \"$dir\"" -c "c:" \
  ${TORVANE_DOS_VERSION:+-c "VER SET $TORVANE_DOS_VERSION"} -c "CALL RUN.BAT" -c "exit" \
  >"$scratch/dosbox.log" 2>&1 || ended=$?
if [ "$ended" -eq 124 ] || [ "$ended" -eq 137 ]; then
  echo "FAILED: run-under-dosbox: $name did not end within $limit s" >&2
  exit 125
elif [ "$ended" -ne 0 ]; then
  cat "$scratch/dosbox.log" >&2
  exit 125
fi
if [ ! -f "$dir/OUT.TXT" ]; then
  echo "run-under-dosbox: $name did not run" >&2
  cat "$scratch/dosbox.log" >&2
  exit 125
fi
cat "$dir/OUT.TXT"
status=0
if [ -f "$dir/ST.TXT" ]; then status=$(grep -c . "$dir/ST.TXT" || true); fi
rm -f "$dir/RUN.BAT" "$dir/OUT.TXT" "$dir/ST.TXT" "$dir/$name"
exit "$status"
