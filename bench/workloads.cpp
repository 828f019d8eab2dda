// The workloads beyond the copy job, one run of one way of doing it:
//
//     bench_workloads WORKLOAD WAY DIR [RECORD [BUFFER]]
//     WORKLOAD  copy    DIR/input to DIR/output, RECORD bytes at a time
//               update  DIR/output (a copy of the input) changed in place, a
//                       bufferful at a time: every record's first byte + 1
//               random  10,000 reads of RECORD bytes at random record positions
//               skip    read RECORD, skip RECORD, to the end of the input
//               append  10,000 times: open to append, write one record, close
//               patch   DIR/output (a copy of the input) patched in place: the
//                       input's first 10,000 records written, one each at the
//                       random record positions
//               bytes   DIR/input to DIR/output a byte at a time: the library's
//                       get and put, stdio's getc_unlocked and putc_unlocked,
//                       std::filebuf's sbumpc and sputc, the hand buffer's own
//               put     DIR/input (read beforehand) written to DIR/output a
//                       byte at a time: the library's put, stdio's
//                       putc_unlocked, std::filebuf's sputc, the hand buffer's
//               putflush  the same with a flush after every RECORD bytes, as a
//                       program that writes lines and flushes each one
//               cold    DIR/input to DIR/output through BufferedFile::read and
//                       write of 1 byte, called where the compiler judges the
//                       code cold (library); hand and floor as in copy
//               lines   the lines of DIR/input counted, read through lines of
//                       at most RECORD bytes: the library's read_line, glibc
//                       getline (stdio), std::getline on an ifstream (filebuf),
//                       fgets, a memchr loop over bufferfuls (hand, floor), and
//                       the library's read_line into a std::string (string)
//               pipe_lines  the same count over standard input from a pipe that
//                       a thread fills: read_line into a std::string through
//                       standard_input (string), glibc getline (stdio, floor)
//               tokens  the white-space separated tokens of DIR/input counted:
//                       over each span that peek gives (peek, floor), through
//                       get() (library) and getc_unlocked (stdio)
//               numbers DIR/input's length / 8 integers written with << to
//                       DIR/output and read back with >>: through FileStreamBuf
//                       (streambuf) and std::fstream (filebuf, floor)
//     WAY       library, stdio, filebuf, hand (ways.h), floor (the least
//               system-call work with that buffer: whole-buffer reads and
//               writes, pread/pwrite in place, one pread per random read, an
//               O_APPEND open), or expected (the result by the plainest means,
//               for the check); a workload may have ways of its own (table):
//               random also read_at, the library's read at a position,
//               pread, the library's pread, and hand_pread, one pread(2) of a
//               record each; patch also pwrite, the library's pwrite (its floor
//               is one pwrite(2) of a record each); lines also fgets
//     RECORD    1 to 65,536 (32 unless given); BUFFER 1 to 32,767 (4,096)
//
// Every way leaves its result in DIR/output: the copy, the updated file, the
// records read one after the other, the appended file, or the line count. The program prints
// the work's nanoseconds. The work alone runs between two marker calls,
// access(DIR/.work-begin) and access(DIR/.work-end), for a system-call count,
// and inside measured_work, for callgrind's --toggle-collect.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <torvane/filelib/file_streambuf.h>

#include "bench/ways.h"

