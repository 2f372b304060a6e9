/* Jump tables whose index bound is set up away from the table, as gcc's -O1
   code has them: the limit in a register loaded in an earlier block, and
   the range test behind a delayed bt.s/bf.s whose slot copies the index.
   The case bodies lie before each table (backward offsets), so nothing
   but the bound tells where a table ends. Each routine runs over the index
   bytes below (some out of range) and returns a sum; _start stores the
   three sums in the result area. */
	.set	kCount, 24
	.section .text.start, "ax"
	.global	_start
_start:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov	r4,r8
	mova	indices,r0
	mov	r0,r9
	mov	r9,r4
	bsr	bound_earlier
	mov	#kCount,r5
	mov.l	r0,@r8
	mov	r9,r4
	bsr	bound_in_slot
	mov	#kCount,r5
	mov.l	r0,@(4,r8)
	mov	r9,r4
	bsr	bound_reversed
	mov	#kCount,r5
	mov.l	r0,@(8,r8)
	mov.l	@r8,r0
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop

	.align 2
indices:
	.byte	0, 5, 3, 1, 7, 2, 4, 6, 5, 5, 0, 3, 2, 1, 4, 9, 3, 3, 0, 2, 5, 1, 4, 8

/* Cases 0-5; the limit 5 lives in r6 from the routine's first block, and
   the range test against it is a plain bt in the loop. */
	.align 2
bound_earlier:
	mov	#5,r6
	bra	a_loop
	mov	#0,r7
a_c0:	bra	a_next
	add	#1,r7
a_c1:	bra	a_next
	add	#3,r7
a_c2:	shll	r7
	bra	a_next
	add	#5,r7
a_c3:	bra	a_next
	xor	r5,r7
a_c4:	bra	a_next
	add	#-7,r7
a_c5:	bra	a_next
	add	r5,r7
a_loop:	mov.b	@r4+,r2
	cmp/hi	r6,r2
	bt	a_next
	mova	a_table,r0
	add	r2,r2
	mov.w	@(r0,r2),r1
a_braf:	braf	r1
	nop
	.align 2
a_table:
	.word	a_c0 - (a_braf + 4), a_c1 - (a_braf + 4), a_c2 - (a_braf + 4)
	.word	a_c3 - (a_braf + 4), a_c4 - (a_braf + 4), a_c5 - (a_braf + 4)
a_next:	dt	r5
	bf	a_loop
	rts
	mov	r7,r0

/* Cases 0-3; the range test is a bt.s out of range whose slot copies the
   index into the register the table load uses. */
	.align 2
bound_in_slot:
	bra	b_loop
	mov	#0,r7
b_c0:	bra	b_next
	add	#11,r7
b_c1:	shll2	r7
	bra	b_next
	add	#1,r7
b_c2:	bra	b_next
	sub	r5,r7
b_c3:	bra	b_next
	not	r7,r7
b_loop:	mov.b	@r4+,r2
	mov	#3,r6
	cmp/hi	r6,r2
	bt.s	b_next
	mov	r2,r3
	mova	b_table,r0
	add	r3,r3
	mov.w	@(r0,r3),r1
b_braf:	braf	r1
	nop
	.align 2
b_table:
	.word	b_c0 - (b_braf + 4), b_c1 - (b_braf + 4), b_c2 - (b_braf + 4), b_c3 - (b_braf + 4)
b_next:	dt	r5
	bf	b_loop
	rts
	mov	r7,r0

/* Cases 0-4 of a byte table; the limit 5 lives in r6 from the first block,
   on the left of the test (in range while 5 > index), and the bf.s out of
   range copies the index in its slot. */
	.align 2
bound_reversed:
	mov	#5,r6
	bra	c_loop
	mov	#0,r7
c_c0:	bra	c_next
	add	#2,r7
c_c1:	bra	c_next
	add	r5,r7
c_c2:	shll	r7
	bra	c_next
	add	#-3,r7
c_c3:	bra	c_next
	neg	r7,r7
c_c4:	bra	c_next
	add	#100,r7
c_loop:	mov.b	@r4+,r2
	cmp/hi	r2,r6
	bf.s	c_next
	mov	r2,r3
	mova	c_table,r0
	mov.b	@(r0,r3),r1
c_braf:	braf	r1
	nop
	.align 2
c_table:
	.byte	c_c0 - (c_braf + 4), c_c1 - (c_braf + 4), c_c2 - (c_braf + 4), c_c3 - (c_braf + 4)
	.byte	c_c4 - (c_braf + 4)
	.align 1
c_next:	dt	r5
	bf	c_loop
	rts
	mov	r7,r0
