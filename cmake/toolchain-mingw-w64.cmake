# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, which std::thread needs); the programs run under Wine.
#   cmake --preset windows   or   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORVANE_CROSS_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TORVANE_CROSS_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORVANE_CROSS_PREFIX}-g++-posix)
include(${CMAKE_CURRENT_LIST_DIR}/TorvaneCrossRoot.cmake)

# The C++ runtime, libgcc and winpthread linked in: a program runs with the
# system's DLLs alone, under Wine or copied to a Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests and custom commands run the programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
