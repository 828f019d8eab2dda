#pragma once

/// @file
/// The file object that owns a block, block allocation, and deletion by name.
/// The rules its calls share are in the guide: 'The buffer and its states',
/// 'The flags', 'Losses', 'errno', 'Opening a file', 'Without a block',
/// 'Chunks of 24,576'.

#include <cstdint>
#if !defined(TORVANE_DOS)
#include <string>
#endif

#include <torvane/common/export.h>
#include <torvane/filelib/detail/always_inline.h>
#include <torvane/filelib/file_block.h>

namespace torvane {

namespace detail {
/// What a file object without a block points at, in place of null: a header
/// without a file, room or read data, on which the inline calls pass every
/// call to the slow path, so the common call tests no pointer. Never written.
/// Its `size` 0, which no allocated block has, tells it apart, not its
/// address (a shared library bound to its own symbols has its own copy).
extern TORVANE_API const FileBlock block_none;
}  // namespace detail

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
/// A failed call sets errno as the guide's 'errno' says; a call on an object
/// without a block is the guide's 'Without a block'.
class TORVANE_API BufferedFile {
public:
    /// Opens `name` as it is, or creates it empty when it is missing (the
    /// guide's 'Opening a file': access, buffer size, failure, FIFOs). With
    /// `access` 0 a missing file ends the program instead, with "<name> missing"
    /// at once (on standard output, status 255), without writing other files'
    /// pending bytes; open() opens without either. "Missing" also stands for a
    /// name that exists but cannot be reached (a path through a file, a folder
    /// that may not be searched). A null name is the empty name. A dangling
    /// symbolic link gets its target created.
    BufferedFile(const char* name, uint16_t access, uint16_t buffer_size);
    /// Starts the file afresh: creates it, or truncates it when it exists,
    /// with block_create (through a link to its target, a device kept a
    /// device), open for reading and writing. Otherwise as the constructor,
    /// with no fatal path.
    static BufferedFile create(const char* name, uint16_t access, int32_t buffer_size);
    /// Owns `handle`, a file the program already has open (a POSIX descriptor,
    /// a C runtime descriptor on Windows, a DOS handle), from now on: the close
    /// closes it. The access, which the handle must allow, is recorded as an
    /// open records it, FB_ACCESS_APPEND moving to the end once. On failure no
    /// block, and the handle stays open and the caller's, as with fdopen: a
    /// negative handle (EBADF), one beyond the 16-bit range (EMFILE), a size
    /// refused (EINVAL), no memory (ENOMEM), an append whose move to the end
    /// failed (ESPIPE on a pipe).
    static BufferedFile from_handle(int32_t handle, uint16_t access, int32_t buffer_size);
    /// Standard input through a copy of its handle, opened FB_ACCESS_READ (the
    /// guide's 'Standard streams'); a closed standard input gives EBADF.
    static BufferedFile standard_input(int32_t buffer_size = 0);
    /// Standard output through a copy of its handle, opened FB_ACCESS_WRITE
    /// (the guide's 'Standard streams'). Buffered on a terminal too: flush()
    /// after a line that a user must see at once, close_checked() before
    /// exit(), and flush std::cout or printf before writing here (and the
    /// other way round).
    static BufferedFile standard_output(int32_t buffer_size = 0);
    /// Standard error as standard_output() gives standard output: buffered
    /// (unlike stderr), so flush() after each message.
    static BufferedFile standard_error(int32_t buffer_size = 0);
    /// Closes the file if the object still owns it, as close() does.
    ~BufferedFile();
    /// Not copyable: one object owns a block.
    BufferedFile(const BufferedFile&) = delete;
    /// Not copyable: one object owns a block.
    BufferedFile& operator=(const BufferedFile&) = delete;
    /// Takes the other object's block; the other then owns none.
    BufferedFile(BufferedFile&& other) noexcept;
    /// Closes this object's file, if any, as close() does, then takes the
    /// other's block.
    BufferedFile& operator=(BufferedFile&& other) noexcept;

    /// Reads `count` bytes, in chunks (the guide's 'Chunks of 24,576'). True
    /// for a count of 0 or less and for a short read, false when a chunk
    /// delivered nothing: read_count() says how much arrived. After a short
    /// chunk the next one is still asked for, at its own offset in `buffer`,
    /// so on a file that grows meanwhile the buffer can hold a gap while tell()
    /// counts every byte delivered.
    bool read(void* buffer, int32_t count);
    /// Offers `count` bytes, in chunks; a chunk that does not reach the file is
    /// recorded as a loss (the guide's 'Losses'). Every chunk is offered even
    /// after one failed, so later chunks land where the lost bytes belonged:
    /// the file is short and every later byte sits at the wrong offset. Where
    /// that matters, write at most 24,576 bytes a call and check flush().
    void write(const void* buffer, int32_t count);
    /// Writes what is pending, closes the file and releases the block,
    /// reporting nothing (close_checked() reports). Calling it again does
    /// nothing.
    void close();
    /// The owned block, nullptr when none. A loss inside a block call on it is
    /// that call's to report (the guide's 'Losses').
    FileBlock* block() const { return owns_block() ? block_ : nullptr; }
    /// The object owns a block (and with it a file).
    explicit operator bool() const { return owns_block(); }
    /// The object owns a block (and with it a file).
    bool is_open() const { return owns_block(); }

