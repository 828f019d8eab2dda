#pragma once

// Every way of buffering that the benchmarks compare, each defined once here
// and used by the copy job's peers (peer.cpp), the workloads (workloads.cpp)
// and the record path (record_path_bench.cpp, record_path_count.cpp). One file
// of each way behind the same calls:
//
//     bool open(const char* path, Mode mode, int buffer);
//     long read(void* to, long n);           // bytes delivered: n, fewer at the end
//     bool write(const void* from, long n);
//     bool seek(long offset, uint8_t whence); // torvane::FB_SEEK_START, _CURRENT, _END
//     bool close();                          // false when a byte written was lost
//     bool update(Change change);            // change(bytes, n) on every bufferful, in place
//     int get();                             // the next byte, -1 at the end
//     bool put(unsigned char byte);          // one byte written
//     bool flush();                          // the pending bytes written
//
// The ways: LibraryFile (the file object), BlockFile (the block calls),
// StdioFile (C stdio, locked or unlocked calls), FilebufFile (std::filebuf),
// HandFile (a buffer written by hand over read, write and lseek). Each is given
// a buffer of `buffer` bytes; a read or write goes through it as that way does
// it. The floor of each workload, the least system-call work with that buffer,
// is in namespace floor below.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

namespace ways {

/// read: an existing file from its start; create: created or emptied, written;
/// update: an existing file read and written in place; append: written at the end.
enum class Mode { read, create, update, append };

/// A buffer allocated as the library allocates its block (malloc): not cleared.
class Buffer {
public:
    void allocate(int n) {
        bytes_.reset(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n))));
        size_ = bytes_ != nullptr ? static_cast<size_t>(n) : 0;
    }
    unsigned char* data() const { return bytes_.get(); }
    char* chars() const { return reinterpret_cast<char*>(bytes_.get()); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<unsigned char, Free> bytes_;
    size_t size_ = 0;
};

/// The system's origin for a whence of the library's.
inline int system_origin(uint8_t whence) {
    switch (whence) {
        case torvane::FB_SEEK_CURRENT:
            return SEEK_CUR;
        case torvane::FB_SEEK_END:
            return SEEK_END;
        default:
            return SEEK_SET;
    }
}

/// The library's access code for each mode.
inline uint8_t library_access(Mode mode) {
    switch (mode) {
        case Mode::read:
            return torvane::FB_ACCESS_READ;
        case Mode::append:
            return torvane::FB_ACCESS_APPEND;
        default:
            return torvane::FB_ACCESS_READWRITE;
    }
}

/// Fills, changes the bytes in the block's own buffer, writes them back.
template <class Change>
bool update_in_block(torvane::FileBlock* block, Change change) {
    for (;;) {
        const int16_t got = torvane::block_fill(block);
        if (got == 0) {
            return (block->flags & torvane::FB_ERROR) == 0;
        }
        change(torvane::block_data(block), got);
        if (torvane::block_writeback(block) != got) {
            return false;
        }
    }
}

/// The file object that programs hold; its update uses the block calls.
class LibraryFile {
public:
    bool open(const char* path, Mode mode, int buffer) {
        const auto size = static_cast<uint16_t>(buffer);
        if (mode == Mode::create) {  // created, or emptied in place
            file_.emplace(torvane::BufferedFile::create(path, torvane::FB_ACCESS_READWRITE, size));
        } else {
            file_.emplace(path, library_access(mode), size);
        }
        return file_->block() != nullptr;
    }
    /// n, or 0 when the object reports that a chunk delivered nothing.
    long read(void* to, long n) { return file_->read(to, static_cast<int32_t>(n)) ? n : 0; }
    /// The object reports nothing here: close_checked tells.
    bool write(const void* from, long n) {
        file_->write(from, static_cast<int32_t>(n));
        return true;
    }
    bool seek(long offset, uint8_t whence) { return file_->seek(offset, whence) == 0; }
    /// The bytes delivered of n at `position`, through a fill on a bufferful boundary.
    long read_at(long position, void* to, long n) {
        return file_->read_at(position, to, static_cast<int32_t>(n));
    }
    /// The bytes read of n at `position` in one call, past the buffer.
    long pread(long position, void* to, long n) {
        return file_->pread(position, to, static_cast<int32_t>(n));
    }
    /// n bytes written at `position` in one call, past the buffer.
    bool pwrite(long position, const void* from, long n) {
        return file_->pwrite(position, from, static_cast<int32_t>(n)) == n;
    }
    bool close() { return file_->close_checked() == 0; }
    template <class Change>
    bool update(Change change) {
        return update_in_block(file_->block(), change);
    }
    int get() { return file_->get(); }
    bool put(unsigned char byte) { return file_->put(byte); }
    bool flush() { return file_->flush() == 0; }

private:
    std::optional<torvane::BufferedFile> file_;
};

