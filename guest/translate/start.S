/* Entry of the bare-metal C test programs. The host sets R15 (stack), R4
   (the result area) and PR (the host sentinel); the routine runs the
   program's entry with the FPSCR a Linux user program starts with and
   returns its result in R0. */
	.section .text.start, "ax"
	.global	_start
_start:
	sts.l	pr,@-r15
	mov.l	.Lfpscr_user,r0
	lds	r0,fpscr
	mov.l	.Lentry_addr,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	rts
	nop
	.align 2
.Lfpscr_user:
	.long	0x00080000
.Lentry_addr:
	.long	program_main
