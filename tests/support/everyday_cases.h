#pragma once

// The file object's everyday calls as runners that give the first check that
// failed (-1 when none did): the unread bytes in place against what read()
// delivers, the step back inside the fill, the buffer sizes the factories
// refuse, a handle the program holds and the standard streams. Plain C++ over
// the library alone, so that the DOS check programs run the very cases the
// GoogleTest programs run on Linux and Windows.

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/platform_file.h"
#include "tests/support/byte_line_cases.h"

namespace torvane::testing {

/// Byte i of a case file: every value in turn, so that a misplaced byte shows.
inline unsigned char everyday_byte(int32_t i) {
    return static_cast<unsigned char>((i * 7 + 3) % 251);
}

/// Makes `path` hold `length` of those bytes; false when that failed.
inline bool make_everyday_file(const char* path, int32_t length) {
    BufferedFile file = BufferedFile::create(path, FB_ACCESS_READWRITE, 0);
    for (int32_t i = 0; i < length; ++i) {
        file.put(everyday_byte(i));
    }
    return file.close_checked() == 0;
}

/// Every span that peek() shows, checked with consume() of one too many
/// (refused, nothing changed), of 0 (the same span again, no platform call),
/// of half and of the rest; the spans joined are the file; then read() from
/// the start delivers the same bytes.
inline int in_place_case(int32_t buffer_size, int32_t length, const char* path) {
    if (!make_everyday_file(path, length)) {
        return 0;
    }
    BufferedFile file = BufferedFile::open(path, FB_ACCESS_READ, buffer_size);
    if (!file) {
        return 1;
    }
    int32_t at = 0;
    for (;;) {
        const unsigned char* span = nullptr;
        const int32_t n = file.peek(&span);
        if (n <= 0) {
            if (n != 0 || span != nullptr || at != length || !file.eof() || file.error()) {
                return 2;
            }
            break;
        }
        if (span == nullptr || n > buffer_size) {
            return 3;
        }
        TransferCounter counter;
        errno = 0;
        if (file.consume(n + 1) != -1 || errno != EINVAL || file.consume(-1) != -1) {
            return 4;
        }
        const unsigned char* again = nullptr;
        if (file.consume(0) != 0 || file.peek(&again) != n || again != span) {
            return 5;
        }
        if (file.consume(n / 2) != 0 || file.peek(&again) != n - n / 2 || again != span + n / 2 ||
            file.consume(n - n / 2) != 0) {
            return 6;
        }
        if (TransferCounter::reads() + TransferCounter::writes() + TransferCounter::seeks() != 0) {
            return 7;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (span[i] != everyday_byte(at + i)) {
                return 8;
            }
        }
        at += n;
    }
    if (file.seek(0, FB_SEEK_START) != 0) {
        return 9;
    }
    unsigned char chunk[64];
    for (int32_t done = 0; done < length;) {
        const int32_t want = length - done < 64 ? length - done : 64;
        if (file.read_count(chunk, want) != want) {
            return 10;
        }
        for (int32_t i = 0; i < want; ++i) {
            if (chunk[i] != everyday_byte(done + i)) {
                return 11;
            }
        }
        done += want;
    }
    return -1;
}

/// A step back after get() stays in the buffer, to the fill's start and to
/// its end; one before the start asks the system.
inline int step_back_case(const char* path) {
    if (!make_everyday_file(path, 100)) {
        return 0;
    }
    BufferedFile file = BufferedFile::open(path, FB_ACCESS_READ, 64);
    unsigned char taken[10];
    if (!file.read(taken, 10)) {
        return 1;
    }
    {
        TransferCounter counter;
        file.block()->flags |= FB_EOF;  // a seek clears it
        if (file.seek(-1, FB_SEEK_CURRENT) != 0 || file.block()->flags != FB_FILLED ||
            file.get() != everyday_byte(9)) {
            return 2;
        }
        if (file.seek(-10, FB_SEEK_CURRENT) != 0 || file.seek(64, FB_SEEK_CURRENT) != 0 ||
            file.seek(-64, FB_SEEK_CURRENT) != 0 || file.get() != everyday_byte(0)) {
            return 3;
        }
        if (TransferCounter::reads() + TransferCounter::seeks() != 0) {
            return 4;
        }
    }
    TransferCounter counter;
    if (file.seek(-2, FB_SEEK_CURRENT) != -1 || TransferCounter::seeks() == 0) {
        return 5;  // before the start of the file
    }
    return -1;
}

/// The factories refuse a size the block cannot hold, with nothing opened;
/// operator bool and is_open() say whether the object has a block.
inline int buffer_size_case(const char* path) {
    if (!make_everyday_file(path, 5)) {
        return 0;
    }
    const int32_t refused[] = {-1, INT32_MIN, 32768, 65536, 70000};
    for (const int32_t size : refused) {
        TransferCounter counter;
        errno = 0;
        BufferedFile file = BufferedFile::open(path, FB_ACCESS_READ, size);
        if (file || file.is_open() || errno != EINVAL) {
            return 1;
        }
        BufferedFile handle = BufferedFile::from_handle(0, FB_ACCESS_READ, size);
        if (handle || errno != EINVAL) {
            return 2;
        }
    }
    BufferedFile file = BufferedFile::open(path, FB_ACCESS_READ, 0);
    if (!file || !file.is_open() || file.block()->size != 4096) {
        return 3;
    }
    file.close();
    return file || file.is_open() ? 4 : -1;
}

/// A handle opened behind the object becomes its own; the close closes it. A
/// refused handle stays the caller's.
inline int from_handle_case(const char* path) {
    if (!make_everyday_file(path, 10)) {
        return 0;
    }
    const int16_t handle = platform_file.open(path, FB_ACCESS_READWRITE);
    if (handle < 0) {
        return 1;
    }
    errno = 0;
    if (BufferedFile::from_handle(-1, FB_ACCESS_READ, 0) || errno != EBADF) {
        return 2;
    }
    if (BufferedFile::from_handle(40000, FB_ACCESS_READ, 0) || errno != EMFILE) {
        return 3;
    }
    {
        BufferedFile file = BufferedFile::from_handle(handle, FB_ACCESS_APPEND, 4);
        if (!file || file.block()->handle != handle || file.tell() != 10) {
            return 4;
        }
        file.put('!');
        if (file.close_checked() != 0) {
            return 5;
        }
    }
    if (platform_file.close(handle) == 0) {
        return 6;  // the object's close closed it
    }
    BufferedFile file = BufferedFile::open(path, FB_ACCESS_READ, 0);
    unsigned char bytes[12];
    return file.read_count(bytes, 12) == 11 && bytes[10] == '!' ? -1 : 7;
}

/// The standard streams through copies: each has its own handle, with the
/// access of its stream, and its close leaves the process's stream open.
inline int standard_streams_case() {
    for (int round = 0; round < 2; ++round) {
        BufferedFile in = BufferedFile::standard_input();
        BufferedFile out = BufferedFile::standard_output();
        BufferedFile err = BufferedFile::standard_error();
        if (!in || !out || !err) {
            return 1;
        }
        if (in.block()->mode != FB_MODE_READ || out.block()->mode != FB_MODE_WRITE ||
            err.block()->mode != FB_MODE_WRITE) {
            return 2;
        }
        if (in.block()->handle <= 2 || out.block()->handle <= 2 || err.block()->handle <= 2) {
            return 3;
        }
        if (out.close_checked() != 0 || err.close_checked() != 0) {
            return 4;
        }
    }
    return -1;
}

}  // namespace torvane::testing
