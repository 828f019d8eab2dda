#pragma once

/// @file
/// The file object that owns a block, block allocation, and deletion by name.

#include <cstdint>

#include <torvane/common/export.h>
#include <torvane/filelib/detail/always_inline.h>
#include <torvane/filelib/file_block.h>

namespace torvane {

namespace detail {
/// What a file object without a block points at, in place of null: a header
/// without a file, without room and without read data, on which the inline
/// read and write pass every call on to the object's slow path, which knows it
/// before any block call. So the common call tests no pointer. Never written.
/// Its `size` 0, which no allocated block has, tells it apart, not its address:
/// so the test holds however the library is linked (a shared library bound to
/// its own symbols has a copy of its own).
extern TORVANE_API const FileBlock block_none;
}  // namespace detail

// Why a call failed: as with the block's calls (file_block.h), errno holds the
// reason the system gave for the call that failed. A construction that ends
// without a block leaves it as the failing allocation, create or open did.
// Read errno only after a call that failed: one that succeeded may leave a
// value behind (the constructor's existence test of a missing file, ENOENT).
//
// A platform call that a signal interrupts (EINTR) is made again, so an
// alarm() does not cut short a blocking open or read of a FIFO or terminal.

/// Allocates a block with a buffer of `size` bytes (1 to 32,767), without a
/// file (`handle` -1). Null when the heap refuses (ENOMEM) or the size is out
/// of range (EINVAL). The allocation holds more than the 12 + `size` bytes of
/// the block: in front of the header the file object's loss record, and on
/// Linux and Windows the room that puts the buffer on a 64-byte boundary
/// (`size` + 64 bytes in all on x86-64, `size` + 72 on s390x, `size` + 16 on
/// DOS).
TORVANE_API FileBlock* block_alloc(uint16_t size);

/// Closes the block's file if it has one (pending bytes are written), then
/// releases the block. Accepts null, or a block from block_alloc, nothing else
/// (a block made by hand is released by whoever made it). Always returns nullptr.
TORVANE_API FileBlock* block_free(FileBlock* block);

class AtomicFile;

/// A file and its buffer, owned from construction until close or destruction.
class TORVANE_API BufferedFile {
public:
    /// Opens `name` as it is, or creates it empty when it is missing. With
    /// `access` 0 a missing file ends the program instead, with "<name> missing"
    /// at once (on standard output, status 255), without writing other files' pending bytes; open()
    /// opens without either. "Missing" also stands for a name that exists
    /// but cannot be reached (a path through a file, a folder that may not be
    /// searched). A null name is the empty name. A dangling symbolic link
    /// gets its target created. The low 8 bits of `access` are the block's
    /// FB_ACCESS_* code; a buffer size of 0 means 4,096, one above 32,767 gives
    /// no block. On failure the object owns no block; a missing file may be left
    /// created, empty (its descriptor did not fit the 16-bit handle).
    ///
    /// A FIFO opens as open(2) opens it: FB_ACCESS_READ waits for a writer,
    /// FB_ACCESS_WRITE for a reader, FB_ACCESS_APPEND fails (ESPIPE), and
    /// FB_ACCESS_READWRITE (and create()) opens at once, so bytes that nobody
    /// reads are lost at the close and a write larger than the pipe waits
    /// forever.
    BufferedFile(const char* name, uint16_t access, uint16_t buffer_size);
    /// Starts the file afresh: creates it, or truncates it when it exists. It
    /// uses block_create (through a link to its target, a device kept a device),
    /// open for reading and writing. Otherwise as the constructor, with no fatal
    /// path: on failure the object owns no block, and a file made or truncated
    /// before its descriptor proved too large for the handle stays so.
    static BufferedFile create(const char* name, uint16_t access, uint16_t buffer_size);
    /// Closes the file if the object still owns it.
    ~BufferedFile();
    /// Not copyable: one object owns a block.
    BufferedFile(const BufferedFile&) = delete;
    /// Not copyable: one object owns a block.
    BufferedFile& operator=(const BufferedFile&) = delete;
    /// Takes the other object's block; the other then owns none.
    BufferedFile(BufferedFile&& other) noexcept;
    /// Closes this object's file, if any, then takes the other's block.
    BufferedFile& operator=(BufferedFile&& other) noexcept;

