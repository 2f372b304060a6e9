/* An interrupt accepted in the first block of a leaf that a routine jumps to
   through a register (a tail call): the main loop calls the jumping routine
   200 times; on the fifth round that routine lowers the interrupt mask in the
   block that jumps, so the pending interrupt is accepted at the leaf's entry.
   The handler at VBR + 0x600 counts itself, raises the mask of the
   interrupted SR and returns by RTE into the leaf. */
#include "irq_main.inc"
	irq_main jumper

jumper:
	tst	r7,r7
	bt	2f
	stc	sr,r0
	and	#0x0F,r0
	ldc	r0,sr
	mov.l	leaf_lit,r0
	jmp	@r0
	nop
2:	mov.l	leaf_lit,r0
	jmp	@r0
	nop
	.align 2
leaf_lit:
	.long	leaf

leaf:
	add	#1,r5
	rts
	add	#3,r6

#include "irq_handler.inc"
