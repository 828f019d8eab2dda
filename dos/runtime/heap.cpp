// malloc and free over the free part of the segment, between the zeroed data
// and the stack's room: a list of chunks laid end to end, each with a 4-byte
// head (its size, the low bit set while in use), taken first-fit, with free
// neighbours joined and the last chunk handed back to the free top.

#include <stdint.h>

#include <cstdlib>

#include "dos_memory.h"
#include "runtime_internal.h"

namespace {

constexpr uint32_t used_bit = 1;
constexpr uint32_t head = 4;
constexpr uint32_t smallest_rest = 16;

uint32_t heap_start;
uint32_t heap_end;
uint32_t heap_top;  // the first byte no chunk holds
uint32_t heap_high;

uint32_t& head_at(uint32_t chunk) {
    return *reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(chunk));
}

uint32_t size_of(uint32_t chunk) {
    return head_at(chunk) & ~used_bit;
}

bool in_use(uint32_t chunk) {
    return (head_at(chunk) & used_bit) != 0;
}

// Joins the free chunks that follow a free chunk into it; one that reaches the
// top goes back to it.
void join_free(uint32_t chunk) {
    uint32_t size = size_of(chunk);
    while (chunk + size < heap_top && !in_use(chunk + size)) {
        size += size_of(chunk + size);
    }
    if (chunk + size == heap_top) {
        heap_top = chunk;
        return;
    }
    head_at(chunk) = size;
}

}  // namespace

bool dos_heap_init(uint16_t start, uint16_t end) {
    if (end < start) {
        return false;
    }
    heap_start = start;
    heap_end = end;
    heap_top = start;
    heap_high = start;
    return true;
}

extern "C" void* malloc(size_t n) {
    if (n == 0 || n > heap_end - heap_start) {
        return nullptr;
    }
    const uint32_t want = (static_cast<uint32_t>(n) + head + 3) & ~3u;
    for (uint32_t chunk = heap_start; chunk < heap_top; chunk += size_of(chunk)) {
        if (in_use(chunk)) {
            continue;
        }
        join_free(chunk);
        if (chunk >= heap_top) {
            break;
        }
        const uint32_t size = size_of(chunk);
        if (size >= want) {
            if (size - want >= smallest_rest) {
                head_at(chunk + want) = size - want;
                head_at(chunk) = want | used_bit;
            } else {
                head_at(chunk) = size | used_bit;
            }
            return reinterpret_cast<void*>(static_cast<uintptr_t>(chunk + head));
        }
    }
    if (heap_end - heap_top < want) {
        return nullptr;
    }
    const uint32_t chunk = heap_top;
    head_at(chunk) = want | used_bit;
    heap_top += want;
    if (heap_top > heap_high) {
        heap_high = heap_top;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(chunk + head));
}

extern "C" void free(void* p) {
    if (p == nullptr) {
        return;
    }
    const uint32_t chunk = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) - head;
    head_at(chunk) &= ~used_bit;
    join_free(chunk);
}

extern "C" uint16_t dos_heap_high_water() {
    return static_cast<uint16_t>(heap_high - heap_start);
}

extern "C" uint16_t dos_heap_bytes() {
    return static_cast<uint16_t>(heap_end - heap_start);
}