/// The block calls on a block of the library's allocation.
class BlockFile {
public:
    bool open(const char* path, Mode mode, int buffer) {
        block_ = torvane::block_alloc(static_cast<uint16_t>(buffer));
        if (block_ == nullptr) {
            return false;
        }
        writing_ = mode == Mode::create || mode == Mode::append;
        const uint8_t access = library_access(mode);
        return (mode == Mode::create ? torvane::block_create(block_, path, access)
                                     : torvane::block_open(block_, path, access)) == 0;
    }
    long read(void* to, long n) { return torvane::block_read(block_, to, static_cast<int16_t>(n)); }
    /// The block reports a loss in its flags: the close tells.
    bool write(const void* from, long n) {
        torvane::block_write(block_, from, static_cast<int16_t>(n));
        return true;
    }
    bool seek(long offset, uint8_t whence) {
        return torvane::block_seek64(block_, offset, whence) == 0;
    }
    /// On a file written FB_EOF means that the medium took no more.
    bool close() {
        const int failed = torvane::FB_ERROR | (writing_ ? torvane::FB_EOF : 0);
        const bool done = torvane::block_flush(block_) == 0 && (block_->flags & failed) == 0;
        const bool closed = torvane::block_close(block_) == 0;
        block_ = torvane::block_free(block_);
        return done && closed;
    }
    template <class Change>
    bool update(Change change) {
        return update_in_block(block_, change);
    }

private:
    torvane::FileBlock* block_ = nullptr;
    bool writing_ = false;
};

/// Every bufferful read into an array of the caller's, changed, and written back
/// over the bytes it came from, through the way's own calls.
template <class File, class Change>
bool update_by_bufferfuls(File& file, int buffer, Change change) {
    Buffer bytes;
    bytes.allocate(buffer);
    for (;;) {
        const long got = file.read(bytes.data(), buffer);
        if (got == 0) {
            return true;
        }
        change(bytes.data(), got);
        if (!file.seek(-got, torvane::FB_SEEK_CURRENT) || !file.write(bytes.data(), got) ||
            !file.turn_to_reading()) {
            return false;
        }
    }
}

/// C stdio with the buffer given by setvbuf; Unlocked: the unlocked read and
/// write calls.
template <bool Unlocked>
class StdioFile {
public:
    bool open(const char* path, Mode mode, int buffer) {
        static constexpr const char* how[] = {"rbe", "wbe", "r+be", "abe"};
        buffer_.allocate(buffer);
        file_ = std::fopen(path, how[static_cast<int>(mode)]);
        return file_ != nullptr &&
               std::setvbuf(file_, buffer_.chars(), _IOFBF, buffer_.size()) == 0;
    }
    long read(void* to, long n) {
        if constexpr (Unlocked) {
            return static_cast<long>(fread_unlocked(to, 1, static_cast<size_t>(n), file_));
        } else {
            return static_cast<long>(std::fread(to, 1, static_cast<size_t>(n), file_));
        }
    }
    bool write(const void* from, long n) {
        if constexpr (Unlocked) {
            return fwrite_unlocked(from, 1, static_cast<size_t>(n), file_) ==
                   static_cast<size_t>(n);
        } else {
            return std::fwrite(from, 1, static_cast<size_t>(n), file_) == static_cast<size_t>(n);
        }
    }
    bool seek(long offset, uint8_t whence) {
        return std::fseek(file_, offset, system_origin(whence)) == 0;
    }
    bool close() { return std::fclose(file_) == 0; }
    int get() {
        if constexpr (Unlocked) {
            return getc_unlocked(file_);
        } else {
            return std::getc(file_);
        }
    }
    bool put(unsigned char byte) {
        if constexpr (Unlocked) {
            return putc_unlocked(byte, file_) != EOF;
        } else {
            return std::putc(byte, file_) != EOF;
        }
    }
    bool flush() { return std::fflush(file_) == 0; }
    // Input may follow output only after a flush or a move.
    bool turn_to_reading() { return flush(); }
    template <class Change>
    bool update(Change change) {
        return update_by_bufferfuls(*this, static_cast<int>(buffer_.size()), change);
    }

private:
    std::FILE* file_ = nullptr;
    Buffer buffer_;
};

