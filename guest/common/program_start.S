! Entry of a guest program loaded with --membin: calls GUEST_MAIN (the build
! names it with -DGUEST_MAIN=...), then returns to the host sentinel
! (PR = 0xFFFFFFFF), which ends the run.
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
    .long GUEST_MAIN
