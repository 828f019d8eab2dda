#!/bin/sh
# Runs an s390x Linux program under qemu-user: run-under-qemu.sh <program> [args...]
# The program's loader and shared libraries come from the cross toolchain's
# folder (-L).
exec qemu-s390x -L /usr/s390x-linux-gnu "$@"
