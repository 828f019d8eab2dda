// Start-up of a DOS .COM program: DOS loads the image at 100h of one segment
// (CS = DS = ES = SS) with SP near the top of the segment, whatever the size
// of the memory block it gave. The start-up first puts the stack inside that
// block, then refuses to run, with one line on standard output and status 1,
// on a CPU older than a 386, when the block cannot hold the program's zeroed
// data, its minimum heap and its stack room, or on a DOS older than 3.0. Then
// the zeroed data is cleared, the critical error handler, the heap and
// standard output are set up, and main runs with its status going to exit. A
// freestanding compiler treats main as an ordinary function, so it is called
// by its C++ name: every DOS program's main is `int main()`.
//
// The figures come from the link (com.ld): __dos_heap_minimum is each
// program's own, set by the build.

#include <stdint.h>

#include <cstdlib>

#include "dos_call.h"
#include "dos_memory.h"
#include "runtime_internal.h"

// Up to dos_start_386 the code is 8086 code, so that an 8086, 80186 or 286
// gets the refusal instead of an instruction it cannot run.
asm(".section .startup,\"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    // The stack top: the lower of the block's end (PSP:0002 holds the
    // paragraph after the block) and the SP DOS gave (0 is the segment's top),
    // on a 4-byte boundary.
    "  movw 0x2, %ax\n"
    "  movw %cs, %dx\n"
    "  subw %dx, %ax\n"
    "  movw %sp, %dx\n"
    "  cmpw $0x1000, %ax\n"
    "  jae 2f\n"  // 64 KiB or more: the segment's top
    "  movb $4, %cl\n"
    "  shlw %cl, %ax\n"
    "  testw %dx, %dx\n"
    "  jz 3f\n"
    "  cmpw %dx, %ax\n"
    "  jbe 3f\n"
    "2:\n"
    "  movw %dx, %ax\n"
    "  testw %ax, %ax\n"
    "  jnz 3f\n"
    "  movw $0xFFFC, %ax\n"
    "3:\n"
    "  andw $0xFFFC, %ax\n"
    "  movw %ax, %sp\n"
    // FLAGS bits 12 to 15 stay set on an 8086 or 80186 and clear on a 286 in
    // real mode; a 386 lets them change.
    "  pushfw\n"
    "  popw %bx\n"
    "  movw %bx, %ax\n"
    "  andw $0x0FFF, %ax\n"
    "  pushw %ax\n"
    "  popfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  andw $__dos_cpu_test_bits, %ax\n"
    "  cmpw $0xF000, %ax\n"
    "  je 4f\n"
    "  movw %bx, %ax\n"
    "  orw $0xF000, %ax\n"
    "  pushw %ax\n"
    "  popfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  pushw %bx\n"
    "  popfw\n"
    "  andw $__dos_cpu_test_bits, %ax\n"
    "  jnz 7f\n"
    "4:\n"
    "  movw $dos_cpu_refusal, %dx\n"
    // Prints the $-ended line at DX and ends with status 1 (DOS 1 has no 4Ch:
    // INT 20h ends it there).
    "dos_refuse_line:\n"
    "  movb $0x09, %ah\n"
    "  int $0x21\n"
    "  movw $0x4C01, %ax\n"
    "  int $0x21\n"
    "  int $0x20\n"
    // INT 24h, a critical error (a drive not ready, a write-protected disk):
    // Fail, so that the DOS call fails (error 53h) instead of DOS asking the
    // user to abort, retry or fail.
    ".globl dos_critical_error\n"
    "dos_critical_error:\n"
    "  movb $3, %al\n"
    "  iretw\n"
    ".globl dos_start_386\n"
    "7:\n"
    "dos_start_386:\n"
    "  movzwl %sp, %esp\n"
    "  cmpl $__dos_memory_needed, %esp\n"
    "  jb 5f\n"
    "  cld\n"
    "  fninit\n"
    "  movl $__bss_start, %edi\n"
    "  movl $__bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb %al, %es:(%edi)\n"
    "  pushl %esp\n"
    "  calll dos_runtime_start\n"
    "  addl $4, %esp\n"
    "  calll _Z4mainv\n"
    "  pushl %eax\n"
    "  calll exit\n"
    // Not enough memory: the line names the KiB the block needs.
    "5:\n"
    "  movw $dos_memory_refusal, %dx\n"
    "  movb $0x09, %ah\n"
    "  int $0x21\n"
    "  movw $__dos_memory_kib, %ax\n"
    "  movb $10, %cl\n"
    "  divb %cl\n"
    "  movw %ax, %bx\n"
    "  testb %bl, %bl\n"
    "  jz 6f\n"
    "  movb %bl, %dl\n"
    "  addb $0x30, %dl\n"
    "  movb $0x02, %ah\n"
    "  int $0x21\n"
    "6:\n"
    "  movb %bh, %dl\n"
    "  addb $0x30, %dl\n"
    "  movb $0x02, %ah\n"
    "  int $0x21\n"
    "  movw $dos_memory_refusal_end, %dx\n"
    "  jmp dos_refuse_line\n"
    // dos_refuse(line), from C++.
    "dos_refuse:\n"
    "  movw 4(%esp), %dx\n"
    "  jmp dos_refuse_line\n"
    ".section .rodata.dos_refusals,\"a\"\n"
    "dos_cpu_refusal: .ascii \"Torvane needs a 386 or later\\r\\n$\"\n"
    "dos_memory_refusal: .ascii \"Torvane needs $\"\n"
    "dos_memory_refusal_end: .ascii \" KiB of free memory\\r\\n$\"\n"
    "dos_version_refusal: .ascii \"Torvane needs DOS 3.0 or later\\r\\n$\"\n"
    ".text\n");

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
extern char __dos_stack_room[];
extern char __dos_memory_needed[];
extern char dos_critical_error[];
extern char dos_version_refusal[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
void dos_runtime_start(uint32_t stack_top);
[[noreturn]] void dos_refuse(const char* line);
}

