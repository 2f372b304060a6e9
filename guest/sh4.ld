/* Bare-metal SH-4 programs: loaded as a raw image at the start of main RAM
   after the bootstrap area. */
OUTPUT_FORMAT("elf32-sh-linux")
OUTPUT_ARCH(sh)
ENTRY(guest_entry)

SECTIONS
{
  . = 0x8C010000;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : ALIGN(8) { *(.rodata .rodata.*) }
  .data : ALIGN(8) { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : ALIGN(8) { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
