// What a DOS program used of its segment, for the memory figures.
#pragma once

#include <stdint.h>

extern "C" {
/// Bytes of the program image: code and data as loaded, from offset 100h.
uint16_t dos_image_bytes();
/// Bytes of the zeroed data behind the image.
uint16_t dos_bss_bytes();
/// The bytes of memory the program needs from its PSP on: image, zeroed
/// data, minimum heap and stack room; the start-up refuses a smaller block.
uint16_t dos_memory_needed();
/// The highest the heap has reached, in bytes from its start.
uint16_t dos_heap_high_water();
/// The bytes of the heap's region.
uint16_t dos_heap_bytes();
/// The deepest the stack has reached, in bytes below its top (found by the paint
/// laid at start-up).
uint16_t dos_stack_high_water();
}
