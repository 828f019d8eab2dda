// DOSLOAD.COM: TORVANE.COM (beside it, with ZEL.LIB) run in memory blocks of
// a chosen size, each with a guard block right above it. DOS gives a .COM
// program the largest free block, so the loader leaves free one block of N
// KiB (and a small one below it, apart, for the program's environment), holds
// the rest, and runs the program there with its standard output in CHILD.TXT.
// From the smallest block DOS loads it into upwards, the program must refuse
// with "Torvane needs N KiB of free memory" and status 1 until the block has N
// KiB, and then run completely; in blocks of 64 and 96 KiB too. A complete
// run has done the job: an INT 21h handler of the loader's, in front of DOS's
// while the program runs, counts the bytes it asks to write to its files
// (handles 5 and up, past the standard devices), which are the 400,000
// records of 32 bytes. After every run the guard block's header and bytes are
// as they were.

#include "dos/tests/check.h"

using dos_check::far_byte;
using dos_check::far_word;
using dos_check::own_segment;

extern "C" uint32_t dos_exec_program(const char* name, const void* parameters);
extern "C" char dos_count_writes[];
extern "C" uint32_t counted_write_bytes;
extern "C" uint16_t previous_int21[2];

// In front of DOS's INT 21h: a write (40h) to a handle from 5 up adds CX, the
// bytes asked, to counted_write_bytes; every call goes on to DOS's handler.
asm(".text\n"
    ".globl dos_count_writes\n"
    "dos_count_writes:\n"
    "  cmpb $0x40, %ah\n"
    "  jne 1f\n"
    "  cmpw $5, %bx\n"
    "  jb 1f\n"
    "  addw %cx, %cs:counted_write_bytes\n"
    "  adcw $0, %cs:counted_write_bytes+2\n"
    "1:\n"
    "  ljmpw *%cs:previous_int21\n"
    ".data\n"
    ".globl counted_write_bytes\n"
    "counted_write_bytes: .long 0\n"
    ".globl previous_int21\n"
    "previous_int21: .word 0, 0\n"
    ".text\n");

// EXEC (4B00h) loses SS:SP on some DOS versions: they are put back from CS.
asm(".text\n"
    ".globl dos_exec_program\n"
    "dos_exec_program:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movw 20(%esp), %dx\n"
    "  movw 24(%esp), %bx\n"
    "  movl %esp, %cs:exec_saved_esp\n"
    "  movw $0x4B00, %ax\n"
    "  int $0x21\n"
    "  movw %cs, %cx\n"
    "  movw %cx, %ss\n"
    "  movl %cs:exec_saved_esp, %esp\n"
    "  movw %cx, %ds\n"
    "  movw %cx, %es\n"
    "  movzwl %ax, %eax\n"
    "  jnc 1f\n"
    "  orl $0x10000, %eax\n"
    "  jmp 2f\n"
    "1:\n"
    "  xorl %eax, %eax\n"
    "2:\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  retl\n"
    ".data\n"
    "exec_saved_esp: .long 0\n"
    ".text\n");

namespace {

constexpr const char* program_name = "TORVANE.COM";
constexpr const char* output_name = "CHILD.TXT";
constexpr uint16_t paragraphs_per_kib = 64;
constexpr uint16_t guard_paragraphs = 64;
constexpr uint16_t environment_paragraphs = 64;
constexpr uint32_t job_bytes = 400000UL * 32;  // what a complete run writes to its files

void set_far_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%fs\n\tmovw %0, %%fs\n\tmovb %2, %%fs:(%1)\n\tpopw %%fs"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

// The INT 21h vector (0000:0084), set with interrupts off.
void set_int21(uint16_t offset, uint16_t segment) {
    asm volatile("cli" ::: "memory");
    set_far_byte(0, 0x84, static_cast<uint8_t>(offset));
    set_far_byte(0, 0x85, static_cast<uint8_t>(offset >> 8));
    set_far_byte(0, 0x86, static_cast<uint8_t>(segment));
    set_far_byte(0, 0x87, static_cast<uint8_t>(segment >> 8));
    asm volatile("sti" ::: "memory");
}

// 48h: a block of `paragraphs`; 0 when DOS has none that large.
uint16_t allocate(uint16_t paragraphs) {
    DosRegisters r = {0x4800, paragraphs, 0, 0, 0};
    return dos_call(r) ? 0 : r.ax;
}

uint16_t largest_free() {
    DosRegisters r = {0x4800, 0xFFFF, 0, 0, 0};
    dos_call(r);
    return r.bx;
}

// 49h takes the block's segment in ES.
bool release(uint16_t segment) {
    bool carry = false;
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %2, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax), "=@ccc"(carry)
                 : "r"(segment)
                 : "memory");
    return !carry;
}

