// errno and the program's end: standard output is flushed, then INT 21h
// function 4Ch ends the program with the low 8 bits of the status.

#include <stdint.h>

#include <cstdlib>

#include "dos_call.h"
#include "dos_memory.h"
#include "runtime_internal.h"

extern "C" {

int errno;

// Defined (true) only in a program built to write its memory figures.
extern const bool dos_memory_report __attribute__((weak));

}  // extern "C"

namespace {

char* put_decimal(char* at, const char* label, uint16_t value) {
    while (*label != '\0') {
        *at++ = *label++;
    }
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) {
        *at++ = digits[--n];
    }
    return at;
}

// MEMORY.TXT: one line of the figures, in bytes.
void write_memory_report() {
    char line[128];
    char* at = put_decimal(line, "image ", dos_image_bytes());
    at = put_decimal(at, " bss ", dos_bss_bytes());
    at = put_decimal(at, " heap ", dos_heap_bytes());
    at = put_decimal(at, " heap-high ", dos_heap_high_water());
    at = put_decimal(at, " stack-high ", dos_stack_high_water());
    at = put_decimal(at, " needs ", dos_memory_needed());
    *at++ = '\r';
    *at++ = '\n';
    static const char name[] = "MEMORY.TXT";
    const DosResult made = dos_create_file(name);
    if (!made.failed) {
        const auto handle = static_cast<uint16_t>(made.value);
        dos_write_all(handle, line, static_cast<uint16_t>(at - line));
        dos_close_handle(handle);
    }
}

}  // namespace

extern "C" [[noreturn]] void exit(int status) {
    dos_console_flush();
    if (&dos_memory_report != nullptr && dos_memory_report) {
        write_memory_report();
    }
    DosRegisters r = {static_cast<uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0, 0};
    dos_call(r);
    __builtin_unreachable();
}
