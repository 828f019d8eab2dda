# Cross-compiling for Linux on s390x (64-bit, big-endian) with Debian's
# g++-s390x-linux-gnu; the programs run under qemu-s390x (qemu-user).
#   cmake --preset s390x   or   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(TORVANE_CROSS_PREFIX s390x-linux-gnu)
set(CMAKE_C_COMPILER ${TORVANE_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TORVANE_CROSS_PREFIX}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/TorvaneCrossRoot.cmake)

# Tests and custom commands run the programs through qemu-s390x.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-qemu.sh)
