/* A DOS .COM program: one 64 KiB segment, the image loaded at 100h and
   entered at its first byte; the zeroed data follows the image and is not
   stored in the file. */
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
  ASSERT(__bss_end < 0xC000, "the program leaves too little of its segment for heap and stack")
}