namespace {

using ways::Mode;

constexpr long largest_record = 65536;
constexpr int appends = 10000;
constexpr int random_records = 10000;  // random: the records read; patch: written

struct Job {
    std::string input;
    std::string output;
    long record = 32;
    int buffer = 4096;
    long length = 0;                      // of the input
    std::vector<long> places;             // random: the positions read, the same for every way
    std::vector<unsigned char> gathered;  // random, skip: the records read
    std::vector<unsigned char> records;   // append, put: the bytes written
};

using Bytes = std::vector<unsigned char>;

Bytes read_whole(const std::string& path) {
    Bytes bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    unsigned char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

bool write_whole(const std::string& path, const unsigned char* bytes, size_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, bytes + done, n - done);
        if (put <= 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    return ::close(fd) == 0 && done == n;
}

// The update's change: every whole record's first byte plus one.
void change_records(unsigned char* bytes, long n, long record) {
    for (long at = 0; at + record <= n; at += record) {
        ++bytes[at];
    }
}

// ---------------------------------------------------------------------------
// Each workload through a way of buffering (ways.h).

// Whole records of Size bytes, then a last, shorter one. A Size above 0 makes
// the record size a constant, as in a program whose record is a fixed
// structure; 0 takes it at run time.
template <long Size, class File>
bool copy_records(File& in, File& out, const Job& job) {
    const long size = Size > 0 ? Size : job.record;
    static unsigned char record[largest_record];
    bool ok = true;
    for (long left = job.length / size; ok && left > 0; --left) {
        ok = in.read(record, size) == size && out.write(record, size);
    }
    const long tail = job.length % size;
    if (ok && tail > 0) {
        ok = in.read(record, tail) == tail && out.write(record, tail);
    }
    return ok;
}

// The sizes measured as constants; any other at run time.
template <class File, long... Sizes>
bool copy_by_size(File& in, File& out, const Job& job) {
    bool ok = false;
    const bool constant =
        ((job.record == Sizes && (ok = copy_records<Sizes>(in, out, job), true)) || ...);
    return constant ? ok : copy_records<0>(in, out, job);
}

// Opens the file, runs the body on it, closes it: true when all went well.
template <class File, class Body>
bool on_file(const std::string& path, Mode mode, const Job& job, Body body) {
    File file;
    if (!file.open(path.c_str(), mode, job.buffer)) {
        return false;
    }
    const bool ok = body(file);
    return file.close() && ok;
}

template <class File>
struct Copy {
    static bool run(Job& job) {
        return on_file<File>(job.input, Mode::read, job, [&job](File& in) {
            return on_file<File>(job.output, Mode::create, job, [&](File& out) {
                return copy_by_size<File, 1, 8, 32, 256, 4096, 24576, 65536>(in, out, job);
            });
        });
    }
};

template <class File>
struct Update {
    static bool run(Job& job) {
        return on_file<File>(job.output, Mode::update, job, [&job](File& file) {
            return file.update(
                [&job](unsigned char* bytes, long n) { change_records(bytes, n, job.record); });
        });
    }
};

// One record at `place`: a seek from the start and a read, or the library's
// read at a position, which fills from the bufferful boundary.
struct SeekAndRead {
    template <class File>
    static bool at(File& file, long place, unsigned char* to, long n) {
        return file.seek(place, torvane::FB_SEEK_START) && file.read(to, n) == n;
    }
};
struct ReadAt {
    template <class File>
    static bool at(File& file, long place, unsigned char* to, long n) {
        return file.read_at(place, to, n) == n;
    }
};
struct Pread {
    template <class File>
    static bool at(File& file, long place, unsigned char* to, long n) {
        return file.pread(place, to, n) == n;
    }
};

template <class File, class Reading>
struct RandomReads {
    static bool run(Job& job) {
        return on_file<File>(job.input, Mode::read, job, [&job](File& file) {
            unsigned char* to = job.gathered.data();
            for (const long place : job.places) {
                if (!Reading::at(file, place, to, job.record)) {
                    return false;
                }
                to += job.record;
            }
            return true;
        });
    }
};
template <class File>
using Random = RandomReads<File, SeekAndRead>;
template <class File>
using RandomAt = RandomReads<File, ReadAt>;
template <class File>
using RandomPread = RandomReads<File, Pread>;

// One record written at `place`: a seek from the start and a write, or the
// library's write at a position.
struct SeekAndWrite {
    template <class File>
    static bool at(File& file, long place, const unsigned char* from, long n) {
        return file.seek(place, torvane::FB_SEEK_START) && file.write(from, n);
    }
};
struct Pwrite {
    template <class File>
    static bool at(File& file, long place, const unsigned char* from, long n) {
        return file.pwrite(place, from, n);
    }
};

template <class File, class Writing>
struct RandomWrites {
    static bool run(Job& job) {
        return on_file<File>(job.output, Mode::update, job, [&job](File& file) {
            const unsigned char* from = job.records.data();
            for (const long place : job.places) {
                if (!Writing::at(file, place, from, job.record)) {
                    return false;
                }
                from += job.record;
            }
            return true;
        });
    }
};
template <class File>
using Patch = RandomWrites<File, SeekAndWrite>;
template <class File>
using PatchAt = RandomWrites<File, Pwrite>;

template <class File>
struct Skip {
    static bool run(Job& job) {
        return on_file<File>(job.input, Mode::read, job, [&job](File& file) {
            const auto end = static_cast<long>(job.gathered.size());
            for (long at = 0; at < end; at += job.record) {
                if (file.read(job.gathered.data() + at, job.record) != job.record ||
                    !file.seek(job.record, torvane::FB_SEEK_CURRENT)) {
                    return false;
                }
            }
            return true;
        });
    }
};

template <class File>
struct Append {
    static bool run(Job& job) {
        for (long at = 0; at < static_cast<long>(job.records.size()); at += job.record) {
            const bool ok = on_file<File>(job.output, Mode::append, job, [&job, at](File& file) {
                return file.write(job.records.data() + at, job.record);
            });
            if (!ok) {
                return false;
            }
        }
        return true;
    }
};

template <class File>
struct ByteCopy {
    static bool run(Job& job) {
        return on_file<File>(job.input, Mode::read, job, [&job](File& in) {
            return on_file<File>(job.output, Mode::create, job, [&](File& out) {
                bool ok = true;
                for (int byte = in.get(); ok && byte >= 0; byte = in.get()) {
                    ok = out.put(static_cast<unsigned char>(byte));
                }
                return ok;
            });
        });
    }
};

// The bytes one put() at a time; with Flushed, a flush() after every RECORD.
template <class File, bool Flushed>
struct PutBytes {
    static bool run(Job& job) {
        return on_file<File>(job.output, Mode::create, job, [&job](File& out) {
            bool ok = true;
            long since = 0;
            for (const unsigned char byte : job.records) {
                ok = out.put(byte) && ok;
                if (Flushed && ++since == job.record) {
                    ok = out.flush() && ok;
                    since = 0;
                }
            }
            return ok;
        });
    }
};
template <class File>
using Put = PutBytes<File, false>;
template <class File>
using PutFlush = PutBytes<File, true>;

// The 1-byte copy through BufferedFile::read and write, in a function that the
// compiler takes for cold, as it may take one branch of a harness that picks
// its way at run time. Without the library's forced inlining g++ 12 calls an
// out-of-line copy of read and write here, with a memcpy of unknown size.
__attribute__((cold, noinline)) bool copy_at_a_cold_site(Job& job) {
    torvane::BufferedFile in(job.input.c_str(), torvane::FB_ACCESS_READ,
                             static_cast<uint16_t>(job.buffer));
    torvane::BufferedFile out = torvane::BufferedFile::create(
        job.output.c_str(), torvane::FB_ACCESS_READWRITE, static_cast<uint16_t>(job.buffer));
    unsigned char byte = 0;
    for (long left = job.length; left > 0; --left) {
        if (!in.read(&byte, 1)) {
            return false;
        }
        out.write(&byte, 1);
    }
    return in.close_checked() == 0 && out.close_checked() == 0;
}

// The line count, as the text the output holds.
void count_lines_out(Job& job, long lines) {
    const std::string text = std::to_string(lines) + "\n";
    job.gathered.assign(text.begin(), text.end());
}

// A line is counted when its delimiter arrives, and a last one without it.
bool lines_library(Job& job) {
    torvane::BufferedFile file(job.input.c_str(), torvane::FB_ACCESS_READ,
                               static_cast<uint16_t>(job.buffer));
    std::vector<char> line(static_cast<size_t>(job.record));
    long lines = 0;
    int32_t n = 0;
    bool open_line = false;
    while ((n = file.read_line(line.data(), static_cast<int32_t>(job.record))) > 0) {
        open_line = line[static_cast<size_t>(n - 1)] != '\n';
        lines += open_line ? 0 : 1;
    }
    count_lines_out(job, lines + (open_line ? 1 : 0));
    return n == 0 && !file.error();
}

// The lines of `file` counted through glibc getline, with the job's buffer;
// closes the file.
bool getline_lines(Job& job, std::FILE* file) {
    ways::Buffer buffer;
    buffer.allocate(job.buffer);
    if (file == nullptr || std::setvbuf(file, buffer.chars(), _IOFBF, buffer.size()) != 0) {
        return false;
    }
    char* line = nullptr;
    size_t size = 0;
    long lines = 0;
    while (::getline(&line, &size, file) > 0) {
        ++lines;
    }
    std::free(line);
    count_lines_out(job, lines);
    return std::fclose(file) == 0;
}

bool lines_getline(Job& job) {
    return getline_lines(job, std::fopen(job.input.c_str(), "rbe"));
}

bool lines_fgets(Job& job) {
    ways::Buffer buffer;
    buffer.allocate(job.buffer);
    std::FILE* file = std::fopen(job.input.c_str(), "rbe");
    if (file == nullptr || std::setvbuf(file, buffer.chars(), _IOFBF, buffer.size()) != 0) {
        return false;
    }
    std::vector<char> line(static_cast<size_t>(job.record));
    long lines = 0;
    bool open_line = false;
    while (std::fgets(line.data(), static_cast<int>(job.record), file) != nullptr) {
        open_line = std::strchr(line.data(), '\n') == nullptr;
        lines += open_line ? 0 : 1;
    }
    count_lines_out(job, lines + (open_line ? 1 : 0));
    return std::fclose(file) == 0;
}

bool lines_std_getline(Job& job) {
    ways::Buffer buffer;
    buffer.allocate(job.buffer);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.chars(), job.buffer);
    in.open(job.input, std::ios::in | std::ios::binary);
    std::string line;
    long lines = 0;
    while (std::getline(in, line)) {
        ++lines;
    }
    count_lines_out(job, lines);
    return in.eof();
}

// Bufferfuls read as they are, their delimiters found with memchr.
bool lines_by_hand(Job& job) {
    const ways::floor::Descriptor file(job.input.c_str(), O_RDONLY);
    std::vector<char> bytes(static_cast<size_t>(job.buffer));
    long lines = 0;
    char last = '\n';
    ssize_t got = 0;
    while ((got = ::read(file.fd, bytes.data(), bytes.size())) > 0) {
        const char* at = bytes.data();
        const char* const end = at + got;
        while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr) {
            ++lines;
            ++at;
        }
        last = end[-1];
    }
    count_lines_out(job, lines + (last != '\n' ? 1 : 0));
    return file.fd >= 0 && got == 0;
}

