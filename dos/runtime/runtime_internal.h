// Steps of the DOS runtime shared by its files.
#pragma once

#include <stdint.h>

/// The heap takes the bytes from `start` up to `end` (offsets in the segment);
/// false, and the heap as it was, when `end` lies below `start`.
bool dos_heap_init(uint16_t start, uint16_t end);
/// Standard output starts unbuffered on a device, buffered when redirected.
void dos_console_init();
/// Writes the pending console bytes.
void dos_console_flush();
/// Writes n bytes to a DOS handle; false when DOS refused or took fewer.
bool dos_write_all(uint16_t handle, const void* bytes, uint16_t n);