/// std::filebuf with the buffer given by pubsetbuf before the open.
class FilebufFile {
public:
    bool open(const char* path, Mode mode, int buffer) {
        using std::ios;
        static constexpr ios::openmode how[] = {ios::in, ios::out | ios::trunc, ios::in | ios::out,
                                                ios::out | ios::app};
        buffer_.allocate(buffer);
        file_.pubsetbuf(buffer_.chars(), buffer);
        return file_.open(path, how[static_cast<int>(mode)] | ios::binary) != nullptr;
    }
    long read(void* to, long n) { return file_.sgetn(static_cast<char*>(to), n); }
    bool write(const void* from, long n) {
        return file_.sputn(static_cast<const char*>(from), n) == n;
    }
    bool seek(long offset, uint8_t whence) {
        using std::ios;
        const ios::seekdir origin = whence == torvane::FB_SEEK_CURRENT ? ios::cur
                                    : whence == torvane::FB_SEEK_END   ? ios::end
                                                                       : ios::beg;
        return file_.pubseekoff(offset, origin) != std::streampos(-1);
    }
    bool close() { return file_.close() != nullptr; }
    int get() { return file_.sbumpc(); }
    bool put(unsigned char byte) {
        return file_.sputc(static_cast<char>(byte)) != std::filebuf::traits_type::eof();
    }
    bool flush() { return file_.pubsync() == 0; }
    bool turn_to_reading() { return flush(); }
    template <class Change>
    bool update(Change change) {
        return update_by_bufferfuls(*this, static_cast<int>(buffer_.size()), change);
    }

private:
    std::filebuf file_;
    Buffer buffer_;
};

/// A buffer written by hand over read(2), write(2) and lseek(2): every byte
/// through the buffer, one system call per bufferful, the rest written at the
/// close; a record that the buffer holds is one copy; a forward move inside
/// the unread bytes, or to their end, stays in memory. Append moves to the end
/// after the open, as the library does.
class HandFile {
public:
    bool open(const char* path, Mode mode, int buffer) {
        static constexpr int how[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR,
                                      O_RDWR | O_CREAT};
        buffer_.allocate(buffer);
        taken_ = filled_ = pending_ = 0;
        fd_ = ::open(path, how[static_cast<int>(mode)] | O_CLOEXEC, 0666);
        return fd_ >= 0 && (mode != Mode::append || ::lseek(fd_, 0, SEEK_END) >= 0);
    }
    long read(void* to, long n) {
        if (n <= filled_ - taken_) {
            std::memcpy(to, buffer_.data() + taken_, static_cast<size_t>(n));
            taken_ += n;
            return n;
        }
        auto* into = static_cast<unsigned char*>(to);
        long delivered = 0;
        while (delivered < n) {
            if (taken_ == filled_ && !refill()) {
                break;
            }
            const long take = n - delivered < filled_ - taken_ ? n - delivered : filled_ - taken_;
            std::memcpy(into + delivered, buffer_.data() + taken_, static_cast<size_t>(take));
            taken_ += take;
            delivered += take;
        }
        return delivered;
    }
    bool write(const void* from, long n) {
        const long size = static_cast<long>(buffer_.size());
        if (n <= size - pending_) {
            std::memcpy(buffer_.data() + pending_, from, static_cast<size_t>(n));
            pending_ += n;
            return true;
        }
        const auto* bytes = static_cast<const unsigned char*>(from);
        while (n > 0) {
            if (pending_ == size && !flush()) {
                return false;
            }
            const long put = n < size - pending_ ? n : size - pending_;
            std::memcpy(buffer_.data() + pending_, bytes, static_cast<size_t>(put));
            pending_ += put;
            bytes += put;
            n -= put;
        }
        return true;
    }
    bool seek(long offset, uint8_t whence) {
        if (!flush()) {
            return false;
        }
        const long unread = filled_ - taken_;
        const bool relative = whence == torvane::FB_SEEK_CURRENT;
        if (relative && offset >= 0 && offset <= unread) {
            taken_ += offset;
            return true;
        }
        taken_ = filled_ = 0;
        return ::lseek(fd_, relative ? offset - unread : offset, system_origin(whence)) >= 0;
    }
    bool close() {
        const bool flushed = flush();
        return ::close(fd_) == 0 && flushed;
    }
    int get() {
        if (taken_ == filled_ && !refill()) {
            return -1;
        }
        return buffer_.data()[taken_++];
    }
    bool put(unsigned char byte) {
        if (pending_ == static_cast<long>(buffer_.size()) && !flush()) {
            return false;
        }
        buffer_.data()[pending_++] = byte;
        return true;
    }
    bool flush() {
        const long n = pending_;
        pending_ = 0;
        return n == 0 || ::write(fd_, buffer_.data(), static_cast<size_t>(n)) == n;
    }
    /// The loop written by hand: read a bufferful, change it, move back, write it.
    template <class Change>
    bool update(Change change) {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got <= 0) {
                return got == 0;
            }
            change(buffer_.data(), got);
            if (::lseek(fd_, -got, SEEK_CUR) < 0 ||
                ::write(fd_, buffer_.data(), static_cast<size_t>(got)) != got) {
                return false;
            }
        }
    }

