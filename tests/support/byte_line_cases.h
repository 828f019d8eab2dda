#pragma once

// The cases of BufferedFile::get, put and read_line as tables, with the
// runner that plays them on a real file through the platform table. Plain
// C++ over the library alone, so that the DOS check programs run the very
// rows the GoogleTest programs run on Linux and Windows.

#include <cstdint>
#include <cstring>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"

namespace torvane::testing {

/// Counts the platform reads, writes and seeks while it lives; every call
/// still reaches the calls the table held before.
class TransferCounter {
public:
    TransferCounter() : saved_(platform_file) {
        reads() = 0;
        writes() = 0;
        seeks() = 0;
        previous() = saved_;
        platform_file.read = [](int16_t handle, void* buffer, int32_t n) {
            ++reads();
            return previous().read(handle, buffer, n);
        };
        platform_file.write = [](int16_t handle, const void* buffer, int32_t n) {
            ++writes();
            return previous().write(handle, buffer, n);
        };
        platform_file.seek = [](int16_t handle, int64_t offset, uint8_t whence, int64_t* position) {
            ++seeks();
            return previous().seek(handle, offset, whence, position);
        };
    }
    ~TransferCounter() { platform_file = saved_; }
    TransferCounter(const TransferCounter&) = delete;
    TransferCounter& operator=(const TransferCounter&) = delete;