    /// Reads `count` bytes in chunks of at most 24,576. False when a chunk
    /// delivered nothing, or when the object owns no block; true for a count of
    /// 0 or less and for a short read: read_count() says how much arrived.
    /// Each chunk goes to its own offset in `buffer`, also after a short one,
    /// so on a file that grows meanwhile the buffer can hold a gap while
    /// tell() counts every byte delivered.
    bool read(void* buffer, int32_t count);
    /// Offers `count` bytes in chunks of at most 24,576; a chunk that does not
    /// reach the file is recorded as a loss (the guide, "Losses"). Does nothing without a block.
    /// Every chunk is offered even after one failed, so later chunks land where
    /// the lost bytes belonged: the file is short and every later byte sits at
    /// the wrong offset. Where that matters, write at most 24,576 bytes a call
    /// and check flush().
    void write(const void* buffer, int32_t count);
    /// Writes what is pending, closes the file and releases the block. Calling
    /// it again does nothing.
    void close();
    /// The owned block, nullptr when none. A loss inside a block call on this
    /// block is reported only by that call's result and the flags; flush(),
    /// sync(), close_checked() and error() do not see it (error() still shows an
    /// FB_ERROR that the call left). Pending bytes that a block call left are
    /// the object's to write, and a loss there is recorded.
    FileBlock* block() const { return owns_block() ? block_ : nullptr; }

    // Without a block, seek, tell, flush, sync and close_checked give -1 with
    // errno EBADF.

    /// Moves the logical position: block_seek64 on the owned block. Whence
    /// FB_SEEK_START, FB_SEEK_CURRENT or FB_SEEK_END; inline as block_seek64 is: a move inside the
    /// unread bytes costs no call out of line. Pending bytes that do not reach the file are
    /// recorded as a loss, which the seek does not clear.
    int16_t seek(int64_t offset, uint8_t whence);
    /// block_tell64 on the owned block: the logical position, -1 on failure.
    int64_t tell();
    /// Writes the pending bytes, leaving read data in the buffer as it is, so
    /// that no unread byte is skipped (block_flush skips them). 0, or -1 with
    /// the recorded errno while a loss is recorded (the guide, "Losses").
    int16_t flush();
    /// Closes as close() does, and says whether every byte written through the
    /// object's own calls reached the file (the guide, "Losses"): 0, or -1 with the
    /// recorded errno while a loss is recorded, else with the platform close's.
    /// The object owns no block afterwards, whatever the result, and the file is
    /// closed once: after a failed platform close nothing is left to close.
    /// It does not sync(): a write-back error that the system reports only
    /// later (a network file system) is seen by sync() alone.
    int16_t close_checked();
    /// Reads `count` bytes at `position` through fills aligned to the buffer
    /// size. It uses block_read_at for the first chunk of at most 24,576 bytes, then block_read for
    /// each further one, as read() does, so that only the first fill seeks. Each fill starts on a
    /// multiple of the buffer size; the bytes, the logical position and the flags afterwards are
    /// those of seek(position, FB_SEEK_START) and read(buffer, count). The bytes delivered, which
    /// fill the buffer from its start: `count`, or fewer when a chunk came back short (end of file,
    /// FB_EOF; a failed read, FB_ERROR), after which no chunk is asked for.
    /// 0 when a seek failed (a position before the start: EINVAL) or pending
    /// bytes did not reach the file, and for a count of 0 or less, which
    /// touches nothing; -1 with errno EBADF without a block.
    int32_t read_at(int64_t position, void* buffer, int32_t count);

