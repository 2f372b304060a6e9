/* Entry of the real-code programs, whether the host or the runner starts
   them: the stack, the result area, the host sentinel as the return address
   and the FPSCR a Linux user program starts with (double precision, round to
   nearest), then the program. */
	.section .text.start, "ax"
	.global	_start
_start:
	mov.l	.Lstack,r15
	mov.l	.Lresults,r4
	mov	#-1,r1
	lds	r1,pr
	mov.l	.Lfpscr,r0
	lds	r0,fpscr
	mov.l	.Lentry,r0
	jmp	@r0
	nop
	.align 2
.Lstack:
	.long	0x8C0E0000
.Lresults:
	.long	0x8C0F0000
.Lfpscr:
	.long	0x00080000
.Lentry:
	.long	program_main
