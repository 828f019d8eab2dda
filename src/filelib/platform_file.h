#pragma once

#include <cstdint>

#if defined(TORVANE_DOS)
#include <dos_call.h>
#endif

namespace torvane {

/// What a path names, as `status` tells it.
enum class PlatformKind : uint8_t { missing, regular, directory, other };

/// A file's kind, permission bits and owner, as `status` gives them. Windows
/// and DOS give the kind alone (mode, owner and group 0).
struct PlatformFileStatus {
    PlatformKind kind;
    uint32_t mode;   ///< the permission bits, 07777
    uint32_t owner;  ///< user id
    uint32_t group;  ///< group id
};

/// The operating system's file services, as the block layer and the file object
/// use them. Nothing else in the library calls the system for files.
///
/// Every call goes through the table `platform_file`, which starts out holding
/// the system's calls: `platform_file_posix`, `platform_file_windows` in a
/// Windows build, or `platform_file_dos` in a DOS build. Tests replace single
/// entries to count calls or to make one fail, and forward the rest to the
/// real ones.
///
/// A call that fails leaves in errno the reason the system gave; where the
/// call itself refuses, it says which value it sets. Paths are UTF-8 on Linux
/// and Windows; Windows gets them as UTF-16, and a path that is not valid UTF-8
/// fails there with EILSEQ. DOS takes them as the bytes they are (8.3 names).
struct PlatformFileCalls {
    /// Opens an existing file; access 0, 1, 2 give read-only, write-only,
    /// read-write (only the two low bits count). Returns the handle or -1;
    /// EMFILE when the descriptor lies beyond the 16-bit handle (it is closed).
    int16_t (*open)(const char* path, uint8_t access);
    /// Opens the file for reading and writing, creating it when it is missing,
    /// through a symbolic link to its target. With `truncate` an existing file
    /// is emptied; without, its bytes stay. Returns the handle or -1, also when
    /// the file was made or truncated but its descriptor does not fit 16 bits (EMFILE,
    /// as open).
    int16_t (*create)(const char* path, bool truncate);
    /// Reads up to n bytes. Returns the bytes read (0 at end of file) or -1.
    int32_t (*read)(int16_t handle, void* buffer, int32_t n);
    /// Writes n bytes at the file position. Returns n; fewer when the medium is
    /// full (the bytes written before it, possibly 0; errno ENOSPC, or the
    /// system's EDQUOT or EFBIG); -1 on any other failure.
    int32_t (*write)(int16_t handle, const void* buffer, int32_t n);
    /// Moves the file position; whence 0 from the start, 1 from the current
    /// position, 2 from the end. Returns 0 with *position set, or -1 with the
    /// file position where it was (a target before the start, a file that
    /// cannot be positioned; EINVAL for a whence above 2). One system call; on
    /// DOS, which positions only up to 2^31 - 1 (EOVERFLOW beyond) and does not
    /// refuse a move before the start, a move from the position or the end
    /// asks for that first.
    int16_t (*seek)(int16_t handle, int64_t offset, uint8_t whence, int64_t* position);
    /// Reads up to n bytes at `position`, leaving the file position where it
    /// was. Returns the bytes read (0 at or past the end, a short count as the
    /// system gives it) or -1; `platform_position_refused` with nothing done
    /// for a position before the start (EINVAL) or beyond what the system can
    /// reach (EOVERFLOW). POSIX makes one call; Windows three (the position
    /// asked for, the read at the offset, the position restored); DOS four
    /// (42h for the position, 42h, 3Fh, 42h back).
    int32_t (*pread)(int16_t handle, void* buffer, int32_t n, int64_t position);
    /// Writes n bytes at `position`, leaving the file position where it was:
    /// the results of `write` (n; fewer on a full medium), and of `pread` for a
    /// refused position. The calls of `pread`, with a write in place of the read
    /// (more than one while the system takes fewer bytes than asked).
    int32_t (*pwrite)(int16_t handle, const void* buffer, int32_t n, int64_t position);
    /// Closes the handle: 0 closed, -1 failed. Either way the handle is gone:
    /// every system releases it whatever its close reports, and one that was
    /// not open (EBADF) had nothing to release. Never close it again: the
    /// number may be another file's by then.
    int16_t (*close)(int16_t handle);
    /// True when the path names an existing file or directory. Opens nothing.
    bool (*exists)(const char* path);
    /// Deletes the file; the outcome is not reported. Windows keeps a file that
    /// is open elsewhere or read-only.
    void (*remove)(const char* path);
    /// Asks the system to put the file's data on the medium (fsync, _commit,
    /// DOS's commit). 0 done; -1 failed (EINVAL on a pipe or terminal, which
    /// has no medium; EIO when data written earlier could not be written).
    int16_t (*sync)(int16_t handle);
    /// True when the handle is open on a directory: a read-only open of one
    /// succeeds on POSIX systems only (Windows and DOS refuse it, EACCES).
    bool (*is_directory)(int16_t handle);
};

/// The services that replace a file through a new one beside it (AtomicFile),
/// in a table of their own, `platform_replace`, so that a program that
/// replaces no file links none of them (the DOS program would need 25 KiB
/// instead of 24). Tests replace its entries as those of `platform_file`.
struct PlatformReplaceCalls {
    /// Makes a new file for reading and writing, never an existing one and
    /// never through a symbolic link: -1 with EEXIST when the name is taken.
    /// POSIX gives it `mode` under the umask; Windows and DOS a normal file.
    int16_t (*create_new)(const char* path, uint16_t mode);
    /// What `path` names, through symbolic links. 0 with `kind` missing when
    /// nothing has the name; -1 with ENOENT for a dangling symbolic link or a
    /// missing folder on the way, with the system's errno otherwise.
    int16_t (*status)(const char* path, PlatformFileStatus* status);
    /// Gives the open file the permission bits (POSIX fchmod; 0, nothing done,
    /// on Windows and DOS).
    int16_t (*set_mode)(int16_t handle, uint32_t mode);
    /// Gives the open file an owner and group (POSIX fchown; 0, nothing done,
    /// on Windows and DOS). -1 with EPERM where the process may not.
    int16_t (*set_owner)(int16_t handle, uint32_t owner, uint32_t group);
    /// Renames `from` to `to`. POSIX and Windows replace an existing `to` in
    /// one step (Windows through MoveFileExW with MOVEFILE_REPLACE_EXISTING and
    /// MOVEFILE_WRITE_THROUGH); DOS refuses an existing `to` (EEXIST or EACCES).
    int16_t (*rename)(const char* from, const char* to);
    /// Puts the folder's entries on the medium: POSIX opens it read-only and
    /// syncs it; a file system that cannot sync a folder (EINVAL) counts as
    /// done. 0 at once on Windows, which has no such call, and DOS, which
    /// writes the entry when the file is committed and closed.
    int16_t (*sync_directory)(const char* path);
    /// The path that `path` names once every symbolic link in it is followed,
    /// into `out` (`size` bytes, the zero included): its length, or -1
    /// (ENAMETOOLONG when it does not fit; ENOENT for a dangling link).
    /// Windows and DOS follow no link: the path as it is.
    int32_t (*resolve)(const char* path, char* out, int32_t size);
};

/// True where `rename` replaces an existing file in one step; DOS removes the
/// old one first.
#if defined(TORVANE_DOS)
inline constexpr bool platform_rename_replaces = false;
#else
inline constexpr bool platform_rename_replaces = true;
#endif

inline constexpr int32_t platform_position_refused = -2;

#if defined(TORVANE_DOS)
extern const PlatformFileCalls platform_file_dos;
extern const PlatformReplaceCalls platform_replace_dos;
/// The INT 21h call behind every DOS file service, `dos_call` to begin with; a
/// check program puts a stand-in here to refuse a function as an older DOS does.
extern DosCall platform_dos_call;
/// The rename (56h) behind `platform_replace.rename`, `dos_rename_file` to
/// begin with: it takes a second name, which the registers of DosCall do not.
extern DosRename platform_dos_rename;
#elif defined(_WIN32)
extern const PlatformFileCalls platform_file_windows;
extern const PlatformReplaceCalls platform_replace_windows;
#else
extern const PlatformFileCalls platform_file_posix;
extern const PlatformReplaceCalls platform_replace_posix;
#endif
extern PlatformFileCalls platform_file;
extern PlatformReplaceCalls platform_replace;

}  // namespace torvane
