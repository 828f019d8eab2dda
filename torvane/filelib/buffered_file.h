#pragma once

/// @file
/// The file object that owns a block, block allocation, and deletion by name.

#include <cstdint>

#include <torvane/filelib/file_block.h>

namespace torvane {

namespace detail {
/// What a file object without a block points at, in place of null: a header
/// without a file, without room and without read data, on which the inline
/// read and write pass every call on to the object's slow path, which knows it
/// before any block call. So the common call tests no pointer. Never written.
extern const FileBlock block_none;
}  // namespace detail

// Why a call failed: as with the block's calls (file_block.h), errno holds the
// reason the system gave for the call that failed. A construction that ends
// without a block leaves it as the failing allocation, create or open did.

/// Allocates a block with a buffer of `size` bytes (1 to 32,767), without a
/// file (`handle` -1). Null when the heap refuses (ENOMEM) or the size is out
/// of range (EINVAL).
FileBlock* block_alloc(uint16_t size);

/// Closes the block's file if it has one (pending bytes are written), then
/// releases the block. Accepts null. Always returns nullptr.
FileBlock* block_free(FileBlock* block);

/// A file and its buffer, owned from construction until close or destruction.
class BufferedFile {
public:
    /// Opens `name` as it is; a missing file is created empty unless `access` is
    /// 0, when the program ends with "<name> missing" at once, without writing
    /// other files' pending bytes; "missing" also stands for a name that exists
    /// but cannot be reached (a path through a file, a folder that may not be
    /// searched). A null name is the empty name. A dangling symbolic link
    /// gets its target created. The low 8 bits of `access` are the block's
    /// FB_ACCESS_* code; a buffer size of 0 means 4,096, one above 32,767 gives
    /// no block. On failure the object owns no block; a missing file may be left
    /// created, empty (its descriptor did not fit the 16-bit handle).
    BufferedFile(const char* name, uint16_t access, uint16_t buffer_size);
    /// Starts the file afresh: creates it, or truncates it when it exists, with
    /// block_create (through a link to its target, a device kept a device),
    /// open for reading and writing. Otherwise as the constructor, with no fatal
    /// path: on failure the object owns no block, and a file made or truncated
    /// before its descriptor proved too large for the handle stays so.
    static BufferedFile create(const char* name, uint16_t access, uint16_t buffer_size);
    /// Closes the file if the object still owns it.
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    /// Takes the other object's block; the other then owns none.
    BufferedFile(BufferedFile&& other) noexcept;
    /// Closes this object's file, if any, then takes the other's block.
    BufferedFile& operator=(BufferedFile&& other) noexcept;

    /// Reads `count` bytes in chunks of at most 24,576. False when a chunk
    /// delivered nothing, or when the object owns no block; true for a count of
    /// 0 or less and for a short read, so compare tell() before and after to
    /// learn how much arrived.
    bool read(void* buffer, int32_t count);
    /// Offers `count` bytes in chunks of at most 24,576; failures show only in
    /// the block's flags and close_checked(). Does nothing without a block.
    /// Every chunk is offered even after one failed, so later chunks land where
    /// the lost bytes belonged: the file is short and every later byte sits at
    /// the wrong offset. Where that matters, write at most 24,576 bytes a call
    /// and check flush().
    void write(const void* buffer, int32_t count);
    /// Writes what is pending, closes the file and releases the block. Calling
    /// it again does nothing.
    void close();
    /// The owned block, nullptr when none.
    FileBlock* block() const { return owns_block() ? block_ : nullptr; }

    // Without a block, seek, tell, flush and close_checked give -1 with errno
    // EBADF.

