/* Display-list packets through the store queues: the queue address
   registers aimed at the tile accelerator, a polygon header stored with
   displacements into SQ0, a vertex stored downwards into SQ1, a vertex made
   of four 64-bit FMOVs, an end-of-list packet, a prefetch of ordinary
   memory and a store past the end of the queues. */
	.section .text.start, "ax"
	.global	_start
_start:
	sts.l	pr,@-r15
	mov.l	qacr0_lit,r1
	mov	#0x10,r0
	mov.l	r0,@r1
	mov.l	r0,@(4,r1)
	mov.l	sq0_lit,r2
	/* polygon header, opaque list */
	mov.l	hdr_lit,r3
	mov.l	r3,@r2
	mov	#1,r4
	mov.l	r4,@(4,r2)
	mov	#2,r4
	mov.l	r4,@(8,r2)
	mov	#3,r4
	mov.l	r4,@(12,r2)
	mov	#4,r4
	mov.l	r4,@(16,r2)
	mov	#5,r4
	mov.l	r4,@(20,r2)
	mov	#6,r4
	mov.l	r4,@(24,r2)
	mov	#7,r4
	mov.l	r4,@(28,r2)
	pref	@r2
	/* a vertex into SQ1, stored downwards */
	mov.l	sq1_end_lit,r5
	mov.l	vtx_lit,r3
	mov	#17,r4
	mov.l	r4,@-r5
	mov.l	r4,@-r5
	mov.l	r4,@-r5
	mov.l	r4,@-r5
	mov.l	r4,@-r5
	mov.l	r4,@-r5
	mov.l	r4,@-r5
	mov.l	r3,@-r5
	pref	@r5
	/* a last vertex of a strip, as four 64-bit stores into SQ0 */
	mova	fdata,r0
	fmov.s	@r0+,fr0
	fmov.s	@r0+,fr1
	fmov.s	@r0+,fr2
	fmov.s	@r0+,fr3
	fmov.s	@r0+,fr4
	fmov.s	@r0+,fr5
	fmov.s	@r0+,fr6
	fmov.s	@r0+,fr7
	mov	r2,r6
	fschg
	fmov	dr0,@r6
	add	#8,r6
	fmov	dr2,@r6
	add	#8,r6
	fmov	dr4,@r6
	add	#8,r6
	fmov	dr6,@r6
	fschg
	pref	@r6
	/* end of list */
	mov	#0,r4
	mov.l	r4,@r2
	mov.l	r4,@(4,r2)
	mov.l	r4,@(8,r2)
	mov.l	r4,@(12,r2)
	mov.l	r4,@(16,r2)
	mov.l	r4,@(20,r2)
	mov.l	r4,@(24,r2)
	mov.l	r4,@(28,r2)
	pref	@r2
	/* an ordinary prefetch and a dropped store at queue offset 61 */
	mov.l	ram_lit,r7
	pref	@r7
	mov.l	sq_61_lit,r7
	mov.l	r4,@r7
	lds.l	@r15+,pr
	rts
	nop
	.align 2
qacr0_lit:
	.long	0xFF000038
sq0_lit:
	.long	0xE0000000
sq1_end_lit:
	.long	0xE0000040
hdr_lit:
	.long	0x80000000
vtx_lit:
	.long	0xE0000000
ram_lit:
	.long	0x8C010000
sq_61_lit:
	.long	0xE000003D
fdata:
	.long	0xF0000000, 0x3F800000, 0x40000000, 0x40400000
	.long	0x40800000, 0x40A00000, 0x40C00000, 0x40E00000
