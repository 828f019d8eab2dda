// Standard output over DOS handle 1 in text mode: a line break goes out as
// CR LF. Unbuffered when the handle is a device (IOCTL 4400h reports the
// device bit), so each character shows as it is written; otherwise buffered in
// 512-byte blocks and written when full, on fflush and at exit.

#include <stdarg.h>
#include <stdint.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "dos_call.h"
#include "runtime_internal.h"

// The character, string and printf calls all pass through put_char into put_byte, which either
// hands a byte to DOS at once or stores it in the one console block. That block's size is also its
// mode: 0 means unbuffered, any other value is the capacity of the current buffer. The start-up
// calls dos_console_init before the constructors and main, so the mode is settled before they
// print. setvbuf flushes before it changes buffer or mode, which keeps the output in order.
struct FILE {
    char* buffer;
    uint16_t size;
    uint16_t used;
};

namespace {

char default_buffer[512];
FILE console = {default_buffer, sizeof default_buffer, 0};

}  // namespace

extern "C" {

FILE* stdout = &console;

int isatty(int handle) {
    const DosResult info = dos_device_info(static_cast<uint16_t>(handle));
    return !info.failed && (info.value & 0x80) != 0 ? 1 : 0;
}

}  // extern "C"

bool dos_write_all(uint16_t handle, const void* bytes, uint16_t n) {
    const DosResult written = dos_write_handle(handle, bytes, n);
    return !written.failed && written.value == n;
}

void dos_console_flush() {
    // A DOS write of zero bytes sets the file's length to the current position, so an empty buffer
    // must not reach it.
    if (console.used > 0) {
        dos_write_all(1, console.buffer, console.used);
        console.used = 0;
    }
}

void dos_console_init() {
    if (isatty(1) != 0) {
        console.size = 0;
    }
}

namespace {

void put_byte(char c) {
    if (console.size == 0) {
        dos_write_all(1, &c, 1);
        return;
    }
    console.buffer[console.used++] = c;
    // Flushing at equality keeps used below size, so the next store stays in bounds: the 512th
    // byte goes to index 511 and empties the default buffer.
    if (console.used == console.size) {
        dos_console_flush();
    }
}

void put_char(char c) {
    if (c == '\n') {
        put_byte('\r');
    }
    put_byte(c);
}

void put_text(const char* text) {
    while (*text != '\0') {
        put_char(*text++);
    }
}

void put_number(uint64_t value, unsigned base, bool negative) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (negative) {
        put_char('-');
    }
    while (n > 0) {
        put_char(digits[--n]);
    }
}

}  // namespace

extern "C" {

int setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
    if (stream != &console || size > 0xFFFF) {
        return -1;
    }
    dos_console_flush();
    if (mode == _IONBF) {
        console.size = 0;
    } else if (buffer != nullptr && size > 0) {
        // The buffer stays the caller's and must remain valid until it is replaced, since later
        // flushes read from it.
        console.buffer = buffer;
        console.size = static_cast<uint16_t>(size);
    } else {
        console.buffer = default_buffer;
        console.size = sizeof default_buffer;
    }
    return 0;
}

int fflush(FILE*) {
    dos_console_flush();
    return 0;
}

int fputc(int c, FILE*) {
    put_char(static_cast<char>(c));
    return static_cast<unsigned char>(c);
}

int putc(int c, FILE* stream) {
    return fputc(c, stream);
}

int putchar(int c) {
    return fputc(c, stdout);
}

int fputs(const char* text, FILE*) {
    put_text(text);
    return 0;
}

int puts(const char* text) {
    put_text(text);
    put_char('\n');
    return 0;
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            put_char(*f);
            continue;
        }
        int longs = 0;
        // Steps past the % and counts each l, so %lld leaves longs at 2 and f on the d.
        while (*++f == 'l') {
            ++longs;
        }
        const char kind = *f;
        // A format that ends inside a conversion stops here; the loop's ++f would otherwise step
        // past the terminator.
        if (kind == '\0') {
            break;
        }
        if (kind == 's') {
            const char* text = va_arg(args, const char*);
            put_text(text != nullptr ? text : "(null)");
        } else if (kind == 'c') {
            put_char(static_cast<char>(va_arg(args, int)));
        } else if (kind == 'd' || kind == 'i') {
            const int64_t v = longs >= 2   ? va_arg(args, long long)
                              : longs == 1 ? va_arg(args, long)
                                           : va_arg(args, int);
            // Negating in unsigned arithmetic also covers the lowest value, whose magnitude 2^63
            // does not fit int64_t.
            put_number(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), 10, v < 0);
        } else if (kind == 'u' || kind == 'x') {
            const uint64_t v = longs >= 2   ? va_arg(args, unsigned long long)
                               : longs == 1 ? va_arg(args, unsigned long)
                                            : va_arg(args, unsigned);
            put_number(v, kind == 'x' ? 16 : 10, false);
        } else {
            // %% ends up here and prints one %; no argument is taken.
            put_char(kind);
        }
    }
    va_end(args);
    return 0;
}

}  // extern "C"
