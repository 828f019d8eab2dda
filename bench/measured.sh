# shellcheck shell=bash
# Sourced by the bench scripts: the programs they run checked as built, and
# the user-space instructions of a program's measured work under callgrind.

# need_built PROGRAM...: exits 2, naming the build command, when one is missing.
need_built() {
    local p
    for p in "$@"; do
        [ -x "$p" ] || { echo "missing $p: build with 'cmake --preset bench && cmake --build --preset bench'" >&2; exit 2; }
    done
}

# work_instructions SCRATCH PROGRAM [ARG...]: the instructions of the run's
# measured_work alone (--toggle-collect), its output dropped; callgrind's data
# and log go to SCRATCH.out and SCRATCH.log. Fails when valgrind does.
work_instructions() {
    local scratch=$1
    shift
    valgrind --tool=callgrind --toggle-collect='*measured_work*' --callgrind-out-file="$scratch.out" \
        "$@" >/dev/null 2>"$scratch.log" || return
    awk '/^totals:/ { print $2 }' "$scratch.out"
}