    /// Opens an existing file with an FB_ACCESS_* code (FB_ACCESS_READ
    /// included); never creates one and never ends the program. A missing file
    /// or a refused open gives an object without a block and the system's
    /// errno (ENOENT, EACCES, ...), with nothing created or changed and no
    /// descriptor left open; so does a directory (EISDIR; EACCES on Windows
    /// and DOS). A FIFO opens as with the constructor (FB_ACCESS_READ waits for
    /// a writer). A buffer size of 0 means 4,096, one above 32,767 gives no
    /// block (EINVAL).
    static BufferedFile open(const char* name, uint16_t access, uint16_t buffer_size);
    /// Reads up to `count` bytes into `buffer` and says how many arrived, as
    /// fread does. The bytes delivered: `count` when all arrived, fewer at the end of the file
    /// (eof()) or after a failure (error()); it stops at the first chunk that
    /// comes back short. 0 for a count of 0 or less, touching nothing; -1 with
    /// errno EBADF without a block.
    int32_t read_count(void* buffer, int32_t count);
    /// Reads `count` bytes at `position`, past the buffer, keeping the logical
    /// position. It calls block_pread in chunks of at most
    /// 24,576 bytes, each at the position after the bytes before it, stopping
    /// at the first short chunk; the logical position and the buffer are kept
    /// as block_pread keeps them. The bytes read; 0 for a count of 0 or less
    /// (nothing touched) and when pending bytes did not reach the file; -1
    /// when the position is refused (errno EINVAL before the start, EOVERFLOW
    /// beyond the system's reach: never taken for the end of the file) or
    /// without a block (EBADF). A chunk beyond the reach after bytes came ends
    /// the call with those bytes.
    int32_t pread(int64_t position, void* buffer, int32_t count);
    /// Writes `count` bytes at `position`, past the buffer, keeping the logical
    /// position. It calls block_pwrite in chunks as pread() reads them, with its
    /// results: the bytes written, fewer when the
    /// medium took only part (FB_EOF, and a loss recorded with the system's errno).
    /// Read data is given up, edits through block_data with it, as
    /// block_pwrite gives it up.
    int32_t pwrite(int64_t position, const void* buffer, int32_t count);

    /// A read met the end of the file: FB_EOF while the buffer holds read
    /// data. False without a block.
    bool eof() const { return (block_->flags & (FB_EOF | FB_FILLED)) == (FB_EOF | FB_FILLED); }
    /// A loss is recorded (the guide, "Losses") or FB_ERROR is set (a platform call
    /// failed: also a failed read, a refused whence or a failed tell, which lose
    /// nothing). False without a block.
    bool error() const;
    /// The program has seen the loss: clears the loss record, FB_ERROR and
    /// FB_EOF, as clearerr does. Later losses are recorded afresh. Does nothing
    /// without a block, errno included.
    void clear_error();
    /// Writes the pending bytes, then makes the system's durability call on the
    /// file, as block_sync does (fsync; _commit on Windows; DOS's commit). 0, or
    /// -1 with the recorded errno while a loss is recorded (the guide, "Losses"). A
    /// failed durability call is recorded and so final: the system reports a
    /// failed write-back once and may drop the bytes, so a later call that
    /// succeeds proves nothing. A file that cannot take the call (EINVAL or
    /// EROFS: a pipe, a terminal, a file system without it; EBADF on a
    /// read-only handle on Windows) fails that sync() alone, with that errno.
    /// It waits for the device (milliseconds a call on a disk: sync at the
    /// points that must survive) and makes no name durable: after creating or
    /// renaming a file, the directory needs its own sync (AtomicFile replaces a
    /// file with every sync it needs).
    int16_t sync();

    // A byte and a line at a time. Unlike read(), which fills again when it
    // takes the last unread byte, these fill only when no unread byte is left:
    // the byte that ends a line typed at a terminal, or the last byte a pipe's
    // writer sent, comes back at once. After a put() they read as read() does
    // after write() (the pending bytes are written first); put() after them
    // writes as write() does after read() (at the logical position). Inline:
    // a call that the buffer serves is a compare and a load or store.

    /// The next byte, 0 to 255. Afterwards the buffer holds read data with
    /// `cursor` one byte on and `avail` one less. -1 at the end of the file
    /// (eof()) or on a failure (error()); -1 with errno EBADF without a block.
    int get();
    /// Writes one byte as write() of 1 does. Afterwards the buffer holds
    /// pending bytes, the byte among them at the old `cursor` (`cursor` and
    /// `count` one more, `avail` one less), or, when a full buffer went to the
    /// file, the byte alone. False when the byte was not taken: the full
    /// buffer could not be written (error()); false with errno EBADF without a
    /// block.
    bool put(unsigned char byte);
    /// Reads the bytes up to and including `delimiter`, at most `count`, into
    /// `buffer`, and returns how many; no zero is added. A longer line comes
    /// in pieces of `count` bytes, each call going on where the last stopped;
    /// a last line without a delimiter comes as it stands. '\\r' is a byte like
    /// any other, so a CR LF line ends with both. 0 at the end of the file, and
    /// for a count of 0 or less, which touches nothing; after a failure the
    /// bytes delivered before it, with error() true; -1 with errno EBADF
    /// without a block. The unread bytes are searched with memchr.
    int32_t read_line(void* buffer, int32_t count, unsigned char delimiter = '\n');

private:
    // AtomicFile gives the object the file it makes.
    friend class AtomicFile;