private:
    bool refill() {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        taken_ = 0;
        filled_ = got > 0 ? got : 0;
        return filled_ > 0;
    }

    int fd_ = -1;
    long taken_ = 0;    // reading: bytes of the buffer taken
    long filled_ = 0;   // reading: bytes the last read brought
    long pending_ = 0;  // writing: bytes waiting for the file
    Buffer buffer_;
};

// The floor of each workload: the least system-call work with a buffer of
// `buffer` bytes (whole-buffer reads and writes, pread and pwrite in place,
// one pread per random read, an O_APPEND open).
namespace floor {

/// A descriptor closed by the destructor.
struct Descriptor {
    explicit Descriptor(const char* path, int flags) { fd = ::open(path, flags | O_CLOEXEC, 0666); }
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

/// Whole bufferfuls from `in` to `out`.
inline bool copy(const char* in_path, const char* out_path, int buffer) {
    const Descriptor in(in_path, O_RDONLY);
    const Descriptor out(out_path, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<unsigned char> bytes(static_cast<size_t>(buffer));
    ssize_t got = 0;
    while ((got = ::read(in.fd, bytes.data(), bytes.size())) > 0) {
        if (::write(out.fd, bytes.data(), static_cast<size_t>(got)) != got) {
            return false;
        }
    }
    return in.fd >= 0 && out.fd >= 0 && got == 0;
}

/// Each bufferful read with pread, changed, and written back with pwrite.
template <class Change>
bool update(const char* path, int buffer, Change change) {
    const Descriptor file(path, O_RDWR);
    std::vector<unsigned char> bytes(static_cast<size_t>(buffer));
    off_t at = 0;
    ssize_t got = 0;
    while ((got = ::pread(file.fd, bytes.data(), bytes.size(), at)) > 0) {
        change(bytes.data(), got);
        if (::pwrite(file.fd, bytes.data(), static_cast<size_t>(got), at) != got) {
            return false;
        }
        at += got;
    }
    return file.fd >= 0 && got == 0;
}

/// One pread of a bufferful at each place, its first `record` bytes kept.
inline bool random(const char* path, int buffer, const std::vector<long>& places, long record,
                   unsigned char* to) {
    const Descriptor file(path, O_RDONLY);
    std::vector<unsigned char> bytes(static_cast<size_t>(buffer));
    for (const long place : places) {
        if (::pread(file.fd, bytes.data(), bytes.size(), place) < record) {
            return false;
        }
        std::memcpy(to, bytes.data(), static_cast<size_t>(record));
        to += record;
    }
    return true;
}

/// Whole bufferfuls in order, every other record picked out of them: no move
/// at all; `n` bytes of records gathered.
inline bool skip(const char* path, int buffer, long record, unsigned char* to, size_t n) {
    const Descriptor file(path, O_RDONLY);
    std::vector<unsigned char> bytes(static_cast<size_t>(buffer));
    unsigned char* const end = to + n;
    ssize_t got = 0;
    while (to < end && (got = ::read(file.fd, bytes.data(), bytes.size())) > 0) {
        for (long at = 0; at + record <= got && to < end; at += 2 * record) {
            std::memcpy(to, bytes.data() + at, static_cast<size_t>(record));
            to += record;
        }
    }
    return to == end;
}

/// `count` times an O_APPEND open, one write of `record` bytes, a close.
inline bool append(const char* path, const unsigned char* records, long record, int count) {
    for (int i = 0; i < count; ++i) {
        const Descriptor file(path, O_WRONLY | O_CREAT | O_APPEND);
        if (::write(file.fd, records + i * record, static_cast<size_t>(record)) != record) {
            return false;
        }
    }
    return true;
}

}  // namespace floor
}  // namespace ways
