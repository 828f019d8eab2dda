/* A DOS .COM program: one 64 KiB segment, the image loaded at 100h and
   entered at its first byte; the zeroed data follows the image and is not
   stored in the file. The heap lies between the zeroed data and the stack
   room. Each program's build sets __dos_heap_minimum, the heap it needs to do
   its job; the start-up refuses a memory block smaller than
   __dos_memory_needed. */
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
    __init_array_end = .;
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
  __dos_stack_room = 4096;
  __dos_memory_needed = __bss_end + __dos_heap_minimum + __dos_stack_room;
  __dos_memory_kib = (__dos_memory_needed + 1023) / 1024;
  /* The FLAGS bits the CPU test reads; a check build sets 0 to play an older CPU. */
  PROVIDE(__dos_cpu_test_bits = 0xF000);
  ASSERT(__dos_memory_needed <= 0xFFFC, "the program's data, minimum heap and stack do not fit its segment")
}
