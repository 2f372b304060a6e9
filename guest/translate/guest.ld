/* Bare-metal test programs: code and data in main RAM from 0x8C010000. */
ENTRY(_start)
SECTIONS
{
  . = 0x8C010000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /* libgcc's position-independent helpers (64-bit division's table) find
     their data through the GOT at _GLOBAL_OFFSET_TABLE_: its header and its
     entries in one section, or the entries lie before the symbol and the
     offsets the linker writes miss them */
  .got : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
