// DOSLIB.COM: the console's device test, the tick timer against the BIOS
// count and through the clock seam (DOSBox cannot be set to midnight), the
// heap refusing what does not fit, and the strings and number text as on
// every platform.

#include "dos/tests/check.h"

#include <unistd.h>
#include <cstdlib>

#include <dos_memory.h>
#include <torvane/strings/bounded_string.h>
#include <torvane/strings/heap_string.h>
#include <torvane/strings/number_text.h>
#include <torvane/timer/tick_timer.h>
#include "src/common/heap.h"

using namespace torvane;

namespace {

uint32_t bios_count() {
    return dos_bios_ticks();
}

uint16_t fs_register() {
    uint16_t fs;
    asm volatile("movw %%fs, %0" : "=r"(fs));
    return fs;
}

void set_fs_register(uint16_t fs) {
    asm volatile("movw %0, %%fs" : : "r"(fs));
}

void timer_counts_bios_ticks() {
    dos_check::begin("the timer counts the BIOS ticks");
    const uint32_t before = bios_count();
    const int32_t reading = read_tick_count();
    const uint32_t after = bios_count();
    CHECK(reading >= 0 && reading < timer_ticks_per_day);
    CHECK(static_cast<uint32_t>(reading) == before % 1573040 ||
          static_cast<uint32_t>(reading) == after % 1573040);
    // The clock reads the count through FS and puts FS back.
    const uint16_t fs = fs_register();
    set_fs_register(0x1234);
    read_tick_count();
    CHECK(fs_register() == 0x1234);
    set_fs_register(fs);
    std::printf("BIOS count %lu, clock %ld\n", static_cast<unsigned long>(after),
                static_cast<long>(reading));

    timer_start(0);
    const uint32_t start = bios_count();
    while (bios_count() - start < 3) {
    }
    const int32_t ticks = timer_ticks(0);
    CHECK(ticks >= 3 && ticks <= 4);
    CHECK(timer_seconds(0) >= 3 / timer_ticks_per_second);
}

int32_t fake_reading = 0;
int32_t fake_clock() {
    return fake_reading;
}

void timer_midnight_through_the_seam() {
    dos_check::begin("the timer's midnight rule through the clock seam");
    timer_set_clock(fake_clock);
    struct Row {
        int32_t start;
        int32_t reading;
        int32_t ticks;
    };
    static const Row rows[] = {
        {1573000, 10, 51}, {5000, 5000, 0}, {100, 99, 1573040}, {0, 1573039, 1573039}, {10, 28, 18},
    };
    for (const Row& row : rows) {
        fake_reading = row.start;
        timer_start(3);
        fake_reading = row.reading;
        CHECK(timer_ticks(3) == row.ticks);
    }
    fake_reading = 1573040;
    timer_start(5);
    fake_reading = 1573040 * 2;
    CHECK(timer_ticks(5) == 1573040);
    CHECK(timer_seconds(5) == 86400.0);
    fake_reading = 0;
    timer_start(6);
    fake_reading = 18;
    const double seconds = timer_seconds(6);
    std::printf("18 ticks: %ld ns\n", static_cast<long>(seconds * 1e9));
    CHECK(seconds == 0.9886589025072471);
    fake_reading = 777;
    timer_start(1);
    fake_reading = 800;
    CHECK(timer_ticks(1) == 23 && timer_ticks(3) == 800 - 10);  // slot 3 kept its start
    timer_set_clock(nullptr);
    CHECK(read_tick_count() >= 0 && read_tick_count() < timer_ticks_per_day);
}

void heap_refuses_what_does_not_fit() {
    dos_check::begin("the heap refuses an allocation that does not fit");
    std::printf("heap of %u bytes\n", dos_heap_bytes());
    CHECK(heap_allocate(0) == nullptr);
    CHECK(std::malloc(60000) == nullptr);
    FileBlock* first = block_alloc(32767);
    CHECK(first != nullptr);
    FileBlock* second = block_alloc(32767);
    CHECK(second == nullptr);
    BufferedFile file("HEAP.BIN", 2, 32767);
    CHECK(file.block() == nullptr);  // no room for its block: no block, nothing made
    block_free(first);
    second = block_alloc(32767);
    CHECK(second != nullptr);  // the freed room is taken again
    block_free(second);
    // Freed neighbours join, so that small pieces come back as one.
    void* pieces[8];
    for (void*& piece : pieces) {
        piece = std::malloc(2000);
        CHECK(piece != nullptr);
    }
    for (void* piece : pieces) {
        std::free(piece);
    }
    void* whole = std::malloc(15000);
    CHECK(whole != nullptr);
    std::free(whole);
    std::free(nullptr);
    std::printf("heap high-water %u bytes\n", dos_heap_high_water());
}

void strings_and_numbers() {
    dos_check::begin("bounded strings, number text and heap strings");
    const BoundedString<40> cut("0123456789012345678901234567890123456789ABCDEF");
    CHECK(cut.length == 40 && cut.size == 41 &&
          std::strcmp(cut.text, "0123456789012345678901234567890123456789") == 0);
    const BoundedString<40> joined = BoundedString<40>("Torvane") + " activated!";
    CHECK(std::strcmp(joined.text, "Torvane activated!") == 0 && joined.length == 18);
    const BoundedString<40> copy(joined);
    CHECK(copy.text != joined.text && std::strcmp(copy.text, joined.text) == 0);
    const BoundedString<120> none(nullptr);
    CHECK(none.length == 0 && none.text[0] == '\0');
    struct Row {
        int32_t value;
        const char* text;
    };
    static const Row rows[] = {
        {0, "0"},
        {-1, "-1"},
        {65536, "65536"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const Row& row : rows) {
        CHECK(std::strcmp(long_to_text(row.value).text, row.text) == 0);
        const HeapString heap = long_to_heap_string(row.value);
        CHECK(std::strcmp(heap.text, row.text) == 0);
    }
    HeapString grown(joined);
    CHECK(grown.size == 18 + 16 && std::strcmp(grown.text, joined.text) == 0);
    grown.resize(8);
    CHECK(grown.length == 7 && std::strcmp(grown.text, "Torvane") == 0);
}

// Standard output is unbuffered on a device and buffered when redirected; the
// runtime tells them apart by the device bit of IOCTL 4400h.
void console_device_bit() {
    dos_check::begin("IOCTL 4400h tells a device from a file");
    CHECK(isatty(STDOUT_FILENO) == 0);  // redirected to a file by the runner
    static const char console_name[] = "CON";
    const DosResult console = dos_open_file(console_name, 1);
    CHECK(!console.failed);
    CHECK(isatty(static_cast<int>(console.value)) == 1);
    CHECK(dos_check::dos_close(static_cast<int16_t>(console.value)));
    CHECK(isatty(99) == 0);  // not a handle
}

}  // namespace

int main() {
    console_device_bit();
    timer_counts_bios_ticks();
    timer_midnight_through_the_seam();
    heap_refuses_what_does_not_fit();
    strings_and_numbers();
    return dos_check::summary();
}