// The lines of `file` counted, each of any length read into one std::string,
// reused; false when the last read_line failed.
bool string_lines(Job& job, torvane::BufferedFile& file) {
    std::string line;
    long lines = 0;
    int32_t n = 0;
    while ((n = file.read_line(line)) > 0) {
        ++lines;
    }
    count_lines_out(job, lines);
    return n == 0;
}

bool lines_string(Job& job) {
    torvane::BufferedFile file =
        torvane::BufferedFile::open(job.input.c_str(), torvane::FB_ACCESS_READ, job.buffer);
    return string_lines(job, file) && !file.error();
}

// Standard input from a pipe that a thread fills with the input, 64 KiB a
// write, as a shell pipeline's writer would; `read_lines` reads it.
template <class ReadLines>
bool lines_from_a_pipe(Job& job, ReadLines read_lines) {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[0], STDIN_FILENO) != STDIN_FILENO) {
        return false;
    }
    ::close(ends[0]);
    std::thread writer([&job, out = ends[1]] {
        const ways::floor::Descriptor file(job.input.c_str(), O_RDONLY);
        std::vector<char> chunk(65536);
        ssize_t got = 0;
        while ((got = ::read(file.fd, chunk.data(), chunk.size())) > 0) {
            for (ssize_t done = 0; done < got;) {
                const ssize_t put =
                    ::write(out, chunk.data() + done, static_cast<size_t>(got - done));
                if (put <= 0) {
                    ::close(out);
                    return;
                }
                done += put;
            }
        }
        ::close(out);
    });
    const bool ok = read_lines();
    writer.join();
    return ok;
}

