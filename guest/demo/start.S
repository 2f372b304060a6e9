! The program's entry at 0x8C010000 and its print routine at 0x8C010040.
    .section .text.entry,"ax"
    .global demo_start
    .align 2
demo_start:
    sts.l pr,@-r15
    ! double-precision FPU, round to nearest, as the C code expects
    mov.l .Lfpscr,r0
    lds r0,fpscr
    mov.l .Lmain,r0
    jsr @r0
    nop
    lds.l @r15+,pr
    rts
    nop
    .align 2
.Lfpscr:
    .long 0x00080000
.Lmain:
    .long demo_main

    ! demo_print(format, ...): prints through the host console when the
    ! runtime replaces it; on its own it prints nothing and returns 0.
    .org 0x40
    .global demo_print
demo_print:
    rts
    mov #0,r0
