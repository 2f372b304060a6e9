@ The demo's sound driver: plays the tune of the note table the SH-4 left in
@ sound RAM on channel 0, looping the 64-sample PCM16 sine at each note's
@ pitch and level. Timer A's FIQ counts periods in sound RAM; the main loop
@ moves to the next note when the count reaches the end of the one playing,
@ keys the channel off after the last, marks the tune done and idles in a
@ load/compare/branch loop (the mixer keeps running for the CD-DA).
#include "guest/demo/demo_sound.h"
  .equ REGS, 0x00800000
  .equ MAILBOX, 0x2000    @ never written: the driver idles to the end of the run

#define TIMER_A_COUNT DEMO_SOUND_COUNT
#include "guest/arm7/timer_a_vectors.inc"

reset:
  ldr sp, =0x000FFF00
  ldr r0, =DEMO_SOUND_COUNT
  mov r1, #0
  str r1, [r0]
  ldr r0, =DEMO_SOUND_NOTE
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
  ldr r1, =DEMO_TONE_RELEASE
  str r1, [r0, #0x14]
  ldr r1, =DEMO_TONE_PAN_SEND
  str r1, [r0, #0x24]
  @ the first note: r4 points at it, r5 holds the count at which it ends
  ldr r4, =DEMO_SOUND_NOTES
  ldr r1, [r4, #DEMO_NOTE_PITCH]
  str r1, [r0, #0x18]
  ldr r1, [r4, #DEMO_NOTE_LEVEL]
  str r1, [r0, #0x28]
  ldr r5, [r4, #DEMO_NOTE_PERIODS]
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
  ldr r6, =DEMO_SOUND_COUNT
  ldr r7, =REGS
  mov r3, #0              @ the note's index
play:
  ldr r0, [r6]
  cmp r0, r5
  blo play
  @ the note ended: the next one, unless its length is 0
  add r4, r4, #DEMO_NOTE_WORDS * 4
  add r3, r3, #1
  ldr r0, =DEMO_SOUND_NOTE
  str r3, [r0]
  ldr r2, [r4, #DEMO_NOTE_PERIODS]
  cmp r2, #0
  beq last
  ldr r1, [r4, #DEMO_NOTE_PITCH]
  str r1, [r7, #0x18]
  ldr r1, [r4, #DEMO_NOTE_LEVEL]
  str r1, [r7, #0x28]
  add r5, r5, r2
  b play
last:
  ldr r1, =0x8201         @ KYONEX without KYONB
  str r1, [r7]
  ldr r0, =DEMO_SOUND_DONE
  ldr r1, =DEMO_SOUND_DONE_MARK
  str r1, [r0]
  ldr r1, =MAILBOX
  mov r2, #0
idle:
  ldr r0, [r1]
  cmp r0, r2
  beq idle
  b idle
  .ltorg
