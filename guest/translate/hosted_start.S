/* Entry of the test programs that the runner starts by itself (the direct
   game entry of a commercial boot): the routine sets its own stack, result
   area and return address, the host sentinel, and tail-calls the program. */
	.section .text.start, "ax"
	.global	_start
_start:
	mov.l	.Lstack,r15
	mov.l	.Lresults,r4
	mov	#-1,r1
	lds	r1,pr
	mov.l	.Lentry,r0
	jmp	@r0
	nop
	.align 2
.Lstack:
	.long	0x8C0E0000
.Lresults:
	.long	0x8C0F0000
.Lentry:
	.long	program_main
