@ The sound program of the AICA tone: loops the 64-sample PCM16 table at
@ 0x10000 on channel 0 with the pitch, pan/send and level words the SH-4 left
@ at 0x1100, marks itself ready and idles in a load/compare/branch loop.
  .equ REGS, 0x00800000
  .equ READY, 0x1004      @ 0x70AE once the channel is keyed on
  .equ SETTINGS, 0x1100   @ pitch word, pan/send word, level word
  .equ MAILBOX, 0x2000    @ never written: the run ends at the capture length
  .equ TABLE, 0x10000

  .section .text.start, "ax"
  .arm
  .global _start
_start:
  b reset
  b .                     @ undefined instruction
  b .                     @ software interrupt
  b .                     @ prefetch abort
  b .                     @ data abort
  b .                     @ reserved
  b .                     @ IRQ
  b .                     @ FIQ

reset:
  ldr sp, =0x000FFF00
  ldr r0, =REGS + 0x2800
  mov r1, #0x0F
  str r1, [r0]            @ master volume 15
  ldr r0, =REGS
  ldr r3, =SETTINGS
  mov r1, #0
  str r1, [r0, #0x04]     @ start address bits 0-15 (the table is at 0x10000)
  str r1, [r0, #0x08]     @ LSA 0
  mov r1, #64
  str r1, [r0, #0x0C]     @ LEA 64
  ldr r1, [r3, #0]
  str r1, [r0, #0x18]     @ pitch
  ldr r1, [r3, #4]
  str r1, [r0, #0x24]     @ pan and send
  ldr r1, [r3, #8]
  str r1, [r0, #0x28]     @ level
  ldr r1, =0xC201         @ KYONEX | KYONB | LPCTL, PCM16, start bits 16-22 = 1
  str r1, [r0]
  ldr r0, =READY
  ldr r1, =0x70AE
  str r1, [r0]
  ldr r1, =MAILBOX
  mov r2, #0
idle:
  ldr r0, [r1]
  cmp r0, r2
  beq idle
  b idle
  .ltorg
