# DOS .COM programs for real mode on a 386 or later (a program that uses
# floating point needs a 387 too), built by Debian's clang and lld; the
# programs run under DOSBox.
#   cmake --preset dos   or   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ...
# clang has no C++ library for this target: the project's runtime in dos/runtime
# gives the start-up, the few C functions and headers the programs use, and the
# linker script that lays out the one 64 KiB segment.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TORVANE_DOS ON)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TORVANE_DOS_RUNTIME ${CMAKE_CURRENT_LIST_DIR}/../dos/runtime)
# -m16: 32-bit code with the prefixes that run it in real mode; addresses are
# offsets in the segment, so address 0 is valid memory.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -fno-delete-null-pointer-checks -ffunction-sections -fdata-sections
  -nostdinc++ -nostdlibinc -isystem ${TORVANE_DOS_RUNTIME}/include -DTORVANE_DOS=1)
string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT
  -Wno-unused-command-line-argument -nostdlib -static -fuse-ld=lld -Wl,-T,${TORVANE_DOS_RUNTIME}/com.ld
  -Wl,--gc-sections -Wl,--oformat=binary)

# Tests and custom commands run the programs under DOSBox.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-dosbox.sh)
