// One INT 21h call with the registers the DOS services use, and a named
// wrapper for each service that the runtime, the file services and the check
// programs share. Pointers go in as offsets in the program's one segment
// (DS = ES = SS = CS in a .COM program).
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

/// An INT 21h call: dos_call, or a stand-in that a check program puts in its place.
using DosCall = bool (*)(DosRegisters&);

/// What a DOS service gave: `value` is its result (AX; DX:AX for a move), or
/// DOS's error code when `failed` (carry set).
struct DosResult {
    uint32_t value;
    bool failed;
};

inline DosResult dos_result(const DosRegisters& r, bool failed) {
    return {r.ax, failed};
}

/// 3Dh: opens an existing file; the access byte goes to DOS as it is (sharing
/// and inheritance bits too). Gives the handle.
inline DosResult dos_open_file(const char* path, uint8_t access, DosCall call = dos_call) {
    DosRegisters r = {static_cast<uint16_t>(0x3D00 | access), 0, 0, dos_offset(path), 0};
    return dos_result(r, call(r));
}

/// 3Ch: creates the file with the normal attribute, or empties an existing
/// one; open for reading and writing. Gives the handle.
inline DosResult dos_create_file(const char* path, DosCall call = dos_call) {
    DosRegisters r = {0x3C00, 0, 0, dos_offset(path), 0};
    return dos_result(r, call(r));
}

/// 5Bh (DOS 3.0): creates a missing file with the normal attribute, open for
/// reading and writing; fails with 50h when the file exists. Gives the handle.
inline DosResult dos_create_new_file(const char* path, DosCall call = dos_call) {
    DosRegisters r = {0x5B00, 0, 0, dos_offset(path), 0};
    return dos_result(r, call(r));
}

/// 6Ch (DOS 4.0): the extended open with the open mode in BX and the action
/// in DX (01h open, 10h create, 11h both). Gives the handle; an older DOS
/// fails it with 1.
inline DosResult dos_extended_open(const char* path, uint16_t mode, uint16_t action,
                                   DosCall call = dos_call) {
    DosRegisters r = {0x6C00, mode, 0, action, dos_offset(path)};
    return dos_result(r, call(r));
}

/// 3Fh: reads up to n bytes. Gives the count read, 0 at the end of the file.
inline DosResult dos_read_handle(uint16_t handle, void* to, uint16_t n, DosCall call = dos_call) {
    DosRegisters r = {0x3F00, handle, n, dos_offset(to), 0};
    return dos_result(r, call(r));
}

/// 40h: writes n bytes at the position. Gives the count written, fewer than n
/// on a full disk; a count of 0 cuts the file at the position.
inline DosResult dos_write_handle(uint16_t handle, const void* from, uint16_t n,
                                  DosCall call = dos_call) {
    DosRegisters r = {0x4000, handle, n, dos_offset(from), 0};
    return dos_result(r, call(r));
}

/// 42h: moves the position by the 32-bit offset from the start (0), the
/// position (1) or the end (2). Gives the new position.
inline DosResult dos_move_handle(uint16_t handle, uint8_t whence, uint32_t offset,
                                 DosCall call = dos_call) {
    DosRegisters r = {static_cast<uint16_t>(0x4200 | whence), handle,
                      static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset), 0};
    if (call(r)) {
        return {r.ax, true};
    }
    return {(uint32_t{r.dx} << 16) | r.ax, false};
}

/// 3Eh: closes the handle.
inline DosResult dos_close_handle(uint16_t handle, DosCall call = dos_call) {
    DosRegisters r = {0x3E00, handle, 0, 0, 0};
    return dos_result(r, call(r));
}

/// 45h: a second handle to the same open file. Gives the new handle.
inline DosResult dos_duplicate_handle(uint16_t handle, DosCall call = dos_call) {
    DosRegisters r = {0x4500, handle, 0, 0, 0};
    return dos_result(r, call(r));
}

/// 68h (DOS 3.3): writes the file's buffers and directory entry to the disk.
inline DosResult dos_commit_handle(uint16_t handle, DosCall call = dos_call) {
    DosRegisters r = {0x6800, handle, 0, 0, 0};
    return dos_result(r, call(r));
}

/// 4400h: the handle's device information word (bit 7: a device).
inline DosResult dos_device_info(uint16_t handle, DosCall call = dos_call) {
    DosRegisters r = {0x4400, handle, 0, 0, 0};
    const bool failed = call(r);
    return {failed ? r.ax : r.dx, failed};
}

/// 4300h: the file's attributes; opens nothing, and a directory counts too.
inline DosResult dos_file_attributes(const char* path, DosCall call = dos_call) {
    DosRegisters r = {0x4300, 0, 0, dos_offset(path), 0};
    const bool failed = call(r);
    return {failed ? r.ax : r.cx, failed};
}

/// 41h: deletes the file.
inline DosResult dos_delete_file(const char* path, DosCall call = dos_call) {
    DosRegisters r = {0x4100, 0, 0, dos_offset(path), 0};
    return dos_result(r, call(r));
}

/// 56h: renames the file `from` (DS:DX) to `to` (ES:DI), which must not
/// exist (error 5 then). The one service here with a second name, in DI, which
/// DosRegisters leaves out: every other call would pay for the register.
inline DosResult dos_rename_file(const char* from, const char* to) {
    uint16_t ax = 0x5600;
    uint16_t dx = dos_offset(from);
    uint16_t di = dos_offset(to);
    bool carry = false;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "+D"(di), "=@ccc"(carry) : : "memory");
    return {ax, carry};
}

/// A rename: dos_rename_file, or a stand-in that a check program puts in its place.
using DosRename = DosResult (*)(const char* from, const char* to);

/// 30h: the version DOS reports, major * 256 + minor (3.30 is 0x031E); a DOS
/// 1.x reports major 0.
inline uint16_t dos_read_version(DosCall call = dos_call) {
    DosRegisters r = {0x3000, 0, 0, 0, 0};
    call(r);
    return static_cast<uint16_t>((r.ax & 0xFF) << 8 | r.ax >> 8);
}

extern "C" {
/// The DOS version, read once by the start-up (dos_read_version's form).
uint16_t dos_version();
}

/// The BIOS tick count at 0040:006Ch, read with interrupts off so that the
/// timer interrupt cannot change it halfway (FS is put back). INT 1Ah function
/// 00h would clear the BIOS's midnight flag, which DOS needs to advance its
/// date.
inline uint32_t dos_bios_ticks() {
    uint32_t count = 0;
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "pushw %%fs\n\t"
        "movw $0x40, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "movl %%fs:0x6c, %%eax\n\t"
        "popw %%fs\n\t"
        "popfl"
        : "=a"(count)
        :
        : "memory");
    return count;
}