uint8_t guard_byte(uint16_t at) {
    return static_cast<uint8_t>(at * 13 + 5);
}

// The guard's header (16 bytes below it: 'M', its owner, its size) and bytes.
bool guard_intact(uint16_t guard) {
    const auto header = static_cast<uint16_t>(guard - 1);
    bool intact = far_byte(header, 0) == 'M' && far_word(header, 1) == own_segment() &&
                  far_word(header, 3) == guard_paragraphs;
    for (uint16_t at = 0; at < guard_paragraphs * 16; ++at) {
        intact = intact && far_byte(guard, at) == guard_byte(at);
    }
    return intact;
}

struct ExecParameters {
    uint16_t environment;  // 0: a copy of the loader's
    uint16_t tail_offset;
    uint16_t tail_segment;
    uint16_t fcb1_offset;
    uint16_t fcb1_segment;
    uint16_t fcb2_offset;
    uint16_t fcb2_segment;
};

const char empty_tail[2] = {0, '\r'};

// Runs the program with handle 1 on CHILD.TXT; its exit status (4Dh), or -1
// when DOS did not load it (with the DOS error in *error).
int run_program(uint16_t* error) {
    std::fflush(stdout);
    const DosResult saved = dos_duplicate_handle(1);
    const DosResult made = dos_create_file(output_name);
    DosRegisters redirect = {0x4600, static_cast<uint16_t>(made.value), 1, 0, 0};
    dos_call(redirect);
    dos_close_handle(static_cast<uint16_t>(made.value));
    const uint16_t cs = own_segment();
    const ExecParameters parameters = {0, dos_offset(empty_tail), cs, 0x5C, cs, 0x6C, cs};
    previous_int21[0] = far_word(0, 0x84);
    previous_int21[1] = far_word(0, 0x86);
    counted_write_bytes = 0;
    set_int21(dos_offset(dos_count_writes), cs);
    const uint32_t exec = dos_exec_program(program_name, &parameters);
    set_int21(previous_int21[0], previous_int21[1]);
    DosRegisters back = {0x4600, static_cast<uint16_t>(saved.value), 1, 0, 0};
    dos_call(back);
    dos_close_handle(static_cast<uint16_t>(saved.value));
    if (exec != 0) {
        *error = static_cast<uint16_t>(exec);
        return -1;
    }
    DosRegisters status = {0x4D00, 0, 0, 0, 0};
    dos_call(status);
    return status.ax & 0xFF;
}

char output[256];

uint16_t read_output() {
    const DosResult opened = dos_open_file(output_name, 0);
    if (opened.failed) {
        return 0;
    }
    const DosResult got =
        dos_read_handle(static_cast<uint16_t>(opened.value), output, sizeof output - 1);
    dos_close_handle(static_cast<uint16_t>(opened.value));
    const uint16_t n = got.failed ? 0 : static_cast<uint16_t>(got.value);
    output[n] = '\0';
    return n;
}

// Skips `text` at *at; false when the output does not hold it there.
bool take(const char** at, const char* text) {
    const size_t n = std::strlen(text);
    if (std::memcmp(*at, text, n) != 0) {
        return false;
    }
    *at += n;
    return true;
}

// Reads a decimal number at *at; -1 when there is none.
long take_number(const char** at) {
    long value = -1;
    while (**at >= '0' && **at <= '9') {
        value = (value < 0 ? 0 : value * 10) + (**at - '0');
        ++*at;
    }
    return value;
}

// The refusal's figure in KiB, or -1 when the output is not exactly the line.
long refusal_figure() {
    const char* at = output;
    if (!take(&at, "Torvane needs ")) {
        return -1;
    }
    const long kib = take_number(&at);
    return take(&at, " KiB of free memory\r\n") && *at == '\0' ? kib : -1;
}

