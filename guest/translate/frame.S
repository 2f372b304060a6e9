/* Routine frame cases: a routine that jumps to its own start, a jump table
   whose targets fall into one another, a second entry one instruction into
   a routine, a branch to itself, and a TRAPA. */
	.section .text.start, "ax"
	.global	_start

/* 0x8C010000: counts R2 down, jumping to its own start through R0 while
   R2 is not zero, then leaves through a jump to 0x8C010080. */
_start:
	dt	r2
	bt	1f
	mov.l	self_lit,r0
	jmp	@r0
	nop
1:	mov.l	leave_lit,r0
	jmp	@r0
	nop
	.align 2
self_lit:
	.long	0x8C010000
leave_lit:
	.long	0x8C010080

	.org	0x80
leave:
	rts
	mov	#7,r3

/* 0x8C010100: R4 selects one of 17 entries of a table of 16-bit offsets. */
	.org	0x100
jt_start:
	mov	#16,r1
	cmp/hi	r1,r4
	bt	jt_out
	mova	jt_table,r0
	add	r4,r4
	mov.w	@(r0,r4),r1
	braf	r1
	nop
jt_table:
	.word	t0 - jt_table, t1 - jt_table, t2 - jt_table, t3 - jt_table
	.word	t4 - jt_table, t5 - jt_table, t6 - jt_table, t7 - jt_table
	.word	t8 - jt_table, t9 - jt_table, t10 - jt_table, t11 - jt_table
	.word	t12 - jt_table, t13 - jt_table, t14 - jt_table, t15 - jt_table
	.word	t16 - jt_table
t0:	rts
	fldi1	fr0
t1:	fmov	fr4,fr0
	rts
	fsqrt	fr0
t2:	fmov	fr4,fr0
	fsqrt	fr4
	rts
	fmul	fr4,fr0
t3:	fmul	fr4,fr4
t4:	fmul	fr4,fr4
t5:	fmul	fr4,fr4
t6:	fmul	fr4,fr4
t7:	fmul	fr4,fr4
t8:	fmov	fr4,fr0
	fmul	fr4,fr0
	rts
	fmul	fr4,fr0
t9:	fmul	fr4,fr4
t10:	fmul	fr4,fr4
t11:	fmul	fr4,fr4
t12:	fmul	fr4,fr4
t13:	fmul	fr4,fr4
t14:	fmul	fr4,fr4
t15:	fmul	fr4,fr4
t16:	fmov	fr4,fr0
	rts
	nop
jt_out:
	rts
	mov	#-1,r0

/* 0x8C010200 pushes one more register and then runs the code of the
   routine at 0x8C010202. */
	.org	0x200
entry_a:
	mov.l	r14,@-r15
entry_b:
	mov.l	r13,@-r15
	mov	#5,r1
	mov	#0,r2
2:	add	r1,r2
	dt	r1
	bf	2b
	mov.l	@r15+,r13
	rts
	mov	r2,r0

/* 0x8C010300: a branch to itself. */
	.org	0x300
spin:
	bra	spin
	nop

/* 0x8C010310: a TRAPA after one instruction. */
	.org	0x310
trap:
	mov	#1,r0
	trapa	#5
	rts
	nop

/* 0x8C010400: changes registers (one of them the stack pointer, as a push
   does), then reads at R4; 0x8C010410: the same read in the slot of a call. */
	.org	0x400
read_after:
	mov	#9,r1
	add	#3,r2
	mov.l	r3,@-r15
	mov.l	@r4,r5
	add	#1,r1
	rts
	nop

	.org	0x410
read_in_slot:
	mov	#6,r1
	bsr	leave
	mov.l	@r4,r5
	rts
	nop
