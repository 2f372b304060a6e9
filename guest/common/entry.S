! Bare-metal entry of a test routine: r4 = result buffer, r5 = routine.
! Sets FPSCR to the state a Linux user program starts with (double precision,
! round to nearest) and jumps to the routine, which returns to the caller's PR.
    .section .text.entry,"ax"
    .global guest_entry
    .align 2
guest_entry:
    mov.l .Lfpscr,r0
    lds r0,fpscr
    jmp @r5
    nop
    .align 2
.Lfpscr:
    .long 0x00080000
