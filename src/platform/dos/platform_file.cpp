// DOS file services behind the platform table, over the INT 21h handle calls.
//
// DOS error codes become errno values here, in one place:
//   1 invalid function (also a seek mode above 2),
//   0Ch invalid access code                                    -> EINVAL
//   2 file not found, 3 path not found, 0Fh invalid drive,
//   12h no more files                                          -> ENOENT
//   4 too many open files                                      -> EMFILE
//   5 access denied (also a directory opened as a file),
//   20h sharing violation, 21h lock violation                  -> EACCES
//   6 invalid handle                                           -> EBADF
//   8 insufficient memory                                      -> ENOMEM
//   11h not the same device                                    -> EXDEV
//   13h write-protected disk                                   -> EROFS
//   27h disk full                                              -> ENOSPC
//   50h file exists                                            -> EEXIST
//   any other (53h among them: a critical error, such as a drive
//   not ready, that the start-up's INT 24h handler failed)     -> EIO
//
// The creating open works from DOS 3.0 on (see open_or_make); the start-up
// refuses an older DOS. Every INT 21h call goes through platform_dos_call but
// the rename, which goes through platform_dos_rename.

#include <cerrno>
#include <cstdint>

#include <dos_call.h>
#include "src/filelib/platform_file.h"
#include "src/filelib/platform_rules.h"

namespace torvane {

DosCall platform_dos_call = dos_call;
DosRename platform_dos_rename = dos_rename_file;

namespace {

// DOS positions are 32-bit unsigned; the library's reach 2^31 - 1.
constexpr int64_t dos_position_limit = INT32_MAX;

struct DosReason {
    uint16_t code;
    int reason;
};

// The table above, in code order.
constexpr DosReason dos_reasons[] = {
    {0x01, EINVAL}, {0x02, ENOENT}, {0x03, ENOENT}, {0x04, EMFILE}, {0x05, EACCES}, {0x06, EBADF},
    {0x08, ENOMEM}, {0x0C, EINVAL}, {0x0F, ENOENT}, {0x11, EXDEV},  {0x12, ENOENT}, {0x13, EROFS},
    {0x20, EACCES}, {0x21, EACCES}, {0x27, ENOSPC}, {0x50, EEXIST},
};

int dos_errno(uint16_t code) {
    for (const DosReason& entry : dos_reasons) {
        if (entry.code == code) {
            return entry.reason;
        }
    }
    return EIO;
}

// True when DOS failed the call; errno then takes the mapped reason.
bool dos_failed(DosResult result) {
    if (result.failed) {
        errno = dos_errno(static_cast<uint16_t>(result.value));
    }
    return result.failed;
}

// A handle or a count as the table gives it, or -1.
int32_t kept(DosResult result) {
    return dos_failed(result) ? -1 : static_cast<int32_t>(result.value);
}

int16_t dos_close(int16_t handle) {
    return dos_failed(dos_close_handle(static_cast<uint16_t>(handle), platform_dos_call)) ? -1 : 0;
}

int16_t keep_handle(DosResult result) {
    return platform_rules::keep_handle(kept(result), [](int32_t extra) {
        dos_close(static_cast<int16_t>(extra));  // given back: its result is of no use
    });
}

int16_t dos_open(const char* path, uint8_t access) {
    return keep_handle(dos_open_file(path, access, platform_dos_call));
}

// The open that keeps an existing file's bytes or makes a missing one, for
// reading and writing with compatibility sharing: one 6Ch (action 11h) from
// DOS 4.0 on. An older DOS, or one that refuses 6Ch (error 1), gets 5Bh, which
// makes only a missing file, and 3Dh when the file exists.
DosResult open_or_make(const char* path) {
    if (dos_version() >= 0x0400) {
        const DosResult result = dos_extended_open(path, 0x0002, 0x0011, platform_dos_call);
        if (!result.failed || result.value != 0x01) {
            return result;
        }
    }
    const DosResult made = dos_create_new_file(path, platform_dos_call);
    if (!made.failed || made.value != 0x50) {
        return made;
    }
    return dos_open_file(path, 0x02, platform_dos_call);
}

// 3Ch truncates or makes the file with the normal attribute.
int16_t dos_create(const char* path, bool truncate) {
    return keep_handle(truncate ? dos_create_file(path, platform_dos_call) : open_or_make(path));
}

// A count above 32,767 is cut to that; the block never asks for more.
uint16_t dos_count(int32_t n) {
    return static_cast<uint16_t>(n > INT16_MAX ? INT16_MAX : n);
}

int32_t dos_read(int16_t handle, void* buffer, int32_t n) {
    return kept(
        dos_read_handle(static_cast<uint16_t>(handle), buffer, dos_count(n), platform_dos_call));
}

// DOS reports a full disk as fewer bytes written with the carry clear; the
// loop then asks once more, gets 0 and reports ENOSPC. A count of 0 never
// reaches DOS, which would cut the file at the position.
int32_t dos_write(int16_t handle, const void* buffer, int32_t n) {
    return platform_rules::write_whole(buffer, n, [handle](const char* bytes, int32_t left) {
        return kept(dos_write_handle(static_cast<uint16_t>(handle), bytes, dos_count(left),
                                     platform_dos_call));
    });
}

// 42h with the offset in CX:DX; DX:AX gives the new position.
bool dos_move(int16_t handle, uint8_t whence, int64_t offset, int64_t* position) {
    const DosResult result = dos_move_handle(static_cast<uint16_t>(handle), whence,
                                             static_cast<uint32_t>(offset), platform_dos_call);
    if (dos_failed(result)) {
        return false;
    }
    *position = static_cast<int64_t>(result.value);
    return true;
}

// DOS moves before the start without complaint, and DOSBox takes such a move,
// or one to 2 GiB or beyond, to the end of the file. So a move is made as an
// absolute one to a target checked first; for a relative move or one from the
// end that target needs the position or the end from DOS (a move by 0 from
// there needs neither). A refused move from the end goes back where it was.
int16_t dos_seek(int16_t handle, int64_t offset, uint8_t whence, int64_t* position) {
    if (platform_rules::whence_refused(whence)) {
        return -1;
    }
    if (whence != 0 && offset == 0) {
        return dos_move(handle, whence, 0, position) ? 0 : -1;
    }
    int64_t before = 0;
    if (whence != 0 && !dos_move(handle, 1, 0, &before)) {
        return -1;
    }
    int64_t base = before;
    if (whence == 2 && !dos_move(handle, 2, 0, &base)) {
        return -1;
    }
    // Both limits keep the sum below overflow; beyond them the target is out of reach.
    const int64_t target = offset > dos_position_limit    ? dos_position_limit + 1
                           : offset < -dos_position_limit ? -1
                                                          : base + offset;
    if (platform_rules::position_refused(target, dos_position_limit)) {
        if (whence == 2) {
            const int reason = errno;
            dos_move(handle, 0, before, &base);
            errno = reason;
        }
        return -1;
    }
    return dos_move(handle, 0, target, position) ? 0 : -1;
}

// DOS has no positional call: 42h asks for the position, 42h moves to the
// one given, `transfer` reads or writes, and 42h goes back, four calls or more.
template <typename Transfer>
int32_t dos_at(int16_t handle, int64_t position, Transfer transfer) {
    if (platform_rules::position_refused(position, dos_position_limit)) {
        return platform_position_refused;
    }
    int64_t saved = 0;
    int64_t ignored = 0;
    if (!dos_move(handle, 1, 0, &saved) || !dos_move(handle, 0, position, &ignored)) {
        return -1;
    }
    const int32_t moved = transfer();
    const int reason = errno;
    if (!dos_move(handle, 0, saved, &ignored)) {
        return -1;
    }
    errno = reason;
    return moved;
}

int32_t dos_pread(int16_t handle, void* buffer, int32_t n, int64_t position) {
    return dos_at(handle, position, [=] { return dos_read(handle, buffer, n); });
}

int32_t dos_pwrite(int16_t handle, const void* buffer, int32_t n, int64_t position) {
    return dos_at(handle, position, [=] { return dos_write(handle, buffer, n); });
}

// 4300h reads the attributes, which opens nothing; a directory counts too.
bool dos_exists(const char* path) {
    return !dos_file_attributes(path, platform_dos_call).failed;
}

void dos_remove(const char* path) {
    dos_delete_file(path, platform_dos_call);
}

// Out of line: the sync on a DOS before 3.3 calls it too, and one copy keeps
// TORVANE.COM small.
__attribute__((noinline)) int16_t dos_duplicate(int32_t handle) {
    return keep_handle(dos_duplicate_handle(static_cast<uint16_t>(handle), platform_dos_call));
}

// 68h (commit file) came with DOS 3.3; before it, closing a duplicate of the
// handle (45h, then 3Eh) writes the file's buffers and directory entry and
// keeps the handle open.
int16_t dos_sync(int16_t handle) {
    const auto file = static_cast<uint16_t>(handle);
    if (dos_version() >= 0x031E) {
        return dos_failed(dos_commit_handle(file, platform_dos_call)) ? -1 : 0;
    }
    const int16_t copy = dos_duplicate(handle);
    return copy < 0 ? -1 : dos_close(copy);
}

// DOS refuses to open a directory as a file (EACCES).
bool dos_is_directory(int16_t /*handle*/) {
    return false;
}

// 5Bh makes only a missing file (50h when it exists: EEXIST).
int16_t dos_create_new(const char* path, uint16_t /*mode*/) {
    return keep_handle(dos_create_new_file(path, platform_dos_call));
}

// 4300h: attribute 10h marks a folder. A missing name (2, 12h) is no failure;
// a missing path (3) is.
int16_t dos_status(const char* path, PlatformFileStatus* status) {
    const DosResult result = dos_file_attributes(path, platform_dos_call);
    if (result.failed && (result.value == 0x02 || result.value == 0x12)) {
        *status = PlatformFileStatus{PlatformKind::missing, 0, 0, 0};
        return 0;
    }
    if (dos_failed(result)) {
        return -1;
    }
    const PlatformKind kind =
        (result.value & 0x10) != 0 ? PlatformKind::directory : PlatformKind::regular;
    *status = PlatformFileStatus{kind, 0, 0, 0};
    return 0;
}

// DOS files have no mode or owner to give.
int16_t dos_set_mode(int16_t /*handle*/, uint32_t /*mode*/) {
    return 0;
}

int16_t dos_set_owner(int16_t /*handle*/, uint32_t /*owner*/, uint32_t /*group*/) {
    return 0;
}

// 56h refuses an existing target (5: EACCES).
int16_t dos_rename(const char* from, const char* to) {
    return dos_failed(platform_dos_rename(from, to)) ? -1 : 0;
}

// The entry reached the disk with the commit and close before the rename.
int16_t dos_sync_directory(const char* /*path*/) {
    return 0;
}

}  // namespace

constexpr PlatformFileCalls platform_file_dos = {
    dos_open,  dos_create, dos_read,   dos_write, dos_seek,         dos_pread,     dos_pwrite,
    dos_close, dos_exists, dos_remove, dos_sync,  dos_is_directory, dos_duplicate,
};

constexpr PlatformReplaceCalls platform_replace_dos = {
    dos_create_new,
    dos_status,
    dos_set_mode,
    dos_set_owner,
    dos_rename,
    dos_sync_directory,
    platform_rules::path_as_it_is,
};

PlatformFileCalls platform_file = platform_file_dos;
PlatformReplaceCalls platform_replace = platform_replace_dos;

}  // namespace torvane