bool pipe_lines_string(Job& job) {
    return lines_from_a_pipe(job, [&job] {
        torvane::BufferedFile in = torvane::BufferedFile::standard_input(job.buffer);
        return string_lines(job, in) && in.close_checked() == 0;
    });
}

bool pipe_lines_getline(Job& job) {
    return lines_from_a_pipe(
        job, [&job] { return getline_lines(job, ::fdopen(::dup(STDIN_FILENO), "rb")); });
}

// The tokens of a text: runs of bytes other than white space, counted where
// one starts (a white byte, or the start, before a byte that is not).
inline bool is_white(unsigned char byte) {
    return byte == ' ' || static_cast<unsigned char>(byte - '\t') < 5;
}

void count_tokens_out(Job& job, long tokens) {
    count_lines_out(job, tokens);
}

// Each span that peek() gives, scanned where it lies: a loop with no early
// exit over bytes in place, which -O3 vectorizes.
bool tokens_peek(Job& job) {
    torvane::BufferedFile file =
        torvane::BufferedFile::open(job.input.c_str(), torvane::FB_ACCESS_READ, job.buffer);
    long tokens = 0;
    bool white_before = true;
    const unsigned char* span = nullptr;
    int32_t n = 0;
    while ((n = file.peek(&span)) > 0) {
        long starts = white_before && !is_white(span[0]) ? 1 : 0;
        for (int32_t i = 1; i < n; ++i) {
            starts += is_white(span[i - 1]) & !is_white(span[i]);
        }
        tokens += starts;
        white_before = is_white(span[n - 1]);
        file.consume(n);
    }
    count_tokens_out(job, tokens);
    return n == 0 && !file.error();
}