    /// block_seek64 on the owned block (FB_SEEK_START, FB_SEEK_CURRENT or
    /// FB_SEEK_END). A seek clears FB_EOF, and with it the trace of a write
    /// that fell short: a program that must see every loss calls flush() and
    /// checks it before it positions.
    int16_t seek(int64_t offset, uint8_t whence);
    /// block_tell64 on the owned block: the logical position, -1 on failure.
    int64_t tell();
    /// block_flush on the owned block: 0, or -1 when the pending bytes did not
    /// reach the file.
    int16_t flush();
    /// Closes as close() does, and says whether every byte written reached the
    /// file: 0 when the flush and the platform close succeeded and the flags
    /// show no loss; -1 when the flush or the close failed (errno from that
    /// call), when FB_ERROR is set (EIO), or when FB_EOF is set while the
    /// buffer holds no read data, the sign of a write that fell short (ENOSPC).
    /// The flags have no room for more, so the trace is partial: a seek clears
    /// FB_EOF and a rewind both flags, and a read or fill after a short write
    /// sets FB_FILLED, so a loss before them is no longer seen (a program that
    /// must see every loss checks flush() before it positions or reads).
    /// FB_ERROR also comes from a failed seek, tell or read, and a read that
    /// met the end followed by flush() leaves FB_EOF without read data: both
    /// give -1 here too. The object owns no block afterwards, whatever the
    /// result.
    int16_t close_checked();
    /// Reads `count` bytes at `position` into `buffer`: block_read_at for the
    /// first chunk of at most 24,576 bytes, then block_read for each further
    /// one, as read() does, so that only the first fill seeks. Each fill starts
    /// on a multiple of the buffer size; the bytes, the logical position and
    /// the flags afterwards are those of seek(position, FB_SEEK_START) and
    /// read(buffer, count). The bytes delivered, which fill the buffer from its
    /// start: `count`, or fewer when a chunk came back short (end of file,
    /// FB_EOF; a failed read, FB_ERROR), after which no chunk is asked for.
    /// 0 when a seek failed (a position before the start: EINVAL) or pending
    /// bytes did not reach the file, and for a count of 0 or less, which
    /// touches nothing; -1 with errno EBADF without a block.
    int32_t read_at(int64_t position, void* buffer, int32_t count);

    /// A read met the end of the file: FB_EOF while the buffer holds read
    /// data. False without a block.
    bool eof() const { return (block_->flags & (FB_EOF | FB_FILLED)) == (FB_EOF | FB_FILLED); }
    /// A platform call failed or a write was lost: FB_ERROR, or FB_EOF while
    /// the buffer holds no read data (a write that fell short). False without
    /// a block.
    bool error() const {
        return (block_->flags & FB_ERROR) != 0 || (block_->flags & (FB_EOF | FB_FILLED)) == FB_EOF;
    }

private:
    static constexpr int32_t chunk_size = 24576;
    /// The part of `count` more bytes that one block call takes.
    static int32_t next_chunk(int32_t count) { return count < chunk_size ? count : chunk_size; }

    /// Allocates the block without a file; 0 means 4,096.
    explicit BufferedFile(uint16_t buffer_size);

    // The rest of read() and write(): one chunk (1 to 24,576 bytes) that the
    // buffer could not serve, and any other count.
    bool read_refill(void* buffer, int32_t count);
    void write_drain(const void* buffer, int32_t count);
    bool read_chunks(void* buffer, int32_t count);
    void write_chunks(const void* buffer, int32_t count);

    static FileBlock* none() {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): never written through
        return const_cast<FileBlock*>(&detail::block_none);
    }
    bool owns_block() const { return block_ != none(); }

    FileBlock* block_;  ///< the owned block, or none() (never null)
};

/// Deletes the file if the name exists. A file that the system will not remove
/// (on Windows one that is open or read-only) stays, and nothing is reported;
/// block_create, which truncates, starts a file afresh whatever it holds.
void delete_if_exists(const char* name);

// One chunk served by the buffer, the common case, tests no pointer: without
// a block, block_ is none(), which no fast path serves.
inline bool BufferedFile::read(void* buffer, int32_t count) {
    if (static_cast<uint32_t>(count) - 1U >= uint32_t{chunk_size}) {
        return read_chunks(buffer, count);
    }
    return detail::block_read_buffered(block_, buffer, static_cast<int16_t>(count)) ||
           read_refill(buffer, count);
}

inline void BufferedFile::write(const void* buffer, int32_t count) {
    if (static_cast<uint32_t>(count) - 1U >= uint32_t{chunk_size}) {
        write_chunks(buffer, count);
    } else if (!detail::block_write_buffered(block_, buffer, static_cast<int16_t>(count))) {
        write_drain(buffer, count);
    }
}

}  // namespace torvane
