// DOSSTART.COM: what the start-up leaves for main: a stack on a 4-byte
// boundary, painted so that its high-water mark is the depth it reached, the
// DOS version read once, a critical error handler that answers Fail when DOS
// calls it, a critical error that DOS then reports (53h) reaching the library
// as a failed call, and a heap that refuses an end below its start. DOSBox
// raises no critical error on its drives, so the handler is called here as
// DOS calls it (INT 24h) and DOS's answer after it is played through the
// platform file's INT 21h call.

#include "dos/tests/check.h"

#include <cstdlib>

#include "dos/runtime/runtime_internal.h"
#include "src/filelib/platform_file.h"

using namespace torvane;

extern "C" char dos_critical_error[];

namespace {

uint32_t stack_pointer() {
    uint32_t esp;
    asm volatile("movl %%esp, %0" : "=r"(esp));
    return esp;
}

void stack_on_a_4_byte_boundary() {
    dos_check::begin("the stack is on a 4-byte boundary");
    std::printf("ESP %lx\n", static_cast<unsigned long>(stack_pointer()));
    CHECK(stack_pointer() % 4 == 0);
}

// Writes a frame of `n` bytes below the caller's.
[[gnu::noinline]] void touch_stack(uint16_t n) {
    volatile uint8_t frame[1024];
    for (uint16_t at = 0; at < n && at < sizeof frame; ++at) {
        frame[at] = static_cast<uint8_t>(at);
    }
}

// The mark is the deepest the stack has been: for this program so far (a few
// calls, printf the deepest) a few hundred bytes, as the paint reaches up to
// main's frames; a frame of 1,024 bytes below them raises it past 1,024, by
// no more than the frames above it.
void stack_high_water_is_the_depth_reached() {
    dos_check::begin("the stack's high-water mark is the depth reached");
    const uint16_t before = dos_stack_high_water();
    touch_stack(1024);
    const uint16_t after = dos_stack_high_water();
    std::printf("stack high-water %u bytes, %u after a frame of 1,024\n", before, after);
    CHECK(before > 0 && before < 512);
    CHECK(after >= 1024 && after < 1024 + 256);
}

void version_read_once() {
    dos_check::begin("the DOS version as 30h gives it");
    CHECK(dos_version() == dos_read_version());
    CHECK(dos_version() >= 0x0300);
}

void critical_error_handler_answers_fail() {
    dos_check::begin("INT 24h answers Fail");
    const uint16_t offset = dos_check::far_word(0, 0x24 * 4);
    const uint16_t segment = dos_check::far_word(0, 0x24 * 4 + 2);
    CHECK(segment == dos_check::own_segment() && offset == dos_offset(dos_critical_error));
    // As DOS calls it for a write to a write-protected disk in drive A: AH
    // bit 0 a write, bits 3 to 5 Fail, Retry and Ignore allowed; DI error 0.
    uint16_t ax = 0x3900;
    asm volatile("int $0x24" : "+a"(ax) : "D"(0) : "memory");
    std::printf("INT 24h answer: AL %u\n", ax & 0xFF);
    CHECK((ax & 0xFF) == 3);
}

// DOS fails the transfer with 53h after the handler answered Fail.
bool critical_error_call(DosRegisters& r) {
    const uint16_t function = r.ax >> 8;
    if (function == 0x3F || function == 0x40) {
        r.ax = 0x53;
        return true;
    }
    return dos_call(r);
}

void critical_error_fails_the_call() {
    dos_check::begin("a failed critical error is a failed call, EIO");
    dos_check::Block block(512);
    CHECK(block_create(block.get(), "CRIT.BIN", FB_ACCESS_READWRITE) == 0);
    platform_dos_call = critical_error_call;
    unsigned char bytes[64] = {};
    CHECK(block_write(block.get(), bytes, 64) == 64);
    errno = 0;
    const int16_t flushed = block_flush(block.get());
    dos_check::fault_seen("flush on a write-protected disk", flushed, block.get());
    CHECK(flushed == -1 && errno == EIO && (block->flags & FB_ERROR) != 0);
    block->flags = 0;
    errno = 0;
    const int16_t filled = block_fill(block.get());
    dos_check::fault_seen("fill from a drive not ready", filled, block.get());
    CHECK(filled == 0 && errno == EIO && (block->flags & FB_ERROR) != 0);
    platform_dos_call = dos_call;
    CHECK(block_close(block.get()) == 0);
    delete_if_exists("CRIT.BIN");
}

void heap_refuses_an_end_below_its_start() {
    dos_check::begin("the heap refuses an end below its start");
    const uint16_t before = dos_heap_bytes();
    CHECK(!dos_heap_init(0x9000, 0x8000));
    CHECK(dos_heap_bytes() == before);
    void* p = std::malloc(100);
    CHECK(p != nullptr);
    std::free(p);
}

}  // namespace

int main() {
    stack_on_a_4_byte_boundary();
    stack_high_water_is_the_depth_reached();
    version_read_once();
    critical_error_handler_answers_fail();
    critical_error_fails_the_call();
    heap_refuses_an_end_below_its_start();
    return dos_check::summary();
}