    /// Moves the logical position as block_seek64 does (whence FB_SEEK_START,
    /// FB_SEEK_CURRENT or FB_SEEK_END): 0, or -1. Inline: a move inside the
    /// unread bytes costs no call out of line. Unlike block_seek64, a move from
    /// FB_SEEK_CURRENT to any position from the start of the last fill to its
    /// end (a step back over bytes read) is served in the buffer too, with no
    /// system call, on a pipe as well. Other moves, and every move from the
    /// start or the end, ask the system (the guide's 'Pipes, terminals and
    /// sockets'). Pending bytes that do not reach the file are a loss, which
    /// the seek does not clear.
    int16_t seek(int64_t offset, uint8_t whence);
    /// The logical position (block_tell64), or -1.
    int64_t tell();
    /// Writes the pending bytes, leaving read data in the buffer as it is, so
    /// that no unread byte is skipped (block_flush skips them). 0, or -1 while
    /// a loss is recorded (the guide's 'Losses').
    int16_t flush();
    /// Closes as close() does: 0, or -1 while a loss is recorded (the guide's
    /// 'Losses'), else with the platform close's errno. The object owns no
    /// block afterwards, whatever the result, and the file is closed once:
    /// after a failed platform close nothing is left to close. It does not
    /// sync(): a write-back error that the system reports only later (a network
    /// file system) is seen by sync() alone.
    int16_t close_checked();
    /// Reads `count` bytes at `position` through fills aligned to the buffer
    /// size: block_read_at for the first chunk, then block_read for each
    /// further one, as read() does, so that only the first fill seeks. The
    /// bytes, the logical position and the flags afterwards are those of
    /// seek(position, FB_SEEK_START) and read(buffer, count). The bytes
    /// delivered from the start of `buffer`: `count`, or fewer when a chunk
    /// came back short (FB_EOF at the end of the file, FB_ERROR on a failure),
    /// after which no chunk is asked for. 0 when a seek failed (a position
    /// before the start: EINVAL) or pending bytes did not reach the file, and
    /// for a count of 0 or less.
    int32_t read_at(int64_t position, void* buffer, int32_t count);

    /// Opens an existing file with an FB_ACCESS_* code (FB_ACCESS_READ
    /// included); never creates one and never ends the program. A missing file
    /// or a refused open gives no block and the system's errno (ENOENT,
    /// EACCES, ...), with nothing created or changed and no descriptor left
    /// open; so does a directory (EISDIR; EACCES on Windows and DOS). As the
    /// guide's 'Opening a file' otherwise.
    static BufferedFile open(const char* name, uint16_t access, int32_t buffer_size);
    /// Reads up to `count` bytes, in chunks, as fread does: the bytes
    /// delivered, `count` when all arrived, fewer at the end of the file
    /// (eof()) or after a failure (error()); it stops at the first chunk that
    /// comes back short. 0 for a count of 0 or less.
    int32_t read_count(void* buffer, int32_t count);
    /// Reads `count` bytes at `position` past the buffer, keeping the logical
    /// position: block_pread in chunks, each at the position after the bytes
    /// before it, stopping at the first short one; the buffer is kept as
    /// block_pread keeps it. The bytes read; 0 for a count of 0 or less and
    /// when pending bytes did not reach the file; -1 when the position is
    /// refused (EINVAL before the start, EOVERFLOW beyond the system's reach:
    /// never taken for the end of the file). A chunk beyond the reach after
    /// bytes came ends the call with those bytes.
    int32_t pread(int64_t position, void* buffer, int32_t count);
    /// Writes `count` bytes at `position` past the buffer, keeping the logical
    /// position: block_pwrite in chunks as pread() reads them, with its
    /// results. The bytes written, fewer when the medium took only part (FB_EOF,
    /// and a loss recorded). Read data is given up, and edits through
    /// block_data with it, as block_pwrite gives it up.
    int32_t pwrite(int64_t position, const void* buffer, int32_t count);

    /// A read met the end of the file: FB_EOF while the buffer holds read data
    /// (the guide's 'The flags').
    bool eof() const { return (block_->flags & (FB_EOF | FB_FILLED)) == (FB_EOF | FB_FILLED); }
    /// A loss is recorded or FB_ERROR is set (the guide's 'Losses'); changes
    /// nothing.
    bool error() const;
    /// The program has seen the loss: clears the loss record, FB_ERROR and
    /// FB_EOF, as clearerr does. Later losses are recorded afresh.
    void clear_error();
    /// Writes the pending bytes, then makes the durability call (the guide's
    /// 'Syncing'). 0, or -1 while a loss is recorded (the guide's 'Losses'):
    /// a failed durability call is recorded, so every later sync() fails too.
    /// A file that cannot take the call fails this sync() alone, with its
    /// errno.
    int16_t sync();

