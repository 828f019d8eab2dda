#pragma once

#include <cstdint>

#if defined(TORVANE_DOS)
#include <dos_call.h>
#endif

namespace torvane {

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
    /// Closes the handle: 0 closed; `platform_close_released` failed, but the
    /// handle is gone all the same; -1 not an open handle (nothing released).
    int16_t (*close)(int16_t handle);
    /// True when the path names an existing file or directory. Opens nothing.
    bool (*exists)(const char* path);
    /// Deletes the file; the outcome is not reported. Windows keeps a file that
    /// is open elsewhere or read-only.
    void (*remove)(const char* path);
};

inline constexpr int16_t platform_close_released = -2;

#if defined(TORVANE_DOS)
extern const PlatformFileCalls platform_file_dos;
/// The INT 21h call behind every DOS file service, `dos_call` to begin with; a
/// check program puts a stand-in here to refuse a function as an older DOS does.
extern DosCall platform_dos_call;
#elif defined(_WIN32)
extern const PlatformFileCalls platform_file_windows;
#else
extern const PlatformFileCalls platform_file_posix;
#endif
extern PlatformFileCalls platform_file;

}  // namespace torvane