// A byte at a time: the library's get(), or stdio's getc_unlocked.
template <class Next>
long tokens_by_byte(Next next) {
    long tokens = 0;
    bool white_before = true;
    for (int byte = next(); byte >= 0; byte = next()) {
        const bool white = is_white(static_cast<unsigned char>(byte));
        tokens += white_before && !white ? 1 : 0;
        white_before = white;
    }
    return tokens;
}

bool tokens_get(Job& job) {
    torvane::BufferedFile file =
        torvane::BufferedFile::open(job.input.c_str(), torvane::FB_ACCESS_READ, job.buffer);
    count_tokens_out(job, tokens_by_byte([&file] { return file.get(); }));
    return file.eof() && !file.error();
}

bool tokens_getc(Job& job) {
    ways::Buffer buffer;
    buffer.allocate(job.buffer);
    std::FILE* file = std::fopen(job.input.c_str(), "rbe");
    if (file == nullptr || std::setvbuf(file, buffer.chars(), _IOFBF, buffer.size()) != 0) {
        return false;
    }
    count_tokens_out(job, tokens_by_byte([file] {
                         const int byte = getc_unlocked(file);
                         return byte == EOF ? -1 : byte;
                     }));
    return std::fclose(file) == 0;
}

// Integers written with << and read back with >>, one per line: the input's
// length / 8 of them, from a fixed sequence that spans every width.
long number_at(long i) {
    return (i * 2654435761L) % 4000000001L - 2000000000L;
}

template <class Stream>
bool numbers_through(Job& job, Stream& stream) {
    const long count = job.length / 8;
    for (long i = 0; i < count; ++i) {
        stream << number_at(i) << '\n';
    }
    stream.seekg(0);
    long sum = 0;
    long value = 0;
    long read = 0;
    while (stream >> value) {
        sum += value;
        ++read;
    }
    count_lines_out(job, sum);
    return read == count;
}

bool numbers_streambuf(Job& job) {
    torvane::BufferedFile file =
        torvane::BufferedFile::create(job.output.c_str(), torvane::FB_ACCESS_READWRITE, job.buffer);
    bool ok = false;
    {
        torvane::FileStreamBuf buffer(file);
        std::iostream stream(&buffer);
        ok = numbers_through(job, stream);
    }
    return file.close_checked() == 0 && ok;
}

