/* Bare-metal test programs: code and data in main RAM from 0x8C010000. */
ENTRY(_start)
SECTIONS
{
  . = 0x8C010000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
