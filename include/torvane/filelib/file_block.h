#pragma once

/// @file
/// The file block: one open file and its transfer buffer in one allocation, with
/// buffered reads and writes, positioning and write-back. The rules its calls
/// share are in the guide: 'The buffer and its states', 'Switching between
/// reading and writing', 'The flags', 'errno'.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <torvane/common/export.h>

namespace torvane {

/// One open file with its transfer buffer: this 12-byte header, followed in the
/// same allocation by the `size` buffer bytes. Used by one thread at a time. A
/// write to a pipe whose reader is gone raises SIGPIPE (the guide's 'Pipes,
/// terminals and sockets').
struct FileBlock {
    int16_t handle;   ///< platform file handle; -1 when no file is open
    int16_t size;     ///< buffer capacity, 1 to 32,767 (a larger size gives no block)
    uint16_t cursor;  ///< next buffer byte, as an offset from the block's start
    int16_t count;    ///< bytes of the last fill, or bytes pending
    int16_t avail;    ///< unread bytes of the last fill; while writing, meaningless (may be < 0)
    uint8_t mode;     ///< FB_MODE_* recorded at open or create; 0 after a close (a failed
                      ///< block_open leaves the access plus one, with `handle` -1)
    uint8_t flags;    ///< FB_FILLED, FB_PENDING, FB_ERROR, FB_EOF
};
static_assert(sizeof(FileBlock) == 12, "the buffer starts at byte 12");

// The flags, and the calls that clear them: the guide's 'The flags'.
inline constexpr uint8_t FB_FILLED = 0x01;   ///< the buffer holds read data
inline constexpr uint8_t FB_PENDING = 0x02;  ///< the buffer holds bytes not yet written
inline constexpr uint8_t FB_ERROR = 0x40;    ///< a platform call failed
inline constexpr uint8_t FB_EOF = 0x80;      ///< a read met the end, or a write the full medium

// The modes that open and create record: the access code plus one.
inline constexpr uint8_t FB_MODE_READ = 1;       ///< opened for reading
inline constexpr uint8_t FB_MODE_WRITE = 2;      ///< opened for writing
inline constexpr uint8_t FB_MODE_READWRITE = 3;  ///< opened for reading and writing
inline constexpr uint8_t FB_MODE_APPEND = 4;     ///< opened for both, positioned at the end

// The `access` codes of open and create.
inline constexpr uint8_t FB_ACCESS_READ = 0;       ///< read only
inline constexpr uint8_t FB_ACCESS_WRITE = 1;      ///< write only
inline constexpr uint8_t FB_ACCESS_READWRITE = 2;  ///< read and write
inline constexpr uint8_t FB_ACCESS_APPEND = 3;     ///< read and write, from the end of the file

// The `whence` values of the seeks.
inline constexpr uint8_t FB_SEEK_START = 0;    ///< from the start of the file
inline constexpr uint8_t FB_SEEK_CURRENT = 1;  ///< from the logical position
inline constexpr uint8_t FB_SEEK_END = 2;      ///< from the end of the file

/// The address of the buffer byte at the cursor: the next byte to be read from
/// the last fill, or where the next byte written goes.
inline unsigned char* block_data(FileBlock* block) {
    return reinterpret_cast<unsigned char*>(block) + block->cursor;
}
/// block_data for a block that is only looked at.
inline const unsigned char* block_data(const FileBlock* block) {
    return reinterpret_cast<const unsigned char*>(block) + block->cursor;
}

// Why a call failed: the guide's 'errno'; a refusal of the block's own sets
// the value named at the call.

/// Opens an existing file with an FB_ACCESS_* code (0 read, 1 write,
/// 2 read-write, 3 append). 0 opened; -1 failed (`handle` -1), or refused
/// (EBUSY, the block unchanged) while the block still has a file: close it
/// first. EMFILE when the system's descriptor lies beyond the 16-bit handle
/// (it is closed again); ENOENT for a null or empty path.
///
/// FB_ACCESS_WRITE does not truncate: the bytes beyond those written stay
/// (BufferedFile::create starts a file afresh). FB_ACCESS_APPEND moves to the
/// end once, here, not before every write: two programs appending to one file
/// overwrite each other's records (give each file one writer), and after a
/// read, a read at a position or a seek the next write lands at the logical
/// position, not at the end (seek to the end before appending). A failed open
/// leaves `mode` at the access plus one, with `handle` -1.
TORVANE_API int16_t block_open(FileBlock* block, const char* path, uint8_t access);
/// Creates the file empty, open for reading and writing whatever `access`
/// says (it is only recorded in `mode`). An existing file is truncated in
/// place: a symbolic link leads to its target and a device stays a device, and
/// the file keeps its identity and permissions. 0 created; -1 failed (`handle`
/// as it was), or refused (EBUSY, the block unchanged) while the block still
/// has a file. When the system made or truncated the file but gave a
/// descriptor beyond the 16-bit handle, the result is -1 (EMFILE) and the file
/// stays made, or truncated.
TORVANE_API int16_t block_create(FileBlock* block, const char* path, uint8_t access);
/// Flushes and closes. -1 when the flush fails (the file stays open, the pending
/// bytes are gone) or the platform close fails. A failed platform close leaves
/// the block as a close that succeeded does (`handle` -1, `mode` and `flags`
/// 0), since no system leaves anything to close after it: the block never
/// closes that number again, and it can be opened again.
TORVANE_API int16_t block_close(FileBlock* block);
/// Writes the pending bytes and empties the buffer. 0 done, -1 the pending
/// bytes did not reach the file.
///
/// On read data the unread bytes are skipped: the next read starts at the end
/// of the last fill (BufferedFile::flush keeps them). To drop the buffer and
/// keep the place, seek to the logical position instead:
/// block_seek64(block, block_tell64(block), FB_SEEK_START).
TORVANE_API int16_t block_flush(FileBlock* block);
/// block_flush, then the system's durability call (the guide's 'Syncing'). 0
/// done; -1 when the flush failed, or the system refused or failed (its errno:
/// EINVAL on a pipe or terminal; EIO when bytes written earlier did not reach
/// the medium).
TORVANE_API int16_t block_sync(FileBlock* block);
/// Refills the buffer with one platform read. Bytes brought; 0 at end of file
/// (FB_EOF) or on failure (FB_ERROR). Pending bytes are written first.
///
/// The fill reads at the file position, which with read data is the end of
/// the last fill, not the logical position: after a partial read (a header,
/// say) the unread bytes are skipped. Before a fill loop that follows reads,
/// move to the logical position: block_seek64(block, block_tell64(block),
/// FB_SEEK_START).
TORVANE_API int16_t block_fill(FileBlock* block);
/// Delivers up to n bytes; fewer only when a fill brought nothing. Pending
/// bytes are written first.
///
/// A read that takes exactly the unread bytes fills again before it returns:
/// at the end of a file it sets FB_EOF although it returns n, and on a pipe or
/// terminal it waits for more input. For a conversation over a pipe, where the
/// other side waits for an answer, read it with BufferedFile::get or
/// read_line (the guide's 'Pipes, terminals and sockets').
inline int16_t block_read(FileBlock* block, void* dest, int16_t n);
/// Stores n bytes; every platform write is one whole bufferful. n on success,
/// 0 on failure or for n <= 0. Read data is given back first (the guide's
/// 'Switching between reading and writing'). A full medium sets FB_EOF and,
/// here as in flush and close, ENOSPC (or the system's EDQUOT or EFBIG).
inline int16_t block_write(FileBlock* block, const void* src, int16_t n);

/// Flushes and moves to the start; clears FB_ERROR and FB_EOF first.
TORVANE_API int16_t block_rewind(FileBlock* block);
/// Moves the logical position; whence FB_SEEK_START, FB_SEEK_CURRENT (from the
/// logical position) or FB_SEEK_END. A forward move inside the unread bytes is
/// served from the buffer, with no call out of line; a move to exactly their
/// end, or beyond, goes to the file. Clears FB_EOF, and with it the trace of a
/// write that fell short: flush and check before positioning when every loss
/// must be seen. 0 moved; -1 when the pending bytes did not reach the file
/// (FB_ERROR or FB_EOF, the bytes dropped) or the move failed (FB_ERROR, the
/// logical position kept): a target before the start, one beyond INT32_MAX
/// (EOVERFLOW), a file that cannot be positioned, or a whence above 2
/// (EINVAL), refused before anything is written. A move inside the unread
/// bytes is not checked against INT32_MAX: it and block_read can take the
/// logical position past it, and block_tell then fails. Past 2 GiB use
/// block_seek64 and block_tell64.
inline int16_t block_seek(FileBlock* block, int32_t offset, uint8_t whence);
/// The logical position, 0 to INT32_MAX, with the buffer left as it is. -1
/// with FB_ERROR when the file cannot be positioned or the position does not
/// fit in 32 bits (EOVERFLOW). FB_ERROR then stands although no byte was lost,
/// as after a refused whence; block_tell64 has no such limit.
TORVANE_API int32_t block_tell(FileBlock* block);
/// block_seek for files of any size: 64-bit offsets, no limit but the system's.
inline int16_t block_seek64(FileBlock* block, int64_t offset, uint8_t whence);
/// block_tell for files of any size.
TORVANE_API int64_t block_tell64(FileBlock* block);
/// Reads n bytes (0 to 32,767) at `position` through a fill that starts on a
/// multiple of the buffer size: block_seek64 to `position` rounded down to
/// that multiple, block_fill, a relative block_seek64 to `position` (served
/// from the buffer when the fill reached it) and block_read of n, in one call.
/// The bytes, the result, the logical position and the flags are those of
/// block_seek64(block, position, FB_SEEK_START) and block_read(block, dest,
/// n). With a buffer of 4,096 bytes every fill is one page of the system's
/// cache, which costs less than a fill that straddles two: use it for reads at
/// random positions. Against the seek and the read it costs at most one more
/// platform read, when the request crosses a bufferful boundary, and at or
/// past the end of the file one more seek and one more read. It always seeks
/// and fills, also when the buffer holds the bytes. When the aligned fill
/// fails (FB_ERROR), the move to `position` goes to the file and block_read's
/// own fill tries again, so the bytes may still come (after a seek and a
/// read, the same failure gives fewer). Pending bytes are
/// written first; 0, with nothing delivered, when that write fails (FB_ERROR
/// or FB_EOF, the bytes dropped) or a seek fails (a position before the
/// start: EINVAL, FB_ERROR).
TORVANE_API int16_t block_read_at(FileBlock* block, int64_t position, void* dest, int16_t n);
/// Reads up to n bytes at `position` straight into `dest` with one platform
/// call, past the buffer, and keeps the logical position. With nothing
/// pending, the file position and the buffer stay as they were, read data
/// included. Pending bytes are written first (then the buffer is empty); when
/// that write fails, nothing is read and the flags are the flush's. The bytes
/// read: fewer at the end of the file, with no flag set; 0 on failure
/// (FB_ERROR), for n <= 0 (nothing touched, nothing written), for a position
/// before the start (EINVAL, nothing written) or beyond what the system can
/// reach (EOVERFLOW, after the pending bytes), both with no flag set, and
/// without a file (EBADF, FB_ERROR). Its cost: Linux one pread; Windows three
/// calls (the file pointer asked for, ReadFile at the offset, the pointer put
/// back); DOS four INT 21h calls (42h for the position, 42h, 3Fh, 42h back).
TORVANE_API int16_t block_pread(FileBlock* block, int64_t position, void* dest, int16_t n);
/// Writes n bytes from `src` at `position` as block_pread reads them. The
/// results, the pending bytes and the refusals are block_pread's, and the bytes
/// written are n, fewer when the medium takes only part (FB_EOF without read
/// data, the sign of a short write that close_checked() reports). Sharp edge:
/// read data in the buffer is given up, as block_seek64(block,
/// block_tell64(block), FB_SEEK_START) gives it up (FB_EOF cleared), whether
/// the write touched its bytes or not (a refused position keeps it), so edits
/// made through block_data and not yet written back are lost. Call
/// block_writeback first to keep them.
TORVANE_API int16_t block_pwrite(FileBlock* block, int64_t position, const void* src, int16_t n);
/// Writes the last fill back over the stretch it came from. The buffer is then
/// drained (flush before the next block_read) and the logical position is the
/// end of that stretch. The whole fill is written, changed or not: a change
/// made meanwhile to the same stretch through another block is lost. The bytes
/// written back (the last fill's `count`); 0 when the move back failed
/// (FB_ERROR, buffer untouched), the write failed (FB_ERROR) or fell short
/// (FB_EOF, buffer drained), and, with nothing changed, when the last fill
/// brought nothing, nothing was filled or bytes are pending.
TORVANE_API int16_t block_writeback(FileBlock* block);

}  // namespace torvane

// The inline bodies of block_read, block_write, block_seek and block_seek64.
#include <torvane/filelib/detail/block_fast_path.h>