// The benchmark's whole console output: the greeting, 80 dots, the ticks.
bool complete_run() {
    const char* at = output;
    if (!take(&at, "Torvane activated!\r\n")) {
        return false;
    }
    for (int pass = 0; pass < 80; ++pass) {
        if (!take(&at, ".")) {
            return false;
        }
    }
    return take_number(&at) >= 0 && take(&at, " ticks\r\n") && *at == '\0';
}

enum class Outcome { not_loaded, refused, ran, wrong };

struct Trial {
    Outcome outcome;
    long figure;  // the refusal's KiB
};

// Runs the program in a free block of `kib` KiB below a guard block.
Trial run_in_block(uint16_t kib) {
    const uint16_t environment = allocate(environment_paragraphs);
    // Keeps the two free blocks from joining; as large as the first, so that it
    // fits no smaller hole below it.
    const uint16_t spacer = allocate(environment_paragraphs);
    const uint16_t block = allocate(static_cast<uint16_t>(kib * paragraphs_per_kib));
    const uint16_t guard = allocate(guard_paragraphs);
    const uint16_t rest = allocate(largest_free());
    CHECK(environment != 0 && spacer != 0 && block != 0 && guard != 0 && rest != 0);
    CHECK(spacer == environment + environment_paragraphs + 1 &&
          block == spacer + environment_paragraphs + 1 &&
          guard == block + kib * paragraphs_per_kib + 1);
    for (uint16_t at = 0; at < guard_paragraphs * 16; ++at) {
        set_far_byte(guard, at, guard_byte(at));
    }
    CHECK(release(block) && release(environment));
    uint16_t error = 0;
    const int status = run_program(&error);
    const bool intact = guard_intact(guard);
    CHECK(intact);
    CHECK(release(spacer) && release(guard) && release(rest));
    read_output();
    Trial trial = {Outcome::wrong, -1};
    if (status < 0) {
        trial.outcome = error == 8 ? Outcome::not_loaded : Outcome::wrong;
    } else if (status == 1 && (trial.figure = refusal_figure()) > 0) {
        trial.outcome = Outcome::refused;
    } else if (status == 0 && complete_run()) {
        trial.outcome = Outcome::ran;
        CHECK(counted_write_bytes == job_bytes);         // the copy was made, not only the console
        CHECK(dos_file_attributes("TORVA.TST").failed);  // the scratch file is gone
        CHECK(dos_check::dos_file_length("ZEL.LIB") == 200000);
    }
    std::printf("%u KiB: status %d, DOS error %u, guard %s, %lu bytes written to files, output: ",
                kib, status, error, intact ? "intact" : "DAMAGED",
                static_cast<unsigned long>(counted_write_bytes));
    for (const char* at = output; *at != '\0'; ++at) {
        if (*at != '\r') {
            std::putchar(*at);
        }
    }
    if (output[0] == '\0') {
        std::puts("(none)");
    }
    return trial;
}

void refuses_until_the_figure_then_runs() {
    dos_check::begin("refused below its figure, complete at it and above, guard intact");
    long figure = -1;
    uint16_t kib = 1;
    Trial trial = run_in_block(kib);
    for (; kib < 64 && trial.outcome != Outcome::ran && trial.outcome != Outcome::wrong; ++kib) {
        if (trial.outcome == Outcome::refused) {
            CHECK(figure < 0 || trial.figure == figure);
            figure = trial.figure;
        }
        trial = run_in_block(static_cast<uint16_t>(kib + 1));
    }
    std::printf("refused up to %u KiB, stated figure %ld KiB\n", kib - 1, figure);
    CHECK(trial.outcome == Outcome::ran);
    CHECK(figure > 0 && kib == figure);  // the first block that runs it is the figure
    static const uint16_t larger[] = {64, 96};
    for (uint16_t size : larger) {
        CHECK(run_in_block(size).outcome == Outcome::ran);
    }
}

}  // namespace

int main() {
    // The loader keeps its own segment and gives DOS the rest (4Ah on its PSP).
    DosRegisters shrink = {0x4A00, 0x1000, 0, 0, 0};
    CHECK(!dos_call(shrink));
    refuses_until_the_figure_then_runs();
    dos_delete_file(output_name);
    return dos_check::summary();
}