bool numbers_fstream(Job& job) {
    ways::Buffer buffer;
    buffer.allocate(job.buffer);
    std::fstream stream;
    stream.rdbuf()->pubsetbuf(buffer.chars(), job.buffer);
    stream.open(job.output, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    const bool ok = numbers_through(job, stream);
    stream.clear();  // the last >> met the end
    stream.close();
    return ok && !stream.fail();
}

// ---------------------------------------------------------------------------
// The floor of each workload (ways.h).

bool copy_floor(Job& job) {
    return ways::floor::copy(job.input.c_str(), job.output.c_str(), job.buffer);
}

bool update_floor(Job& job) {
    return ways::floor::update(
        job.output.c_str(), job.buffer,
        [&job](unsigned char* bytes, long n) { change_records(bytes, n, job.record); });
}

bool random_floor(Job& job) {
    return ways::floor::random(job.input.c_str(), job.buffer, job.places, job.record,
                               job.gathered.data());
}

// The loop a programmer writes without a library: one pread(2) of the record.
bool random_hand_pread(Job& job) {
    const ways::floor::Descriptor file(job.input.c_str(), O_RDONLY);
    unsigned char* to = job.gathered.data();
    for (const long place : job.places) {
        if (::pread(file.fd, to, static_cast<size_t>(job.record), place) != job.record) {
            return false;
        }
        to += job.record;
    }
    return file.fd >= 0;
}

// One pwrite(2) of each record: the floor of the patch, and the hand loop.
bool patch_floor(Job& job) {
    const ways::floor::Descriptor file(job.output.c_str(), O_RDWR);
    const unsigned char* from = job.records.data();
    for (const long place : job.places) {
        if (::pwrite(file.fd, from, static_cast<size_t>(job.record), place) != job.record) {
            return false;
        }
        from += job.record;
    }
    return file.fd >= 0;
}

// The bytes from memory, one write(2) of `part` bytes each: put's floor in
// whole buffers, putflush's in the RECORD bytes between two flushes.
bool write_in_parts(const Job& job, long part) {
    const ways::floor::Descriptor file(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    const auto n = static_cast<long>(job.records.size());
    for (long at = 0; at < n; at += part) {
        const auto size = static_cast<size_t>(n - at < part ? n - at : part);
        if (::write(file.fd, job.records.data() + at, size) != static_cast<ssize_t>(size)) {
            return false;
        }
    }
    return file.fd >= 0;
}

bool put_floor(Job& job) {
    return write_in_parts(job, job.buffer);
}

bool put_flush_floor(Job& job) {
    return write_in_parts(job, job.record);
}

bool skip_floor(Job& job) {
    return ways::floor::skip(job.input.c_str(), job.buffer, job.record, job.gathered.data(),
                             job.gathered.size());
}

bool append_floor(Job& job) {
    return ways::floor::append(job.output.c_str(), job.records.data(), job.record, appends);
}

// ---------------------------------------------------------------------------
// The expected results, with the whole input in memory.

bool expected(const std::string& workload, Job& job) {
    Bytes bytes = read_whole(job.input);
    if (workload == "update") {
        change_records(bytes.data(), static_cast<long>(bytes.size()), job.record);
    } else if (workload == "random") {
        unsigned char* to = job.gathered.data();
        for (const long place : job.places) {
            std::memcpy(to, bytes.data() + place, static_cast<size_t>(job.record));
            to += job.record;
        }
        return true;
    } else if (workload == "skip") {
        for (size_t i = 0; i * job.record < job.gathered.size(); ++i) {
            std::memcpy(job.gathered.data() + i * job.record, bytes.data() + 2 * i * job.record,
                        static_cast<size_t>(job.record));
        }
        return true;
    } else if (workload == "append") {
        bytes.resize(job.records.size());
    } else if (workload == "patch") {
        const unsigned char* from = job.records.data();
        for (const long place : job.places) {
            std::memcpy(bytes.data() + place, from, static_cast<size_t>(job.record));
            from += job.record;
        }
    } else if (workload == "tokens") {
        long tokens = 0;
        bool white_before = true;
        for (const unsigned char byte : bytes) {
            tokens += white_before && !is_white(byte) ? 1 : 0;
            white_before = is_white(byte);
        }
        count_tokens_out(job, tokens);
        return true;
    } else if (workload == "numbers") {
        long sum = 0;
        for (long i = 0; i < job.length / 8; ++i) {
            sum += number_at(i);
        }
        count_lines_out(job, sum);
        return true;
    } else if (workload == "lines" || workload == "pipe_lines") {
        long lines = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            lines += bytes[i] == '\n' || i + 1 == bytes.size() ? 1 : 0;
        }
        count_lines_out(job, lines);
        return true;
    }
    return write_whole(job.output, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------

using Work = bool (*)(Job&);

template <template <class> class Workload, class File>
bool through(Job& job) {
    return Workload<File>::run(job);
}

struct Entry {
    const char* workload;
    const char* way;
    Work work;
};

// Every workload through each way, then its floor. A way of one workload
// alone is one more line.
const Entry table[] = {
    {"copy", "library", through<Copy, ways::LibraryFile>},
    {"copy", "stdio", through<Copy, ways::StdioFile<false>>},
    {"copy", "filebuf", through<Copy, ways::FilebufFile>},
    {"copy", "hand", through<Copy, ways::HandFile>},
    {"copy", "floor", copy_floor},
    {"update", "library", through<Update, ways::LibraryFile>},
    {"update", "stdio", through<Update, ways::StdioFile<false>>},
    {"update", "filebuf", through<Update, ways::FilebufFile>},
    {"update", "hand", through<Update, ways::HandFile>},
    {"update", "floor", update_floor},
    {"random", "library", through<Random, ways::LibraryFile>},
    {"random", "stdio", through<Random, ways::StdioFile<false>>},
    {"random", "filebuf", through<Random, ways::FilebufFile>},
    {"random", "hand", through<Random, ways::HandFile>},
    {"random", "read_at", through<RandomAt, ways::LibraryFile>},
    {"random", "floor", random_floor},
    {"random", "pread", through<RandomPread, ways::LibraryFile>},
    {"random", "hand_pread", random_hand_pread},
    {"skip", "library", through<Skip, ways::LibraryFile>},
    {"skip", "stdio", through<Skip, ways::StdioFile<false>>},
    {"skip", "filebuf", through<Skip, ways::FilebufFile>},
    {"skip", "hand", through<Skip, ways::HandFile>},
    {"skip", "floor", skip_floor},
    {"append", "library", through<Append, ways::LibraryFile>},
    {"append", "stdio", through<Append, ways::StdioFile<false>>},
    {"append", "filebuf", through<Append, ways::FilebufFile>},
    {"append", "hand", through<Append, ways::HandFile>},
    {"append", "floor", append_floor},
    {"patch", "library", through<Patch, ways::LibraryFile>},
    {"patch", "stdio", through<Patch, ways::StdioFile<false>>},
    {"patch", "filebuf", through<Patch, ways::FilebufFile>},
    {"patch", "hand", through<Patch, ways::HandFile>},
    {"patch", "pwrite", through<PatchAt, ways::LibraryFile>},
    {"patch", "floor", patch_floor},
    {"bytes", "library", through<ByteCopy, ways::LibraryFile>},
    {"bytes", "stdio", through<ByteCopy, ways::StdioFile<true>>},
    {"bytes", "filebuf", through<ByteCopy, ways::FilebufFile>},
    {"bytes", "hand", through<ByteCopy, ways::HandFile>},
    {"bytes", "floor", copy_floor},
    {"put", "library", through<Put, ways::LibraryFile>},
    {"put", "stdio", through<Put, ways::StdioFile<true>>},
    {"put", "filebuf", through<Put, ways::FilebufFile>},
    {"put", "hand", through<Put, ways::HandFile>},
    {"put", "floor", put_floor},
    {"putflush", "library", through<PutFlush, ways::LibraryFile>},
    {"putflush", "stdio", through<PutFlush, ways::StdioFile<true>>},
    {"putflush", "filebuf", through<PutFlush, ways::FilebufFile>},
    {"putflush", "hand", through<PutFlush, ways::HandFile>},
    {"putflush", "floor", put_flush_floor},
    {"cold", "library", copy_at_a_cold_site},
    {"cold", "hand", through<Copy, ways::HandFile>},
    {"cold", "floor", copy_floor},
    {"lines", "library", lines_library},
    {"lines", "stdio", lines_getline},
    {"lines", "filebuf", lines_std_getline},
    {"lines", "fgets", lines_fgets},
    {"lines", "hand", lines_by_hand},
    {"lines", "floor", lines_by_hand},
    {"lines", "string", lines_string},
    {"pipe_lines", "string", pipe_lines_string},
    {"pipe_lines", "stdio", pipe_lines_getline},
    {"pipe_lines", "floor", pipe_lines_getline},
    {"tokens", "peek", tokens_peek},
    {"tokens", "library", tokens_get},
    {"tokens", "stdio", tokens_getc},
    {"tokens", "floor", tokens_peek},
    {"numbers", "streambuf", numbers_streambuf},
    {"numbers", "filebuf", numbers_fstream},
    {"numbers", "floor", numbers_fstream},
};

__attribute__((noinline)) bool measured_work(Work work, Job& job) {
    return work(job);
}

void mark(const std::string& dir, const char* name) {
    ::access((dir + "/" + name).c_str(), F_OK);
}

long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

// The whole argument as a number within [low, high], or -1.
long number(const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return -1;
    }
    return value;
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "bench_workloads: %s\n"
                 "usage: bench_workloads "
                 "copy|update|random|skip|append|patch|bytes|put|putflush|cold|lines|pipe_lines|"
                 "tokens|numbers "
                 "library|stdio|filebuf|hand|read_at|pread|hand_pread|pwrite|fgets|string|peek|"
                 "streambuf|floor|expected "
                 "DIR [RECORD [BUFFER]]\n",
                 why);
    return 2;
}

// The random positions: whole records, from a fixed seed (xorshift64*).
std::vector<long> random_places(long records, long record) {
    std::vector<long> places(random_records);
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (long& place : places) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        place =
            static_cast<long>((state * 0x2545F4914F6CDD1DULL) % static_cast<uint64_t>(records)) *
            record;
    }
    return places;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        return usage("wrong number of arguments");
    }
    const std::string workload = argv[1];
    const std::string way = argv[2];
    const std::string dir = argv[3];
    bool known = false;
    Work work = nullptr;
    for (const Entry& e : table) {
        known = known || workload == e.workload;
        work = workload == e.workload && way == e.way ? e.work : work;
    }
    if (!known) {
        return usage("unknown workload");
    }
    if (work == nullptr && way != "expected") {
        return usage("unknown way");
    }
    Job job;
    job.input = dir + "/input";
    job.output = dir + "/output";
    job.record = argc > 4 ? number(argv[4], 1, largest_record) : 32;
    job.buffer = argc > 5 ? static_cast<int>(number(argv[5], 1, 32767)) : 4096;
    if (job.record < 0 || job.buffer < 0) {
        return usage("RECORD 1 to 65536, BUFFER 1 to 32767");
    }
    struct stat st {};
    job.length = ::stat(job.input.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    if (job.length < job.record) {
        return usage("DIR/input is missing or shorter than one record");
    }
    if ((workload == "update" && job.buffer % job.record != 0) ||
        (workload == "skip" && job.buffer % (2 * job.record) != 0)) {
        return usage("the buffer must hold whole records (skip: whole pairs)");
    }
    if (workload == "random" || workload == "patch") {
        job.places = random_places(job.length / job.record, job.record);
    }
    if (workload == "random") {
        job.gathered.assign(job.places.size() * job.record, 0);
    } else if (workload == "skip") {
        job.gathered.assign(job.length / (2 * job.record) * job.record, 0);
    } else if (workload == "append") {
        if (job.length < appends * job.record) {
            return usage("DIR/input is shorter than the appended records");
        }
        job.records = read_whole(job.input);
        job.records.resize(static_cast<size_t>(appends * job.record));
        ::unlink(job.output.c_str());
    } else if (workload == "put" || workload == "putflush") {
        job.records = read_whole(job.input);
        ::unlink(job.output.c_str());
    } else if (workload == "update" || workload == "patch") {
        const Bytes input = read_whole(job.input);
        if (!write_whole(job.output, input.data(), input.size())) {
            return usage("cannot write DIR/output");
        }
        if (workload == "patch") {
            if (input.size() < static_cast<size_t>(random_records * job.record)) {
                return usage("DIR/input is shorter than the patched records");
            }
            job.records.assign(input.begin(), input.begin() + random_records * job.record);
        }
    }

    bool done = false;
    long took = 0;
    if (work == nullptr) {
        done = expected(workload, job);
    } else {
        mark(dir, ".work-begin");
        const long start = now_ns();
        done = measured_work(work, job);
        took = now_ns() - start;
        mark(dir, ".work-end");
    }
    if (!job.gathered.empty()) {
        done = write_whole(job.output, job.gathered.data(), job.gathered.size()) && done;
    }
    if (!done) {
        std::fprintf(stderr, "bench_workloads: %s through %s failed\n", workload.c_str(),
                     way.c_str());
        return 1;
    }
    std::printf("%ld\n", took);
    return 0;
}
