/* Interrupt entry and return: the main loop calls a worker 200 times; on its
   fifth call the worker lowers the interrupt mask and spins in a short loop,
   where the pending interrupt is accepted. The handler at VBR + 0x600
   counts itself, raises the mask of the interrupted SR and returns by RTE. */
	.section .text.start, "ax"
	.global	_start
_start:
	sts.l	pr,@-r15
	mov.l	vbr_lit,r0
	ldc	r0,vbr
	mov	#0,r1
	mov.l	calls_lit,r2
1:	bsr	work
	nop
	dt	r2
	bf	1b
	lds.l	@r15+,pr
	rts
	mov	r1,r0

work:
	add	#1,r1
	mov	#5,r0
	cmp/eq	r0,r1
	bf	3f
	stc	sr,r0
	and	#0x0F,r0
	ldc	r0,sr
	mov	#4,r3
2:	dt	r3
	bf	2b
	add	#10,r6
3:	rts
	add	#1,r5

#include "irq_handler.inc"
