! Hand-written SH-4 routines: every MOV addressing mode, the GBR forms, delay
! slots of every branch kind, and FMOV of every size. (PC-relative loads in a
! delay slot are left to the interpreter's own tests: qemu-sh4 refuses them.)
! Convention: r4 = result buffer; r0 = number of words written.

    .macro OUT reg
    mov.l \reg,@r4
    add #4,r4
    .endm

    .macro DONE
    mov r4,r0
    sub r7,r0
    rts
    shlr2 r0
    .endm

    .text

! ---------------------------------------------------------------------------
    .align 2
    .global t_addr_modes
t_addr_modes:
    mov r4,r7
    mov.l .Lam_scratch,r1
    mov.l .Lam_pat1,r2
    mov.l r2,@r1
    mov.l @r1,r3
    OUT r3
    mov.w @r1,r3
    OUT r3
    mov.b @r1,r3
    OUT r3
    mov #2,r0
    mov.w @(r0,r1),r3
    OUT r3
    mov #3,r0
    mov.b @(r0,r1),r3
    OUT r3
    mov.w @(2,r1),r0
    OUT r0
    mov.b @(1,r1),r0
    OUT r0
    mov.l .Lam_pat2,r2
    mov.l r2,@(8,r1)
    mov r2,r0
    mov.w r0,@(12,r1)
    mov.b r0,@(15,r1)
    mov.l @(8,r1),r3
    OUT r3
    mov.l @(12,r1),r3
    OUT r3
    mov #16,r0
    mov.l r2,@(r0,r1)
    mov #20,r0
    mov.w r2,@(r0,r1)
    mov #23,r0
    mov.b r2,@(r0,r1)
    mov.l @(16,r1),r3
    OUT r3
    mov.l @(20,r1),r3
    OUT r3
    mov #24,r0
    mov.l r1,@(r0,r1)
    mov.l @(r0,r1),r3
    sub r1,r3
    OUT r3
    mov r1,r5
    add #40,r5
    mov.l r2,@-r5
    mov.w r2,@-r5
    mov.b r2,@-r5
    mov r5,r3
    sub r1,r3
    OUT r3
    mov.b @r5+,r3
    OUT r3
    mov.w @r5+,r3
    OUT r3
    mov.l @r5+,r3
    OUT r3
    mov r5,r3
    sub r1,r3
    OUT r3
    mov.w .Lam_word,r3
    OUT r3
    mov.l .Lam_pat1,r3
    OUT r3
    mova .Lam_pat2,r0
    mov.l @r0,r3
    OUT r3
    stc gbr,r6
    ldc r1,gbr
    mov.l .Lam_pat1,r0
    mov.l r0,@(44,gbr)
    mov.w r0,@(48,gbr)
    mov.b r0,@(51,gbr)
    mov.l @(44,gbr),r0
    OUT r0
    mov.w @(48,gbr),r0
    OUT r0
    mov.b @(51,gbr),r0
    OUT r0
    mov.l @(48,gbr),r0
    OUT r0
    stc gbr,r3
    sub r1,r3
    OUT r3
    ldc r6,gbr
    mov.l .Lam_scratch,r1
    mov #0,r0
    mov.l r0,@r1
    movca.l r0,@r1
    ocbwb @r1
    pref @r1
    mov.l @r1,r3
    OUT r3
    DONE
    .align 2
.Lam_scratch: .long am_scratch
.Lam_pat1: .long 0x89ABCDEF
.Lam_pat2: .long 0x01234567
.Lam_word: .word 0x8001
    .word 0

! ---------------------------------------------------------------------------
    .align 2
    .global t_gbr_logic
t_gbr_logic:
    mov r4,r7
    stc gbr,r6
    mov.l .Lgl_scratch,r1
    ldc r1,gbr
    mov.l .Lgl_pat1,r2
    mov.l r2,@r1
    mov #0,r0
    and.b #0x0F,@(r0,gbr)
    mov #1,r0
    or.b #0x30,@(r0,gbr)
    mov #2,r0
    xor.b #0xFF,@(r0,gbr)
    mov #3,r0
    tst.b #0x80,@(r0,gbr)
    movt r3
    OUT r3
    tst.b #0x10,@(r0,gbr)
    movt r3
    OUT r3
    mov.l @r1,r3
    OUT r3
    mov.l .Lgl_pat2,r0
    and #0xF0,r0
    OUT r0
    or #0x0F,r0
    OUT r0
    xor #0xAA,r0
    OUT r0
    tst #0x01,r0
    movt r3
    OUT r3
    tst #0x02,r0
    movt r3
    OUT r3
    cmp/eq #-59,r0
    movt r3
    OUT r3
    mov #-59,r0
    cmp/eq #-59,r0
    movt r3
    OUT r3
    mov #0,r0
    mov.b r0,@(8,r1)
    mov r1,r5
    add #8,r5
    tas.b @r5
    movt r3
    OUT r3
    tas.b @r5
    movt r3
    OUT r3
    mov.b @r5,r3
    OUT r3
    ldc r6,gbr
    DONE
    .align 2
.Lgl_scratch: .long gl_scratch
.Lgl_pat1: .long 0x89ABCDEF
.Lgl_pat2: .long 0x01234567

! ---------------------------------------------------------------------------
    .align 2
    .global t_delay_slots
t_delay_slots:
    mov r4,r7
    sts.l pr,@-r15
    mov #1,r1
    bra 1f
    add #10,r1
    add #100,r1
1:  OUT r1
    mov #5,r2
    mov #5,r3
    cmp/eq r2,r3
    bt/s 2f
    add #1,r2
    add #50,r2
2:  OUT r2
    cmp/eq r3,r3
    bf/s 3f
    add #2,r3
    add #20,r3
3:  OUT r3
    clrt
    bt/s 4f
    sett
    mov #99,r5
    bra 5f
    nop
4:  mov #44,r5
5:  OUT r5
    movt r5
    OUT r5
    cmp/eq r3,r3
    bt 6f
    mov #1,r5
6:  mov #2,r5
    OUT r5
    clrt
    bt 7f
    add #8,r5
7:  OUT r5
    mov #0,r0
    bsr ds_double
    add #3,r0
    OUT r0
    mov.l .Lds_sub2,r1
    jsr @r1
    mov #0,r1
    OUT r0
    OUT r1
    mov.l .Lds_braf_off,r1
.Lds_braf_at:
    braf r1
    mov #7,r6
    mov #8,r6
.Lds_braf_to:
    OUT r6
    mov.l .Lds_bsrf_off,r1
.Lds_bsrf_at:
    bsrf r1
    mov #1,r0
    OUT r0
    bra 8f
    mov r1,r2
    nop
8:  OUT r2
    mov.l .Lds_target,r1
    jmp @r1
    mov #33,r2
    mov #66,r2
.Lds_jmp_to:
    OUT r2
    mov #0,r2
    mov #10,r3
10: add r3,r2
    dt r3
    bf/s 10b
    add #1,r2
    OUT r2
    lds.l @r15+,pr
    DONE

ds_double:
    rts
    add r0,r0
ds_word:
    rts
    mov #-34,r0
    .align 2
.Lds_sub2: .long ds_word
.Lds_braf_off: .long .Lds_braf_to - (.Lds_braf_at + 4)
.Lds_bsrf_off: .long ds_double - (.Lds_bsrf_at + 4)
.Lds_target: .long .Lds_jmp_to

! ---------------------------------------------------------------------------
! FMOV in 32-bit (SZ = 0) and 64-bit (SZ = 1) forms, register banks, FLDS/FSTS,
! FLDI0/FLDI1, FNEG/FABS, and the FPSCR moves.
    .align 2
    .global t_fmov
t_fmov:
    mov r4,r7
    sts fpscr,r6
    mov.l .Lfm_single,r0
    lds r0,fpscr
    mov.l .Lfm_src,r1
    mov.l .Lfm_dst,r2
    fmov.s @r1,fr0
    mov r1,r3
    add #4,r3
    fmov.s @r3+,fr1
    fmov.s @r3+,fr2
    mov #12,r0
    fmov.s @(r0,r1),fr3
    fmov.s fr0,@r2
    mov r2,r3
    add #12,r3
    fmov.s fr1,@-r3
    fmov.s fr2,@-r3
    mov #12,r0
    fmov.s fr3,@(r0,r2)
    fmov fr3,fr4
    fmov.s fr4,@(r0,r3)
    mov.l @r2,r5
    OUT r5
    mov.l @(4,r2),r5
    OUT r5
    mov.l @(8,r2),r5
    OUT r5
    mov.l @(12,r2),r5
    OUT r5
    mov.l @(16,r2),r5
    OUT r5
    mov r3,r5
    sub r2,r5
    OUT r5
    fldi0 fr5
    fldi1 fr6
    flds fr6,fpul
    sts fpul,r5
    OUT r5
    fsts fpul,fr7
    fneg fr7
    fmov.s fr7,@r2
    mov.l @r2,r5
    OUT r5
    fabs fr7
    fmov.s fr7,@r2
    mov.l @r2,r5
    OUT r5
    flds fr5,fpul
    sts fpul,r5
    OUT r5
    frchg
    fmov.s @r1,fr0
    fldi1 fr1
    frchg
    fmov.s fr0,@r2
    mov.l @r2,r5
    OUT r5
    frchg
    fmov.s fr1,@r2
    frchg
    mov.l @r2,r5
    OUT r5
    ! 64-bit transfers
    fschg
    fmov @r1,dr0
    mov r1,r3
    add #8,r3
    fmov @r3+,dr2
    mov #16,r0
    fmov @(r0,r1),dr4
    fmov @r1,xd0
    fmov dr2,xd2
    fmov xd0,dr6
    fmov xd2,dr8
    mov r2,r3
    add #32,r3
    fmov dr4,@-r3
    fmov dr6,@-r3
    fmov dr8,@-r3
    mov #0,r0
    fmov xd2,@(r0,r3)
    fmov dr0,@r2
    fschg
    mov r3,r5
    sub r2,r5
    OUT r5
    mov r2,r5
    mov #10,r3
11: mov.l @r5+,r0
    OUT r0
    dt r3
    bf 11b
    sts fpscr,r5
    OUT r5
    lds r6,fpscr
    DONE
    .align 2
.Lfm_single: .long 0x00040000
.Lfm_src: .long fm_src
.Lfm_dst: .long fm_dst

    .data
    .align 4
am_scratch: .space 64
gl_scratch: .space 16
fm_src: .long 0x3F800000, 0xC0490FDB, 0x42F60000, 0x7F7FFFFF, 0x00800000, 0xBF000000, 0x12345678, 0x9ABCDEF0
fm_dst: .space 48
