@ Reset entry of the bare oracle: a stack below the top of sound RAM, the
@ routines, then a swap, which stops our sound CPU with its message.
  .section .text.start, "ax"
  .arm
  .global _start
_start:
  ldr sp, =0x001F0000
  bl oracle_main
  ldr r1, =0x001FFF00
  swp r0, r0, [r1]
1:
  b 1b
  .ltorg