namespace {

constexpr uint8_t paint = 0xA5;
uint16_t version;
uint16_t stack_top;
uint16_t stack_bottom;

volatile uint8_t* byte_at(uint16_t offset) {
    return reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(offset));
}

}  // namespace

// The stack room below the top is for the program and for interrupt handlers,
// which run on the program's stack; the heap ends there.
extern "C" void dos_runtime_start(uint32_t top) {
    version = dos_read_version();
    if (version < 0x0300) {
        dos_refuse(dos_version_refusal);
    }
    DosRegisters vector = {0x2524, 0, 0, dos_offset(dos_critical_error), 0};
    dos_call(vector);  // DOS puts the previous handler back when the program ends
    stack_top = static_cast<uint16_t>(top);
    stack_bottom = static_cast<uint16_t>(top - reinterpret_cast<uintptr_t>(__dos_stack_room));
    const auto heap_start =
        static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 3) & ~3u);
    dos_heap_init(heap_start, stack_bottom);  // the link and the start-up's check keep it in order
    // Painted up to a little below this frame; what the stack reaches later
    // overwrites the paint.
    for (uint16_t at = stack_bottom; at < static_cast<uint16_t>(stack_top - 64); ++at) {
        *byte_at(at) = paint;
    }
    dos_console_init();
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) {
        (*c)();
    }
}

extern "C" uint16_t dos_version() {
    return version;
}

extern "C" uint16_t dos_stack_high_water() {
    uint16_t at = stack_bottom;
    while (at < stack_top && *byte_at(at) == paint) {
        ++at;
    }
    return static_cast<uint16_t>(stack_top - at);
}

extern "C" uint16_t dos_image_bytes() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__bss_start) - 0x100);
}

extern "C" uint16_t dos_memory_needed() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__dos_memory_needed));
}

extern "C" uint16_t dos_bss_bytes() {
    return static_cast<uint16_t>(__bss_end - __bss_start);
}