    static constexpr int32_t chunk_size = 24576;
    /// The part of `count` more bytes that one block call takes.
    static int32_t next_chunk(int32_t count) { return count < chunk_size ? count : chunk_size; }

    /// Allocates the block without a file; 0 means 4,096.
    explicit BufferedFile(uint16_t buffer_size);
    /// Without a block.
    struct NoBlock {};
    explicit BufferedFile(NoBlock /*none*/) : block_(none()) {}

    // The rest of read() and write(): one chunk (1 to 24,576 bytes) that the
    // buffer could not serve, and any other count.
    bool read_refill(void* buffer, int32_t count);
    void write_drain(const void* buffer, int32_t count);
    bool read_chunks(void* buffer, int32_t count);
    /// pread() and pwrite(): `transfer` is block_pread or block_pwrite, telling
    /// a refused position apart.
    template <typename Bytes, typename Transfer>
    int32_t chunks_at(int64_t position, Bytes* bytes, int32_t count, Transfer transfer);
    void write_chunks(const void* buffer, int32_t count);
    int32_t read_count_chunks(void* buffer, int32_t count);

    // The rest of get(), put(), read_line() and seek() where the buffer does
    // not serve them.
    int get_refill();
    bool put_drain(unsigned char byte);
    int32_t read_line_rest(void* buffer, int32_t count, unsigned char delimiter);
    int16_t seek_moving(int64_t offset, uint8_t whence);

    static FileBlock* none() {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): never written through
        return const_cast<FileBlock*>(&detail::block_none);
    }
    // From the header's fields, not the address: block_none alone has size 0.
    bool owns_block() const { return block_->size != 0; }

    /// Writes the pending bytes, if any; false, with the loss recorded, when
    /// they did not reach the file.
    bool write_pending();
    /// Records `reason` (an errno) unless a loss is already recorded.
    void record_loss(int reason);
    /// The loss record: 0, or -1 with its errno.
    int16_t report_loss() const;

    FileBlock* block_;  ///< the owned block, or none() (never null)
};

/// Deletes the file if the name exists. A file that the system will not remove
/// (on Windows one that is open or read-only) stays, and nothing is reported;
/// block_create, which truncates, starts a file afresh whatever it holds.
TORVANE_API void delete_if_exists(const char* name);

// One chunk served by the buffer, the common case, tests no pointer: without
// a block, block_ is none(), which no fast path serves.
TORVANE_ALWAYS_INLINE inline bool BufferedFile::read(void* buffer, int32_t count) {
    if (static_cast<uint32_t>(count) - 1U >= uint32_t{chunk_size}) {
        return read_chunks(buffer, count);
    }
    return detail::block_read_buffered(block_, buffer, static_cast<int16_t>(count)) ||
           read_refill(buffer, count);
}

TORVANE_ALWAYS_INLINE inline int32_t BufferedFile::read_count(void* buffer, int32_t count) {
    if (static_cast<uint32_t>(count) - 1U < uint32_t{chunk_size} &&
        detail::block_read_buffered(block_, buffer, static_cast<int16_t>(count))) {
        return count;
    }
    return read_count_chunks(buffer, count);
}

TORVANE_ALWAYS_INLINE inline void BufferedFile::write(const void* buffer, int32_t count) {
    if (static_cast<uint32_t>(count) - 1U >= uint32_t{chunk_size}) {
        write_chunks(buffer, count);
    } else if (!detail::block_write_buffered(block_, buffer, static_cast<int16_t>(count))) {
        write_drain(buffer, count);
    }
}

TORVANE_ALWAYS_INLINE inline int BufferedFile::get() {
    const int byte = detail::block_get_buffered(block_);
    return byte >= 0 ? byte : get_refill();
}

TORVANE_ALWAYS_INLINE inline bool BufferedFile::put(unsigned char byte) {
    return detail::block_put_buffered(block_, byte) || put_drain(byte);
}

TORVANE_ALWAYS_INLINE inline int32_t BufferedFile::read_line(void* buffer, int32_t count,
                                                             unsigned char delimiter) {
    const int32_t n = detail::block_line_buffered(block_, buffer, count, delimiter);
    return n > 0 ? n : read_line_rest(buffer, count, delimiter);
}

TORVANE_ALWAYS_INLINE inline int16_t BufferedFile::seek(int64_t offset, uint8_t whence) {
    if (detail::block_skip_buffered(block_, offset, whence)) {
        return 0;
    }
    return seek_moving(offset, whence);
}

}  // namespace torvane
