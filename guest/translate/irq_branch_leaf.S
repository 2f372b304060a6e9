/* An interrupt accepted in the first block of a leaf that a routine branches
   to, the leaf lying before the branching routine's start (another routine's
   code): the main loop calls the branching routine 200 times; on the fifth
   round that routine lowers the interrupt mask in the block that branches, so
   the pending interrupt is accepted at the leaf's entry. The handler at
   VBR + 0x600 counts itself, raises the mask of the interrupted SR and returns
   by RTE into the leaf. */
#include "irq_main.inc"
	irq_main brancher

leaf:
	add	#1,r5
	rts
	add	#3,r6

brancher:
	tst	r7,r7
	bt	2f
	stc	sr,r0
	and	#0x0F,r0
	ldc	r0,sr
	bra	leaf
	nop
2:	bra	leaf
	nop

#include "irq_handler.inc"
