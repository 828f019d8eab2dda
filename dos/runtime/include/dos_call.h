// One INT 21h call with the registers the DOS services use. Pointers go in as
// offsets in the program's one segment (DS = ES = SS = CS in a .COM program).
#pragma once

#include <stdint.h>

struct DosRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
};

inline uint16_t dos_offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

/// Calls DOS; true when it reports failure (carry set, the DOS error code in ax).
inline bool dos_call(DosRegisters& r) {
    bool carry = false;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "=@ccc"(carry)
                 :
                 : "memory");
    return carry;
}
