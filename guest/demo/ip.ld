/* The boot sector image: 32 KiB at the IP.BIN load address. */
OUTPUT_FORMAT("elf32-sh-linux")
OUTPUT_ARCH(sh)
ENTRY(ip_bootstrap)
SECTIONS
{
  . = 0x8C008000;
  .text : { KEEP(*(.text.ip)) }
  /DISCARD/ : { *(.comment) *(.note*) *(.data*) *(.bss*) }
}
