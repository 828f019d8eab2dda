// Start-up of a DOS .COM program: DOS loads the image at 100h of one 64 KiB
// segment (CS = DS = ES = SS) with SP near its top. The stack is made usable
// for 32-bit addressing, the zeroed data cleared, the heap and standard output
// set up, then main runs and its status goes to exit. A freestanding compiler
// treats main as an ordinary function, so it is called by its C++ name: every
// DOS program's main is `int main()`.

#include <stdint.h>

#include <cstdlib>

#include "dos_memory.h"
#include "runtime_internal.h"

asm(".section .startup,\"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    "  movzwl %sp, %esp\n"  // addresses through ESP need its high half clear
    "  cld\n"
    "  fninit\n"
    "  movl $__bss_start, %edi\n"
    "  movl $__bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  calll dos_runtime_start\n"
    "  calll _Z4mainv\n"
    "  pushl %eax\n"
    "  calll exit\n");

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
void dos_runtime_start();
}

namespace {

// Room kept for the stack below its top; the heap ends there. The programs
// here reach under 1 KiB (measured by the paint); the rest is for interrupt
// handlers, which run on the program's stack.
constexpr uint16_t stack_room = 4096;
constexpr uint8_t paint = 0xA5;
uint16_t stack_top;
uint16_t stack_bottom;

uint16_t stack_pointer() {
    uint16_t sp;
    asm volatile("movw %%sp, %0" : "=r"(sp));
    return sp;
}

volatile uint8_t* byte_at(uint16_t offset) {
    return reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(offset));
}

}  // namespace

extern "C" void dos_runtime_start() {
    stack_top = stack_pointer();
    stack_bottom = static_cast<uint16_t>(stack_top - stack_room);
    const auto heap_start =
        static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 3) & ~3u);
    dos_heap_init(heap_start, stack_bottom);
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

extern "C" uint16_t dos_bss_bytes() {
    return static_cast<uint16_t>(__bss_end - __bss_start);
}
