#pragma once

// One file opened, read, written, positioned and updated in place through each
// way of buffering that the workload programs compare, behind the same calls:
//
//     bool open(const char* path, Mode mode, int buffer);
//     long read(void* to, long n);        // bytes delivered: n, fewer at the end
//     bool write(const void* from, long n);
//     bool seek(long offset, int whence); // 0 start, 1 current, 2 end
//     bool close();
//     bool update(Change change);         // change(bytes, n) on every bufferful, in place
//
// Each way is given a buffer of `buffer` bytes; a read or write goes through it
// as that way does it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

namespace file_ways {

enum class Mode { read, create, update, append };

/// A buffer allocated as the library allocates its block: not cleared.
class Buffer {
public:
    void allocate(int n) {
        bytes_.reset(new unsigned char[static_cast<size_t>(n)]);
        size_ = static_cast<size_t>(n);
    }
    unsigned char* data() const { return bytes_.get(); }
    char* chars() const { return reinterpret_cast<char*>(bytes_.get()); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_ = 0;
};

/// The file object that programs hold, positioned with the block calls.
class LibraryFile {
public:
    bool open(const char* path, Mode mode, int buffer) {
        static constexpr uint16_t access[] = {0, 2, 2, 3};
        const auto size = static_cast<uint16_t>(buffer);
        if (mode == Mode::create) {  // created, or emptied in place
            file_.emplace(torvane::BufferedFile::create(path, torvane::FB_ACCESS_READWRITE, size));
        } else {
            file_.emplace(path, access[static_cast<int>(mode)], size);
        }
        writing_ = mode == Mode::create || mode == Mode::append;
        return file_->block() != nullptr;
    }
    /// n, or 0 when the object reports that a chunk delivered nothing.
    long read(void* to, long n) { return file_->read(to, static_cast<int32_t>(n)) ? n : 0; }
    /// The object reports nothing here: the flags tell at the close.
    bool write(const void* from, long n) {
        file_->write(from, static_cast<int32_t>(n));
        return true;
    }
    /// The bytes delivered of n at `position`.
    long read_at(long position, void* to, long n) {
        return file_->read_at(position, to, static_cast<int32_t>(n));
    }
    bool seek(long offset, int whence) {
        return torvane::block_seek(file_->block(), static_cast<int32_t>(offset),
                                   static_cast<uint8_t>(whence)) == 0;
    }
    /// On a file written FB_EOF means that the medium took no more.
    bool close() {
        torvane::FileBlock* block = file_->block();
        const int failed = torvane::FB_ERROR | (writing_ ? torvane::FB_EOF : 0);
        const bool done = torvane::block_flush(block) == 0 && (block->flags & failed) == 0;
        file_->close();
        return done;
    }
    /// Fills, changes the bytes in the block's own buffer, writes them back.
    template <class Change>
    bool update(Change change) {
        torvane::FileBlock* block = file_->block();
        for (;;) {
            const int16_t got = torvane::block_fill(block);
            if (got == 0) {
                return (block->flags & torvane::FB_ERROR) == 0;
            }
            change(reinterpret_cast<unsigned char*>(block) + block->cursor, got);
            if (torvane::block_writeback(block) != got) {
                return false;
            }
        }
    }

private:
    std::optional<torvane::BufferedFile> file_;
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
        if (!file.seek(-got, 1) || !file.write(bytes.data(), got) || !file.turn_to_reading()) {
            return false;
        }
    }
}

/// C stdio with the buffer given by setvbuf.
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
        return static_cast<long>(std::fread(to, 1, static_cast<size_t>(n), file_));
    }
    bool write(const void* from, long n) {
        return std::fwrite(from, 1, static_cast<size_t>(n), file_) == static_cast<size_t>(n);
    }
    bool seek(long offset, int whence) {
        static constexpr int origin[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        return std::fseek(file_, offset, origin[whence]) == 0;
    }
    bool close() { return std::fclose(file_) == 0; }
    // Input may follow output only after a flush or a move.
    bool turn_to_reading() { return std::fflush(file_) == 0; }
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
    bool seek(long offset, int whence) {
        using std::ios;
        static constexpr ios::seekdir origin[] = {ios::beg, ios::cur, ios::end};
        return file_.pubseekoff(offset, origin[whence]) != std::streampos(-1);
    }
    bool close() { return file_.close() != nullptr; }
    bool turn_to_reading() { return file_.pubsync() == 0; }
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
/// close; a forward move inside the unread bytes, or to their end, stays in
/// memory. Append moves to the end after the open, as the library does.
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
    bool seek(long offset, int whence) {
        static constexpr int origin[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (!flush()) {
            return false;
        }
        const long unread = filled_ - taken_;
        if (whence == 1 && offset >= 0 && offset <= unread) {
            taken_ += offset;
            return true;
        }
        taken_ = filled_ = 0;
        return ::lseek(fd_, whence == 1 ? offset - unread : offset, origin[whence]) >= 0;
    }
    bool close() {
        const bool flushed = flush();
        return ::close(fd_) == 0 && flushed;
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
    bool flush() {
        const long n = pending_;
        pending_ = 0;
        return n == 0 || ::write(fd_, buffer_.data(), static_cast<size_t>(n)) == n;
    }

    int fd_ = -1;
    long taken_ = 0;    // reading: bytes of the buffer taken
    long filled_ = 0;   // reading: bytes the last read brought
    long pending_ = 0;  // writing: bytes waiting for the file
    Buffer buffer_;
};

}  // namespace file_ways
