#pragma once

// One record read from a file and written to another, through each way of
// buffering that the record-path measurements compare. Every path reads and
// writes the same files with the same buffer size, and starts both files over
// when the input is used up.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>

namespace record_paths {

/// The input's length: a whole number of records for every record size measured.
constexpr long file_bytes = 24576L * 64;
constexpr int largest_record = 24576;

/// A folder with the input file, in memory when /dev/shm is there; removed
/// again by the destructor.
class Workspace {
public:
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp ? tmp : "/tmp");
        std::string pattern = base + "/torvane-records-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::exit(2);
        }
        dir_ = pattern;
        input = dir_ + "/input";
        output = dir_ + "/output";
        std::FILE* file = std::fopen(input.c_str(), "wb");
        if (file == nullptr) {
            std::perror(input.c_str());
            std::exit(2);
        }
        for (long i = 0; i < file_bytes; ++i) {
            std::fputc(static_cast<int>((i * 131 + i / 4093) & 0xFF), file);
        }
        std::fclose(file);
    }
    ~Workspace() {
        ::unlink(output.c_str());
        ::unlink(input.c_str());
        ::rmdir(dir_.c_str());
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string input;
    std::string output;

private:
    std::string dir_;
};

/// The block layer's own calls.
class BlockPath {
public:
    bool open(const char* in, const char* out, int buffer) {
        in_ = torvane::block_alloc(static_cast<uint16_t>(buffer));
        out_ = torvane::block_alloc(static_cast<uint16_t>(buffer));
        return in_ != nullptr && out_ != nullptr && torvane::block_open(in_, in, 0) == 0 &&
               torvane::block_create(out_, out, 1) == 0;
    }
    void read(void* to, int n) { torvane::block_read(in_, to, static_cast<int16_t>(n)); }
    void write(const void* from, int n) {
        torvane::block_write(out_, from, static_cast<int16_t>(n));
    }
    void rewind() {
        torvane::block_rewind(in_);
        torvane::block_rewind(out_);
    }
    void close() {
        in_ = torvane::block_free(in_);
        out_ = torvane::block_free(out_);
    }

private:
    torvane::FileBlock* in_ = nullptr;
    torvane::FileBlock* out_ = nullptr;
};

/// The file object that programs hold.
class FilePath {
public:
    bool open(const char* in, const char* out, int buffer) {
        ::unlink(out);
        in_.emplace(in, 2, static_cast<uint16_t>(buffer));
        out_.emplace(out, 2, static_cast<uint16_t>(buffer));
        return in_->block() != nullptr && out_->block() != nullptr;
    }
    void read(void* to, int n) { in_->read(to, n); }
    void write(const void* from, int n) { out_->write(from, n); }
    void rewind() {
        torvane::block_rewind(in_->block());
        torvane::block_rewind(out_->block());
    }
    void close() {
        in_->close();
        out_->close();
    }

private:
    std::optional<torvane::BufferedFile> in_;
    std::optional<torvane::BufferedFile> out_;
};

/// C stdio with a buffer of the given size, locked or unlocked calls.
template <bool Unlocked>
class StdioPath {
public:
    bool open(const char* in, const char* out, int buffer) {
        in_buffer_ = std::string(static_cast<size_t>(buffer), '\0');
        out_buffer_ = std::string(static_cast<size_t>(buffer), '\0');
        in_ = std::fopen(in, "rbe");
        out_ = std::fopen(out, "wbe");
        if (in_ == nullptr || out_ == nullptr) {
            return false;
        }
        std::setvbuf(in_, in_buffer_.data(), _IOFBF, in_buffer_.size());
        std::setvbuf(out_, out_buffer_.data(), _IOFBF, out_buffer_.size());
        return true;
    }
    void read(void* to, int n) {
        if constexpr (Unlocked) {
            fread_unlocked(to, 1, static_cast<size_t>(n), in_);
        } else {
            std::fread(to, 1, static_cast<size_t>(n), in_);
        }
    }
    void write(const void* from, int n) {
        if constexpr (Unlocked) {
            fwrite_unlocked(from, 1, static_cast<size_t>(n), out_);
        } else {
            std::fwrite(from, 1, static_cast<size_t>(n), out_);
        }
    }
    void rewind() {
        std::fseek(in_, 0, SEEK_SET);
        std::fseek(out_, 0, SEEK_SET);
    }
    void close() {
        std::fclose(in_);
        std::fclose(out_);
    }

private:
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    std::string in_buffer_;
    std::string out_buffer_;
};

