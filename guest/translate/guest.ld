/* Bare-metal test programs: code and data in main RAM from 0x8C010000. */
ENTRY(_start)
SECTIONS
{
  . = 0x8C010000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /* libgcc's helpers are position-independent and find their tables through
     the GOT: its reserved words first, then the entries, as the GOT offsets
     the linker writes into them assume */
  .got : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
