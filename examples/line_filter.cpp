// Copies to standard output each line of standard input that holds a text, as
// `grep -F` does:
//   line_filter <text>
// Lines of any length, compared byte for byte; an empty text keeps every line.
// It reads on from where the shell or an earlier program left standard input,
// and output redirected with `>>` is appended. On a terminal each line goes
// out as it is found. Standard input and output being the same file is
// refused before anything is read: the output would feed the input.
// Exit status 0 done, 1 failed (a message on standard error), 2 usage.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include "command_line.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using torvane::BufferedFile;

constexpr const char* program = "line_filter";

bool output_is_terminal() {
#ifdef _WIN32
    return _isatty(1) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// The same regular file on both sides. Windows gives no file identity to
// compare: there the check is not made.
bool input_is_output() {
#ifndef _WIN32
    struct stat in {};
    struct stat out {};
    return ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <text>\n", program);
        return 2;
    }
    const std::string text = argv[1];

    BufferedFile input = BufferedFile::standard_input();
    if (!input) {
        examples::say_failed(program, "standard input", "cannot read", errno);
        return 1;
    }
    BufferedFile output = BufferedFile::standard_output();
    if (!output) {
        examples::say_failed(program, "standard output", "cannot write", errno);
        return 1;
    }
    if (input_is_output()) {
        examples::say_failed(program, "standard output",
                             "cannot write: the same file as standard input");
        return 1;
    }
    const bool terminal = output_is_terminal();

    std::string line;
    int32_t length = 0;
    bool lost = false;
    while (!lost && (length = input.read_line(line)) > 0) {
        if (line.find(text) == std::string::npos) {
            continue;
        }
        output.write(line.data(), length);
        lost = output.error() || (terminal && output.flush() != 0);
    }
    const int read_reason = errno;
    const bool read_failed = length < 0;

    // The close reports any write that did not reach the file, and why.
    if (output.close_checked() != 0 || lost) {
        examples::say_failed(program, "standard output", "write failed", errno);
        return 1;
    }
    if (read_failed) {
        examples::say_failed(program, "standard input", "read failed", read_reason);
        return 1;
    }
    return 0;
}
