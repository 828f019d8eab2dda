// STEPS PROG.COM: runs PROG.COM with the trap flag set and prints, after its
// output, the number of instructions it executed in its own segment (a string
// instruction with a repeat prefix counts once). DOS, the
// BIOS and the interrupt handlers run with the flag clear (an interrupt clears
// it and its IRET restores it), and a step outside the program's segment is
// not counted, so the count is the program's own work.
//
// DOS loads the program without running it (4B01h); step_run enters it with
// the flag set, as the current process, its end (4Ch) set to come back into
// step_run, which then restores every register the compiler's code needs.

#include <stdint.h>

#include <cstdio>
#include <cstring>

#include <dos_call.h>

extern "C" {
// The load's parameter block: environment, command tail, the two FCBs, then
// the program's SS:SP and CS:IP, which DOS fills in.
uint16_t step_block[11];
char step_name[80];
uint32_t step_count;
uint16_t step_segment;
uint16_t step_last;
uint16_t step_sp;
uint16_t step_error;
/// Loads step_name and runs it traced; 0, or the DOS error of the load.
int step_run();
void step_trap();
}

asm(".section .text.steps,\"ax\"\n"
    // INT 1: one step of the program when the trapped code is in its segment.
    // A repeated string instruction traps after every repetition, each time
    // with the same return address: a step counts when that address changes.
    ".globl step_trap\n"
    "step_trap:\n"
    "  pushw %bp\n"
    "  movw %sp, %bp\n"
    "  pushw %ax\n"
    "  movw %cs:step_segment, %ax\n"
    "  cmpw %ax, 4(%bp)\n"
    "  jne 1f\n"
    "  movw 2(%bp), %ax\n"
    "  cmpw %ax, %cs:step_last\n"
    "  je 1f\n"
    "  movw %ax, %cs:step_last\n"
    "  addl $1, %cs:step_count\n"
    "1:\n"
    "  popw %ax\n"
    "  popw %bp\n"
    "  iretw\n"
    ".globl step_run\n"
    "step_run:\n"
    "  pushal\n"
    "  pushw %ds\n"
    "  pushw %es\n"
    "  pushw %fs\n"
    "  pushw %gs\n"
    "  movw %sp, %cs:step_sp\n"
    "  movw $0, %cs:step_error\n"
    "  movw $0x4b01, %ax\n"
    "  movw $step_name, %dx\n"
    "  movw $step_block, %bx\n"
    "  int $0x21\n"
    "  jnc 2f\n"
    "  movw %ax, %cs:step_error\n"
    "  jmp 4f\n"
    // Loaded: its segment is its CS. Its end comes to step_ended, and it is
    // made the current process, whose parent is this one.
    "2:\n"
    "  movw %cs:step_block+0x14, %bx\n"
    "  movw %bx, %cs:step_segment\n"
    "  movw %bx, %es\n"
    "  movw $step_ended, %es:0x0a\n"
    "  movw %cs, %es:0x0c\n"
    "  movw %cs, %es:0x16\n"
    "  movb $0x50, %ah\n"
    "  int $0x21\n"
    "  cli\n"
    "  movw %cs:step_block+0x10, %ss\n"
    "  movw %cs:step_block+0x0e, %sp\n"
    "  sti\n"
    "  popw %ax\n"  // the AX value DOS left on the program's stack
    "  movw %bx, %ds\n"
    "  movw %bx, %es\n"
    "  pushfw\n"
    "  popw %bx\n"
    "  orw $0x100, %bx\n"
    "  pushw %bx\n"
    "  pushw %cs:step_block+0x14\n"
    "  pushw %cs:step_block+0x12\n"
    "  iretw\n"
    // The program has ended: back on this stack, in this segment.
    "step_ended:\n"
    "  cli\n"
    "  movw %cs, %ax\n"
    "  movw %ax, %ss\n"
    "  movw %cs:step_sp, %sp\n"
    "  sti\n"
    "  cld\n"
    "4:\n"
    "  popw %gs\n"
    "  popw %fs\n"
    "  popw %es\n"
    "  popw %ds\n"
    "  popal\n"
    "  movzwl %cs:step_error, %eax\n"
    "  retl\n");

namespace {

uint16_t code_segment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// The far pointer to an offset in this segment, as DOS stores one.
void far_pointer(uint16_t* at, const void* p) {
    at[0] = dos_offset(p);
    at[1] = code_segment();
}

const char empty_tail[] = {0, '\r'};
unsigned char first_fcb[16];
unsigned char second_fcb[16];

// The program's name: the first word of the command tail, at 81h.
bool take_name() {
    const auto* tail = reinterpret_cast<const char*>(static_cast<uintptr_t>(0x81));
    const int length = *reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(0x80));
    int at = 0;
    while (at < length && tail[at] == ' ') {
        ++at;
    }
    unsigned n = 0;
    while (at < length && tail[at] != ' ' && tail[at] != '\r' && n + 1 < sizeof step_name) {
        step_name[n++] = tail[at++];
    }
    step_name[n] = '\0';
    return n > 0;
}

void set_vector(uint8_t number, uint16_t offset, uint16_t segment) {
    DosRegisters r = {static_cast<uint16_t>(0x2500 | number), 0, 0, offset, 0};
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(r.ax)
                 : "r"(segment), "d"(r.dx)
                 : "memory");
}

void get_vector(uint8_t number, uint16_t* offset, uint16_t* segment) {
    uint16_t bx = 0;
    uint16_t es = 0;
    auto function = static_cast<uint16_t>(0x3500 | number);
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                 : "=b"(bx), "=r"(es), "+a"(function)
                 :
                 : "memory");
    *offset = bx;
    *segment = es;
}

}  // namespace

int main() {
    if (!take_name()) {
        std::puts("usage: STEPS PROG.COM");
        return 2;
    }
    // The segment keeps 64 KiB; the rest of memory is the program's.
    DosRegisters shrink = {0x4A00, 0x1000, 0, 0, 0};
    if (dos_call(shrink)) {
        std::puts("STEPS: cannot free memory for the program");
        return 1;
    }
    step_block[0] = 0;
    far_pointer(&step_block[1], empty_tail);
    far_pointer(&step_block[3], first_fcb);
    far_pointer(&step_block[5], second_fcb);
    uint16_t old_offset = 0;
    uint16_t old_segment = 0;
    get_vector(1, &old_offset, &old_segment);
    set_vector(1, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&step_trap)), code_segment());
    // The program's output goes to the same handle: ours first.
    std::fflush(stdout);
    const int error = step_run();
    set_vector(1, old_offset, old_segment);
    if (error != 0) {
        std::printf("STEPS: cannot load %s (DOS error %u)\n", step_name,
                    static_cast<unsigned>(error));
        return 1;
    }
    DosRegisters status = {0x4D00, 0, 0, 0, 0};
    dos_call(status);
    std::printf("%lu instructions\n", static_cast<unsigned long>(step_count));
    return status.ax & 0xFF;
}
