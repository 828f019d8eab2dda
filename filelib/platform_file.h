#pragma once

#include <cstdint>

namespace torvane {

/// The operating system's file services, as the block layer and the file object
/// use them. Nothing else in the library calls the system for files.
///
/// Every call goes through the table `platform_file`, which starts out holding
/// `platform_file_posix`. Tests replace single entries to count calls or to make
/// one fail, and forward the rest to the real ones.
struct PlatformFileCalls {
    /// Opens an existing file; access 0, 1, 2 give read-only, write-only,
    /// read-write (only the two low bits count). Returns the handle or -1.
    int16_t (*open)(const char* path, uint8_t access);
    /// Creates a file for reading and writing, or truncates an existing one.
    /// With `exclusive`, an existing file is left alone and the result is
    /// `platform_exists`. Returns the handle, -1 or `platform_exists`.
    int16_t (*create)(const char* path, bool exclusive);
    /// Reads up to n bytes. Returns the bytes read (0 at end of file) or -1.
    int32_t (*read)(int16_t handle, void* buffer, int32_t n);
    /// Writes n bytes at the file position. Returns n; fewer when the medium is
    /// full (the bytes written before it, possibly 0); -1 on any other failure.
    int32_t (*write)(int16_t handle, const void* buffer, int32_t n);
    /// Moves the file position; whence 0 from the start, 1 from the current
    /// position, 2 from the end. A position outside 0 to INT32_MAX fails and
    /// leaves the file position where it was. Returns 0 with *position set, or -1.
    /// One system call from the start or the current position, two from the end,
    /// and one more to go back when the result does not fit.
    int16_t (*seek)(int16_t handle, int32_t offset, uint8_t whence, int32_t* position);
    /// Closes the handle: 0 closed; `platform_close_released` failed, but the
    /// handle is gone all the same; -1 not an open handle (nothing released).
    int16_t (*close)(int16_t handle);
    /// True when the path names an existing file or directory. Opens nothing.
    bool (*exists)(const char* path);
    /// Deletes the file; the outcome is not reported.
    void (*remove)(const char* path);
};

inline constexpr int16_t platform_exists = -2;
inline constexpr int16_t platform_close_released = -2;

extern const PlatformFileCalls platform_file_posix;
extern PlatformFileCalls platform_file;

}  // namespace torvane
