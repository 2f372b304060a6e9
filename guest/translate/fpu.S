/* Floating-point work in a loop that gets the fast form and the register
   cache: FIPR, FTRV, FMAC, FSRRA and FSCA on FR0-FR11 with XMTRX in the
   other bank; then a call that reads the registers and the stores of all
   results to the area at R4. */
	.section .text.start, "ax"
	.global	_start
_start:
	sts.l	pr,@-r15
	mov	#0,r0
	lds	r0,fpscr
	mova	mdata,r0
	frchg
	fmov.s	@r0+,fr0
	fmov.s	@r0+,fr1
	fmov.s	@r0+,fr2
	fmov.s	@r0+,fr3
	fmov.s	@r0+,fr4
	fmov.s	@r0+,fr5
	fmov.s	@r0+,fr6
	fmov.s	@r0+,fr7
	fmov.s	@r0+,fr8
	fmov.s	@r0+,fr9
	fmov.s	@r0+,fr10
	fmov.s	@r0+,fr11
	fmov.s	@r0+,fr12
	fmov.s	@r0+,fr13
	fmov.s	@r0+,fr14
	fmov.s	@r0+,fr15
	frchg
	fmov.s	@r0+,fr0
	fmov.s	@r0+,fr1
	fmov.s	@r0+,fr2
	fmov.s	@r0+,fr3
	fmov.s	@r0+,fr4
	fmov.s	@r0+,fr5
	fmov.s	@r0+,fr6
	fmov.s	@r0+,fr7
	mov	#40,r2
	mov	#0,r3
1:	fipr	fv0,fv4
	ftrv	xmtrx,fv0
	fmac	fr0,fr1,fr2
	fabs	fr7
	fsrra	fr7
	fmov	fr7,fr3
	lds	r3,fpul
	fsca	fpul,dr8
	fadd	fr8,fr5
	fmul	fr9,fr6
	fldi1	fr10
	fadd	fr10,fr6
	float	fpul,fr11
	add	#0x71,r3
	dt	r2
	bf	1b
	bsr	sum
	nop
	mov	#0,r0
	fmov.s	fr0,@(r0,r4)
	add	#4,r0
	fmov.s	fr1,@(r0,r4)
	add	#4,r0
	fmov.s	fr2,@(r0,r4)
	add	#4,r0
	fmov.s	fr3,@(r0,r4)
	add	#4,r0
	fmov.s	fr4,@(r0,r4)
	add	#4,r0
	fmov.s	fr5,@(r0,r4)
	add	#4,r0
	fmov.s	fr6,@(r0,r4)
	add	#4,r0
	fmov.s	fr7,@(r0,r4)
	add	#4,r0
	fmov.s	fr8,@(r0,r4)
	add	#4,r0
	fmov.s	fr9,@(r0,r4)
	add	#4,r0
	fmov.s	fr10,@(r0,r4)
	add	#4,r0
	fmov.s	fr11,@(r0,r4)
	add	#4,r0
	sts	fpul,r1
	mov.l	r1,@(r0,r4)
	add	#4,r0
	mov.l	r5,@(r0,r4)
	lds.l	@r15+,pr
	rts
	nop

/* Reads FR0-FR3 as the callee sees them: the sum of their bit patterns. */
sum:
	mov	#0,r5
	flds	fr0,fpul
	sts	fpul,r1
	add	r1,r5
	flds	fr1,fpul
	sts	fpul,r1
	add	r1,r5
	flds	fr2,fpul
	sts	fpul,r1
	add	r1,r5
	flds	fr3,fpul
	sts	fpul,r1
	rts
	add	r1,r5

	.align 2
mdata:
	.float	0.5, 0.25, -0.125, 0.0625
	.float	0.1, 0.6, 0.2, -0.3
	.float	-0.2, 0.15, 0.7, 0.05
	.float	0.3, -0.1, 0.05, 0.8
	.float	1.0, 2.0, 3.0, 0.5
	.float	0.25, 1.5, -2.0, 4.0
