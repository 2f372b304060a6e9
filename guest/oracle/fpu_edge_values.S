! FIPR, FTRV, FSCA, FSRRA and FMAC over the input tables below. The results are
! judged against the defined arithmetic (sums in double, one rounding), not
! against another emulator. r4 = result buffer; r0 = number of words.
    .text
    .align 2
    .global s_fpu_special
s_fpu_special:
    mov r4,r7
    sts fpscr,r6
    mov #0,r0
    lds r0,fpscr
    mov.l .Lsf_in,r1
    ! FIPR FV0,FV4: the result lands in FR7
    mov r1,r2
    fmov.s @r2+,fr0
    fmov.s @r2+,fr1
    fmov.s @r2+,fr2
    fmov.s @r2+,fr3
    fmov.s @r2+,fr4
    fmov.s @r2+,fr5
    fmov.s @r2+,fr6
    fmov.s @r2+,fr7
    fipr fv0,fv4
    fmov.s fr7,@r4
    add #4,r4
    ! XMTRX in the other bank, then FTRV XMTRX,FV8
    frchg
    mov #16,r3
1:  fmov.s @r2+,fr0
    fmov fr0,fr1
    fmov fr1,fr2
    fmov fr2,fr3
    fmov fr3,fr4
    fmov fr4,fr5
    fmov fr5,fr6
    fmov fr6,fr7
    fmov fr7,fr8
    fmov fr8,fr9
    fmov fr9,fr10
    fmov fr10,fr11
    fmov fr11,fr12
    fmov fr12,fr13
    fmov fr13,fr14
    fmov fr14,fr15
    dt r3
    bf 1b
    ! that filled every register with the last value; load them properly
    mov r1,r2
    add #32,r2
    fmov.s @r2+,fr0
    fmov.s @r2+,fr1
    fmov.s @r2+,fr2
    fmov.s @r2+,fr3
    fmov.s @r2+,fr4
    fmov.s @r2+,fr5
    fmov.s @r2+,fr6
    fmov.s @r2+,fr7
    fmov.s @r2+,fr8
    fmov.s @r2+,fr9
    fmov.s @r2+,fr10
    fmov.s @r2+,fr11
    fmov.s @r2+,fr12
    fmov.s @r2+,fr13
    fmov.s @r2+,fr14
    fmov.s @r2+,fr15
    frchg
    fmov.s @r2+,fr8
    fmov.s @r2+,fr9
    fmov.s @r2+,fr10
    fmov.s @r2+,fr11
    ftrv xmtrx,fv8
    fmov.s fr8,@r4
    add #4,r4
    fmov.s fr9,@r4
    add #4,r4
    fmov.s fr10,@r4
    add #4,r4
    fmov.s fr11,@r4
    add #4,r4
    ! FSRRA of four inputs
    mov #4,r3
2:  fmov.s @r2+,fr12
    fsrra fr12
    fmov.s fr12,@r4
    add #4,r4
    dt r3
    bf 2b
    ! FMAC FR0,FR13,FR14
    fmov.s @r2+,fr0
    fmov.s @r2+,fr13
    fmov.s @r2+,fr14
    fmac fr0,fr13,fr14
    fmov.s fr14,@r4
    add #4,r4
    ! FSCA of five angles
    mov.l .Lsf_angles,r2
    mov #5,r3
3:  mov.l @r2+,r0
    lds r0,fpul
    fsca fpul,dr2
    fmov.s fr2,@r4
    add #4,r4
    fmov.s fr3,@r4
    add #4,r4
    dt r3
    bf 3b
    lds r6,fpscr
    mov r4,r0
    sub r7,r0
    rts
    shlr2 r0
    .align 2
.Lsf_in: .long s_fpu_inputs
.Lsf_angles: .long s_fsca_angles

    .data
    .align 4
    .global s_fpu_inputs
s_fpu_inputs:
    ! FV0, FV4
    .float 1.5, -2.25, 3.0e7, 0.1
    .float 7.0, 0.333333, 1.0e-5, -4.5
    ! XMTRX, column-major (XF0..XF15)
    .float 1.0, 0.5, -0.25, 0.125
    .float 0.7071068, -0.7071068, 3.0, 1.0e6
    .float 0.1, 0.2, 0.3, 0.4
    .float -9.5, 2.0e-3, 6.5, 1.0
    ! FV8
    .float 3.0, -1.0, 0.5, 1.0
    ! FSRRA inputs
    .float 4.0, 2.0, 0.3, 12345.678
    ! FMAC: FR0, FRm, FRn
    .float 1.0000001, 3.1415927, -3.1415930
    .global s_fsca_angles
s_fsca_angles:
    .long 0x0000, 0x4000, 0x1234, 0xFFFF, 0x12345