    // A byte and a line at a time. Unlike read(), which fills again when it
    // takes the last unread byte, these fill only when no unread byte is left
    // (the guide's 'Pipes, terminals and sockets'). They switch between
    // reading and writing as read() and write() do (the guide's 'Switching
    // between reading and writing'). Inline: a call that the buffer serves is
    // a compare and a load or store.

    /// The next byte, 0 to 255. Afterwards the buffer holds read data with
    /// `cursor` one byte on and `avail` one less. -1 at the end of the file
    /// (eof()) or on a failure (error()).
    int get();
    /// Writes one byte as write() of 1 does. Afterwards the buffer holds
    /// pending bytes, the byte among them at the old `cursor` (`cursor` and
    /// `count` one more, `avail` one less), or, when a full buffer went to the
    /// file, the byte alone. False when the byte was not taken: the full buffer
    /// could not be written (error()).
    bool put(unsigned char byte);
    /// Reads the bytes up to and including `delimiter`, at most `count`, into
    /// `buffer`, and returns how many; no zero is added. A longer line comes
    /// in pieces of `count` bytes, each call going on where the last stopped;
    /// a last line without a delimiter comes as it stands. '\\r' is a byte like
    /// any other, so a CR LF line ends with both. 0 at the end of the file and
    /// for a count of 0 or less; after a failure the bytes delivered before
    /// it, with error() true. The unread bytes are searched with memchr.
    int32_t read_line(void* buffer, int32_t count, unsigned char delimiter = '\n');
#if !defined(TORVANE_DOS)
    /// Replaces `line` with the next line, of any length, as the form above
    /// gives it, and returns its length. 0 at the end of the file, `line`
    /// empty; -1 on a read failure, error() true; -1 with errno ENOMEM when the
    /// string cannot grow (no exception leaves), error() unchanged; after
    /// either failure `line` holds the bytes so far. It allocates only when
    /// the capacity is too small, so one string reused over a file grows a
    /// handful of times. Not in the DOS build, which has no `<string>`.
    int32_t read_line(std::string& line, unsigned char delimiter = '\n');
#endif

    // The buffered bytes in place, for a parser that scans them where they lie.

    /// Points `*bytes` at the unread bytes and returns their number, filling
    /// only when none is left, as get() does. 0 at the end of the file (eof())
    /// and -1 on a failure (error()), `*bytes` null in both (and without a
    /// block). After a write it reads as read() does. The bytes stay valid
    /// until the next call on the object.
    int32_t peek(const unsigned char** bytes);
    /// Takes `count` of the unread bytes that peek() showed: 0 for 0 to all of
    /// them. Any other count gives -1 with errno EINVAL and changes nothing.
    /// It never writes, fills or calls the system.
    int16_t consume(int32_t count);

private:
    // AtomicFile gives the object the file it makes.
    friend class AtomicFile;

    static constexpr int32_t chunk_size = 24576;
    /// The part of `count` more bytes that one block call takes.
    static int32_t next_chunk(int32_t count) {
        return count < chunk_size ? count : chunk_size;
    }

    /// Allocates the block without a file; 0 means 4,096, above 32,767 no
    /// block (EINVAL).
    explicit BufferedFile(uint16_t buffer_size);
    /// A factory's buffer size for the constructor above: one below 0 or
    /// above 32,767 becomes one that it refuses.
    static uint16_t factory_size(int32_t buffer_size);
    /// Gives the block `handle` with the access an open records; on failure
    /// the block goes, the handle stays open, errno says why.
    void take_handle(int32_t handle, uint16_t access);
    /// A copy of standard stream `stream` (0, 1, 2) taken with `access`.
    static BufferedFile standard_stream(int32_t stream, uint16_t access, int32_t buffer_size);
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
#if !defined(TORVANE_DOS)
    int32_t read_line_pieces(std::string& line, unsigned char delimiter);
#endif
    int16_t seek_moving(int64_t offset, uint8_t whence);

    static FileBlock* none() {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): never written through
        return const_cast<FileBlock*>(&detail::block_none);
    }
    // From the header's fields, not the address: block_none alone has size 0.
    bool owns_block() const {
        return block_->size != 0;
    }

    /// Writes the pending bytes, if any; false, with the loss recorded, when
    /// they did not reach the file. The test is inline, so that a call with
    /// nothing pending costs no call out of line.
    bool write_pending() {
        return (block_->flags & FB_PENDING) == 0 || write_pending_bytes();
    }
    bool write_pending_bytes();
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
