@ The demo's sound program: loops the 64-sample PCM16 sine the SH-4 left in
@ sound RAM on channel 0 at the demo's pitch, pan and level, counts timer A's
@ periods in sound RAM from its FIQ, marks itself ready and idles in a
@ load/compare/branch loop. The demo waits for the count before it returns.
#include "guest/demo/demo_sound.h"
  .equ REGS, 0x00800000
  .equ MAILBOX, 0x2000    @ never written: the sound plays to the end of the run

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
fiq:                      @ 0x1C: count, acknowledge timer A, return
  ldr r8, =DEMO_SOUND_COUNT
  ldr r9, [r8]
  add r9, r9, #1
  str r9, [r8]
  ldr r10, =REGS + 0x2800
  mov r11, #0x40
  str r11, [r10, #0xA4]   @ SCIRE: timer A no longer pending
  subs pc, lr, #4

reset:
  ldr sp, =0x000FFF00
  ldr r0, =DEMO_SOUND_COUNT
  mov r1, #0
  str r1, [r0]
  ldr r0, =REGS + 0x2800
  mov r1, #0x0F
  str r1, [r0]            @ master volume 15
  ldr r0, =REGS
  mov r1, #0
  str r1, [r0, #0x04]     @ start address bits 0-15 (the table is at 0x10000)
  str r1, [r0, #0x08]     @ LSA 0
  mov r1, #64
  str r1, [r0, #0x0C]     @ LEA 64
  ldr r1, =DEMO_TONE_PITCH
  str r1, [r0, #0x18]
  ldr r1, =DEMO_TONE_PAN_SEND
  str r1, [r0, #0x24]
  ldr r1, =DEMO_TONE_LEVEL
  str r1, [r0, #0x28]
  ldr r1, =0xC201         @ KYONEX | KYONB | LPCTL, PCM16, start bits 16-22 = 1
  str r1, [r0]
  @ timer A from 0, prescale 0; its interrupt enabled; FIQ unmasked
  ldr r0, =REGS + 0x2800
  mov r1, #0
  str r1, [r0, #0x90]
  mov r1, #0x40
  str r1, [r0, #0xA4]     @ clear anything pending
  str r1, [r0, #0x9C]     @ SCIEB: timer A
  ldr r0, =DEMO_SOUND_READY
  ldr r1, =DEMO_SOUND_READY_MARK
  str r1, [r0]
  msr cpsr_c, #0x93       @ supervisor, IRQ masked, FIQ open
  ldr r1, =MAILBOX
  mov r2, #0
idle:
  ldr r0, [r1]
  cmp r0, r2
  beq idle
  b idle
  .ltorg
