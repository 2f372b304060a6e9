! Entry of the AICA road program: calls road_main, then returns to the host
! sentinel (PR = 0xFFFFFFFF), which ends the run. The sound program is linked
! in as data.
    .section .text.entry,"ax"
    .global guest_entry
    .align 2
guest_entry:
    mov.l .Lmain,r0
    jsr @r0
    nop
    mov #-1,r1
    lds r1,pr
    rts
    nop
    .align 2
.Lmain:
    .long road_main

    .section .rodata
    .global arm7_program
    .global arm7_program_end
    .align 4
arm7_program:
    .incbin "aica_road_arm7.bin"
arm7_program_end:
