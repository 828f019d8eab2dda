// The copy benchmark: 80 passes of 5,000 records of 32 bytes, timed in ticks.

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

#include <torvane/filelib/buffered_file.h>
#include <torvane/strings/bounded_string.h>
#include <torvane/strings/number_text.h>
#include <torvane/timer/tick_timer.h>

namespace {

constexpr int passes = 80;
constexpr int records_per_pass = 5000;
constexpr int32_t record_size = 32;
constexpr const char* input_name = "ZEL.LIB";
constexpr const char* scratch_name = "TORVA.TST";

unsigned char record[record_size];

// A terminal sees each dot as its pass begins; a file or pipe gets one write.
// Standard output stays in text mode: a line break is the platform's line end.
char console_buffer[512];

bool console_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

void set_console_buffering() {
    if (console_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
    }
}

}  // namespace

int main() {
    using namespace torvane;
    set_console_buffering();
    std::puts("Torvane activated!");
    timer_start(0);
    for (int pass = 0; pass < passes; ++pass) {
        std::putc('.', stdout);
        BufferedFile input(input_name, 2, 0);
        delete_if_exists(scratch_name);
        BufferedFile scratch(scratch_name, 2, 0);
        for (int i = 0; i < records_per_pass; ++i) {
            input.read(record, record_size);
            scratch.write(record, record_size);
        }
        scratch.close();
        input.close();
    }
    delete_if_exists(scratch_name);
    const int32_t elapsed = timer_ticks(0);
    const BoundedString<40> line = long_to_text(elapsed) + " ticks";
    std::puts(line.text);
    return 0;
}
