#pragma once

// One record read from a file and written to another, through a way of
// buffering (ways.h). Every way reads and writes the same files with the same
// buffer size, and starts both files over when the input is used up.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "bench/input_bytes.h"
#include "bench/ways.h"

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
        bench::InputBytes bytes;
        for (long i = 0; i < file_bytes; ++i) {
            std::fputc(bytes.next(), file);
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

/// Reads and writes records of one size, starting both files over each time
/// the input is used up. A Size above 0 makes the record size a constant, as
/// in a program whose record is a fixed structure; 0 takes it at run time.
template <class Way, int Size = 0>
class RecordCopier {
public:
    RecordCopier(const Workspace& files, int record, int buffer)
        : record_(Size > 0 ? Size : record), per_lap_(file_bytes / record_), left_(per_lap_) {
        if (!in_.open(files.input.c_str(), ways::Mode::read, buffer) ||
            !out_.open(files.output.c_str(), ways::Mode::create, buffer)) {
            std::perror("open");
            std::exit(2);
        }
    }
    ~RecordCopier() {
        in_.close();
        out_.close();
    }
    RecordCopier(const RecordCopier&) = delete;
    RecordCopier& operator=(const RecordCopier&) = delete;

    void step(unsigned char* record) {
        const int n = Size > 0 ? Size : record_;
        in_.read(record, n);
        out_.write(record, n);
        if (--left_ == 0) {
            in_.seek(0, torvane::FB_SEEK_START);
            out_.seek(0, torvane::FB_SEEK_START);
            left_ = per_lap_;
        }
    }

private:
    Way in_;
    Way out_;
    int record_;
    long per_lap_;
    long left_;
};

/// A case measured: the record size and the buffer size.
struct RecordCase {
    int record;
    int buffer;
};

/// Every case, in the tables' order; the scripts take them from the programs
/// (record_path_bench --benchmark_list_tests, record_path_count --list).
inline constexpr RecordCase record_cases[] = {{1, 4096},    {8, 4096},     {32, 4096}, {256, 4096},
                                              {4096, 4096}, {24576, 4096}, {32, 512},  {32, 32767}};
inline constexpr std::size_t record_case_count = sizeof record_cases / sizeof record_cases[0];

/// A way of buffering with the name the scripts give it.
template <class Way>
struct Named {
    using type = Way;
    const char* name;
};

/// Calls visit(Named<Way>{name}) for every way measured, in the tables' order.
template <class Visit>
void for_each_way(Visit visit) {
    visit(Named<ways::BlockFile>{"block"});
    visit(Named<ways::LibraryFile>{"buffered_file"});
    visit(Named<ways::StdioFile<false>>{"stdio"});
    visit(Named<ways::StdioFile<true>>{"stdio_unlocked"});
    visit(Named<ways::FilebufFile>{"filebuf"});
    visit(Named<ways::HandFile>{"hand_buffer"});
}

}  // namespace record_paths