/// std::filebuf with a buffer of the given size, set before the open.
class FilebufPath {
public:
    bool open(const char* in, const char* out, int buffer) {
        in_buffer_ = std::string(static_cast<size_t>(buffer), '\0');
        out_buffer_ = std::string(static_cast<size_t>(buffer), '\0');
        in_.pubsetbuf(in_buffer_.data(), buffer);
        out_.pubsetbuf(out_buffer_.data(), buffer);
        return in_.open(in, std::ios::in | std::ios::binary) != nullptr &&
               out_.open(out, std::ios::out | std::ios::trunc | std::ios::binary) != nullptr;
    }
    void read(void* to, int n) { in_.sgetn(static_cast<char*>(to), n); }
    void write(const void* from, int n) { out_.sputn(static_cast<const char*>(from), n); }
    void rewind() {
        in_.pubseekpos(0);
        out_.pubseekpos(0);
    }
    void close() {
        in_.close();
        out_.close();
    }

private:
    std::filebuf in_;
    std::filebuf out_;
    std::string in_buffer_;
    std::string out_buffer_;
};

/// read(2) and write(2) by hand: every byte through the buffer, one system
/// call per bufferful, the rest written at the end; a record that the buffer
/// holds is one copy.
class HandPath {
public:
    bool open(const char* in, const char* out, int buffer) {
        size_ = buffer;
        in_buffer_ = std::string(static_cast<size_t>(buffer), '\0');
        out_buffer_ = std::string(static_cast<size_t>(buffer), '\0');
        in_fd_ = ::open(in, O_RDONLY | O_CLOEXEC);
        out_fd_ = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return in_fd_ >= 0 && out_fd_ >= 0;
    }
    void read(void* to, int n) {
        if (n <= filled_ - taken_) {
            std::memcpy(to, in_buffer_.data() + taken_, static_cast<size_t>(n));
            taken_ += n;
            return;
        }
        auto* into = static_cast<char*>(to);
        while (n > 0) {
            if (taken_ == filled_) {
                const ssize_t got = ::read(in_fd_, in_buffer_.data(), static_cast<size_t>(size_));
                taken_ = 0;
                filled_ = got > 0 ? static_cast<int>(got) : 0;
                if (filled_ == 0) {
                    return;
                }
            }
            const int take = n < filled_ - taken_ ? n : filled_ - taken_;
            std::memcpy(into, in_buffer_.data() + taken_, static_cast<size_t>(take));
            taken_ += take;
            into += take;
            n -= take;
        }
    }
    void write(const void* from, int n) {
        if (n <= size_ - pending_) {
            std::memcpy(out_buffer_.data() + pending_, from, static_cast<size_t>(n));
            pending_ += n;
            return;
        }
        const auto* bytes = static_cast<const char*>(from);
        while (n > 0) {
            if (pending_ == size_) {
                flush();
            }
            const int room = size_ - pending_;
            const int put = n < room ? n : room;
            std::memcpy(out_buffer_.data() + pending_, bytes, static_cast<size_t>(put));
            pending_ += put;
            bytes += put;
            n -= put;
        }
    }
    void rewind() {
        flush();
        ::lseek(in_fd_, 0, SEEK_SET);
        ::lseek(out_fd_, 0, SEEK_SET);
        taken_ = filled_ = 0;
    }
    void close() {
        flush();
        ::close(in_fd_);
        ::close(out_fd_);
    }

private:
    void flush() {
        if (pending_ > 0 &&
            ::write(out_fd_, out_buffer_.data(), static_cast<size_t>(pending_)) < 0) {
            std::perror("write");
        }
        pending_ = 0;
    }

    int size_ = 0;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int taken_ = 0;
    int filled_ = 0;
    int pending_ = 0;
    std::string in_buffer_;
    std::string out_buffer_;
};

/// Reads and writes records of one size, starting both files over each time
/// the input is used up. A Size above 0 makes the record size a constant, as
/// in a program whose record is a fixed structure; 0 takes it at run time.
template <class Path, int Size = 0>
class RecordCopier {
public:
    RecordCopier(const Workspace& files, int record, int buffer)
        : record_(Size > 0 ? Size : record), per_lap_(file_bytes / record_), left_(per_lap_) {
        if (!path_.open(files.input.c_str(), files.output.c_str(), buffer)) {
            std::perror("open");
            std::exit(2);
        }
    }
    ~RecordCopier() { path_.close(); }
    RecordCopier(const RecordCopier&) = delete;
    RecordCopier& operator=(const RecordCopier&) = delete;

    void step(unsigned char* record) {
        const int n = Size > 0 ? Size : record_;
        path_.read(record, n);
        path_.write(record, n);
        if (--left_ == 0) {
            path_.rewind();
            left_ = per_lap_;
        }
    }

private:
    Path path_;
    int record_;
    long per_lap_;
    long left_;
};

}  // namespace record_paths
