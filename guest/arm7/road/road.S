@ The sound program of the AICA road: keys a looping channel, arms timer A,
@ counts its FIQs in sound RAM, idles in a load/compare/branch loop until the
@ SH-4 writes the mailbox, then keys the channel off, marks itself done and
@ stops at a swap.
  .equ REGS, 0x00800000
  .equ COUNT, 0x1000      @ FIQs taken
  .equ DONE, 0x1004       @ 0x600D once keyed off
  .equ MAILBOX, 0x2000    @ written by the SH-4
  .equ SAMPLE, 0x10000    @ the channel's PCM16 sample

#define TIMER_A_COUNT COUNT
#include "guest/arm7/timer_a_vectors.inc"

reset:
  ldr sp, =0x000FFF00
  ldr r0, =REGS + 0x2800
  mov r1, #0x0F
  str r1, [r0]            @ master volume 15
  @ channel 0: PCM16 at SAMPLE, loop 0..64, pitch 1.0, full send, level 0
  ldr r0, =REGS
  mov r1, #0
  str r1, [r0, #0x04]     @ start address bits 0-15
  str r1, [r0, #0x08]     @ LSA 0
  mov r1, #64
  str r1, [r0, #0x0C]     @ LEA 64
  mov r1, #0
  str r1, [r0, #0x18]     @ pitch
  mov r1, #0x0F00
  str r1, [r0, #0x24]     @ DISDL 15, centre
  mov r1, #0
  str r1, [r0, #0x28]     @ TL 0
  ldr r1, =0xC201         @ KYONEX | KYONB | LPCTL, PCM16, start bits 16-22 = 1
  str r1, [r0]
  @ timer A from 0, prescale 0; its interrupt enabled; FIQ unmasked
  ldr r0, =REGS + 0x2800
  mov r1, #0
  str r1, [r0, #0x90]
  mov r1, #0x40
  str r1, [r0, #0xA4]     @ clear anything pending
  str r1, [r0, #0x9C]     @ SCIEB: timer A
  msr cpsr_c, #0x93       @ supervisor, IRQ masked, FIQ open
  ldr r1, =MAILBOX
  mov r2, #0
idle:
  ldr r0, [r1]
  cmp r0, r2
  beq idle
  @ the SH-4 wrote the mailbox: key the channel off
  ldr r0, =REGS
  ldr r1, =0x8201         @ KYONEX without KYONB
  str r1, [r0]
  ldr r0, =DONE
  ldr r1, =0x600D
  str r1, [r0]
  ldr r1, =0x1FFF00
  swp r0, r0, [r1]        @ stops our sound CPU
  b .
  .ltorg