    static int& reads() {
        static int n = 0;
        return n;
    }
    static int& writes() {
        static int n = 0;
        return n;
    }
    static int& seeks() {
        static int n = 0;
        return n;
    }

private:
    static PlatformFileCalls& previous() {
        static PlatformFileCalls calls{};
        return calls;
    }
    PlatformFileCalls saved_;
};

/// Makes `path` hold exactly `length` bytes; false when that failed.
inline bool make_case_file(const char* path, const char* bytes, int32_t length) {
    BufferedFile file = BufferedFile::create(path, FB_ACCESS_READWRITE, 0);
    file.write(bytes, length);
    return file.close_checked() == 0;
}

/// True when `path` holds exactly `length` bytes, those of `bytes`.
inline bool case_file_holds(const char* path, const char* bytes, int32_t length) {
    BufferedFile file(path, FB_ACCESS_READ, 0);
    for (int32_t i = 0; i < length; ++i) {
        if (file.get() != static_cast<unsigned char>(bytes[i])) {
            return false;
        }
    }
    return file.get() == -1 && file.eof();
}

// ---------------------------------------------------------------------------
// get and put: a script of steps on one file object.

/// One step: 'g' get() gives `value`; 'p' put(value) is true; 'e' eof() and
/// 'x' error() are `value` (0 or 1); 'r' and 'w' the platform reads and
/// writes so far are `value`.
struct ByteStep {
    char op;
    int value;
};

struct ByteCase {
    const char* name;
    const char* bytes;  ///< the file before
    int32_t length;
    uint16_t buffer;
    ByteStep steps[24];  ///< up to the first with op 0
    const char* after;   ///< the file after the object is closed
    int32_t after_length;
};

inline const ByteCase byte_cases[] = {
    {"an empty file",
     "",
     0,
     16,
     {{'g', -1}, {'e', 1}, {'x', 0}, {'r', 1}, {'g', -1}, {'r', 2}},
     "",
     0},
    // 0 and 255 are bytes, not the end; the last unread byte comes without a fill.
    {"every byte value, across bufferfuls",
     "\0\xff\x01"
     "a\n",
     5,
     2,
     {{'g', 0},
      {'g', 255},
      {'r', 1},
      {'g', 1},
      {'g', 'a'},
      {'r', 2},
      {'g', '\n'},
      {'r', 3},
      {'e', 0},
      {'g', -1},
      {'r', 4},
      {'e', 1},
      {'x', 0}},
     "\0\xff\x01"
     "a\n",
     5},
    // A 0 byte inside the read data is served from it, like any other.
    {"a 0 byte amid the read data",
     "a\0b\0",
     4,
     16,
     {{'g', 'a'}, {'g', 0}, {'g', 'b'}, {'g', 0}, {'r', 1}, {'g', -1}, {'e', 1}, {'x', 0}},
     "a\0b\0",
     4},
    // A put lands at the logical position, a get after it reads on after the byte.
    {"put after get and get after put",
     "abcdef",
     6,
     4,
     {{'g', 'a'},
      {'p', 'X'},
      {'w', 0},
      {'g', 'c'},
      {'w', 1},
      {'p', 'Y'},
      {'g', 'e'},
      {'g', 'f'},
      {'g', -1},
      {'e', 1},
      {'x', 0}},
     "aXcYef",
     6},
    // The buffer goes to the file only when a byte finds it full.
    {"puts through a small buffer",
     "",
     0,
     3,
     {{'p', 'a'},
      {'p', 'b'},
      {'p', 'c'},
      {'w', 0},
      {'p', 'd'},
      {'w', 1},
      {'p', 'e'},
      {'p', 'f'},
      {'p', 'g'},
      {'w', 2},
      {'x', 0}},
     "abcdefg",
     7},
    // A get after puts writes them first and meets the end; a put then appends.
    {"get after puts at the end, then a put",
     "",
     0,
     4,
     {{'p', 'a'}, {'p', 'b'}, {'g', -1}, {'w', 1}, {'e', 1}, {'x', 0}, {'p', 'c'}, {'e', 0}},
     "abc",
     3},
};

/// Where a case went wrong: the step (-1: none; the number of steps: the
/// file afterwards, or the fixture) and what the call gave.
struct CaseOutcome {
    int step;
    int32_t got;
};

inline CaseOutcome run_byte_case(const ByteCase& row, const char* path) {
    if (!make_case_file(path, row.bytes, row.length)) {
        return {0, -1};
    }
    int step = 0;
    {
        TransferCounter counter;
        BufferedFile file(path, FB_ACCESS_READWRITE, row.buffer);
        for (; row.steps[step].op != 0; ++step) {
            const ByteStep& s = row.steps[step];
            int32_t got = 0;
            switch (s.op) {
                case 'g':
                    got = file.get();
                    break;
                case 'p':
                    got = file.put(static_cast<unsigned char>(s.value)) ? s.value : -1;
                    break;
                case 'e':
                    got = file.eof() ? 1 : 0;
                    break;
                case 'x':
                    got = file.error() ? 1 : 0;
                    break;
                case 'r':
                    got = TransferCounter::reads();
                    break;
                default:
                    got = TransferCounter::writes();
                    break;
            }
            if (got != s.value) {
                return {step, got};
            }
        }
        if (file.close_checked() != 0) {
            return {step, -1};
        }
    }
    return case_file_holds(path, row.after, row.after_length) ? CaseOutcome{-1, 0}
                                                              : CaseOutcome{step, -2};
}

// ---------------------------------------------------------------------------
// read_line: the pieces one file gives, call after call.

/// One call: read_line's result, and the platform reads made so far.
struct LinePiece {
    int32_t result;
    int reads;
};

struct LineCase {
    const char* name;
    const char* bytes;
    int32_t length;
    uint16_t buffer;
    int32_t count;
    unsigned char delimiter;
    LinePiece pieces[8];  ///< up to the first with result 0 (the end), included
};

inline const LineCase line_cases[] = {
    {"an empty file", "", 0, 16, 10, '\n', {{0, 1}}},
    {"a last line without a delimiter", "one\ntwo", 7, 64, 64, '\n', {{4, 1}, {3, 2}, {0, 3}}},
    {"a line longer than the count, in pieces",
     "abcdefghij\nk",
     12,
     64,
     4,
     '\n',
     {{4, 1}, {4, 1}, {3, 1}, {1, 2}, {0, 3}}},
    {"a line across two bufferfuls", "abcdef\ng\n", 9, 4, 64, '\n', {{7, 2}, {2, 3}, {0, 4}}},
    // A line that ends a fill comes back without another fill.
    {"a delimiter as the last byte of a fill",
     "abc\ndef\n",
     8,
     4,
     64,
     '\n',
     {{4, 1}, {4, 2}, {0, 3}}},
    {"zero bytes inside a line", "a\0b\0\n\0\n", 7, 64, 64, '\n', {{5, 1}, {2, 1}, {0, 2}}},
    // '\r' is a byte like any other.
    {"CR LF lines end with both", "ab\r\ncd\r\n", 8, 64, 64, '\n', {{4, 1}, {4, 1}, {0, 2}}},
    {"another delimiter", "a;b;;c", 6, 3, 64, ';', {{2, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 4}}},
};

/// Plays the case: each piece's result and reads, its bytes those of the file
/// at the place, and nothing written past them.
inline CaseOutcome run_line_case(const LineCase& row, const char* path) {
    if (!make_case_file(path, row.bytes, row.length)) {
        return {0, -1};
    }
    TransferCounter counter;
    BufferedFile file(path, FB_ACCESS_READ, row.buffer);
    int32_t at = 0;
    for (int i = 0;; ++i) {
        const LinePiece& piece = row.pieces[i];
        char got[80];
        std::memset(got, '#', sizeof got);
        const int32_t n = file.read_line(got, row.count, row.delimiter);
        if (n != piece.result || TransferCounter::reads() != piece.reads) {
            return {i, n};
        }
        if (n < 0 || std::memcmp(got, row.bytes + at, static_cast<std::size_t>(n)) != 0 ||
            got[n] != '#') {
            return {i, -2};
        }
        at += n;
        if (n == 0) {
            return at == row.length && file.eof() && !file.error() ? CaseOutcome{-1, 0}
                                                                   : CaseOutcome{i, -3};
        }
    }
}

/// A failure mid-line, produced for real: the handle closed behind the
/// object's back once the first bufferful of a long line is in the buffer.
/// The bytes delivered so far come back, with error() true and eof() false.
inline bool failure_mid_line_keeps_the_bytes(const char* path) {
    if (!make_case_file(path, "abcdefgh\n", 9)) {
        return false;
    }
    BufferedFile file(path, FB_ACCESS_READ, 4);
    char got[16];
    if (file.get() != 'a') {
        return false;
    }
    platform_file.close(file.block()->handle);
    const int32_t n = file.read_line(got, sizeof got);
    const bool kept = n == 3 && std::memcmp(got, "bcd", 3) == 0 && file.error() && !file.eof() &&
                      file.get() == -1;
    file.block()->handle = -1;  // closed already: the number is no longer ours
    return kept;
}

}  // namespace torvane::testing
