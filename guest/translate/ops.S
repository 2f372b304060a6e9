/* One tiny routine per instruction form for the differential test of the
   two cores: each is the instruction, then rts and nop, on a 16-byte
   boundary. Rn is r1 and Rm r2 unless a form fixes the register, and the
   forms whose meaning depends on it have a second routine with m = n. A
   run of division steps is one more form, and one with the divisor in the
   upper half after DIV0U: the translator writes each run as one; the same
   with stores off another base between the steps (one run after them). So are
   adjacent 32-bit stores or loads off one base register (one window test for
   them all): a form of each. */
	.macro	end_form
	rts
	nop
	.balign	16
	.endm

	.section .text.start, "ax"
	.global	_start
_start:
	end_form
form_nop:
	nop
	end_form
form_clrt:
	clrt
	end_form
form_sett:
	sett
	end_form
form_clrs:
	clrs
	end_form
form_sets:
	sets
	end_form
form_clrmac:
	clrmac
	end_form
form_div0u:
	div0u
	end_form
form_sleep:
	sleep
	end_form
form_ldtlb:
	ldtlb
	end_form
form_trapa:
	trapa	#5
	end_form
form_trapa_after:
	add	#1,r3
	trapa	#5
	end_form
form_sleep_after:
	add	#1,r3
	sleep
	end_form
form_mov:
	mov	r2,r1
	end_form
form_mov_same:
	mov	r1,r1
	end_form
form_add:
	add	r2,r1
	end_form
form_add_same:
	add	r1,r1
	end_form
form_addc:
	addc	r2,r1
	end_form
form_addc_same:
	addc	r1,r1
	end_form
form_addv:
	addv	r2,r1
	end_form
form_addv_same:
	addv	r1,r1
	end_form
form_sub:
	sub	r2,r1
	end_form
form_sub_same:
	sub	r1,r1
	end_form
form_subc:
	subc	r2,r1
	end_form
form_subc_same:
	subc	r1,r1
	end_form
form_subv:
	subv	r2,r1
	end_form
form_subv_same:
	subv	r1,r1
	end_form
form_and:
	and	r2,r1
	end_form
form_and_same:
	and	r1,r1
	end_form
form_or:
	or	r2,r1
	end_form
form_or_same:
	or	r1,r1
	end_form
form_xor:
	xor	r2,r1
	end_form
form_xor_same:
	xor	r1,r1
	end_form
form_tst:
	tst	r2,r1
	end_form
form_tst_same:
	tst	r1,r1
	end_form
form_not:
	not	r2,r1
	end_form
form_not_same:
	not	r1,r1
	end_form
form_neg:
	neg	r2,r1
	end_form
form_neg_same:
	neg	r1,r1
	end_form
form_negc:
	negc	r2,r1
	end_form
form_negc_same:
	negc	r1,r1
	end_form
form_cmp_eq:
	cmp/eq	r2,r1
	end_form
form_cmp_eq_same:
	cmp/eq	r1,r1
	end_form
form_cmp_hs:
	cmp/hs	r2,r1
	end_form
form_cmp_hs_same:
	cmp/hs	r1,r1
	end_form
form_cmp_ge:
	cmp/ge	r2,r1
	end_form
form_cmp_ge_same:
	cmp/ge	r1,r1
	end_form
form_cmp_hi:
	cmp/hi	r2,r1
	end_form
form_cmp_hi_same:
	cmp/hi	r1,r1
	end_form
form_cmp_gt:
	cmp/gt	r2,r1
	end_form
form_cmp_gt_same:
	cmp/gt	r1,r1
	end_form
form_cmp_str:
	cmp/str	r2,r1
	end_form
form_cmp_str_same:
	cmp/str	r1,r1
	end_form
form_div0s:
	div0s	r2,r1
	end_form
form_div0s_same:
	div0s	r1,r1
	end_form
form_div1:
	div1	r2,r1
	end_form
form_div1_same:
	div1	r1,r1
	end_form
form_div1_run:
	div1	r2,r1
	div1	r2,r1
	div1	r2,r1
	div1	r2,r1
	div1	r2,r1
	end_form
form_store_group:
	mov.l	r2,@-r1
	mov.l	r3,@-r1
	sts.l	macl,@-r1
	mov.l	r4,@(8,r1)
	mov.l	r5,@r1
	end_form
form_load_group:
	mov.l	@r1+,r2
	dt	r6
	mov.l	@r1+,r3
	lds.l	@r1+,macl
	mov.l	@(4,r1),r4
	end_form
form_div1_run_divide:
	shll16	r2
	div0u
	div1	r2,r1
	div1	r2,r1
	div1	r2,r1
	end_form
form_div1_run_across_stores:
	mov.l	r3,@-r1
	div1	r2,r4
	mov.l	r5,@-r1
	div1	r2,r4
	sts.l	pr,@-r1
	div1	r2,r4
	end_form
form_div1_run_across_stores_divide:
	mov.l	r3,@-r1
	shll16	r2
	div0u
	div1	r2,r4
	mov.l	r5,@-r1
	div1	r2,r4
	end_form
form_dmuls_l:
	dmuls.l	r2,r1
	end_form
form_dmuls_l_same:
	dmuls.l	r1,r1
	end_form
form_dmulu_l:
	dmulu.l	r2,r1
	end_form
form_dmulu_l_same:
	dmulu.l	r1,r1
	end_form
form_mul_l:
	mul.l	r2,r1
	end_form
form_mul_l_same:
	mul.l	r1,r1
	end_form
form_muls_w:
	muls.w	r2,r1
	end_form
form_muls_w_same:
	muls.w	r1,r1
	end_form
form_mulu_w:
	mulu.w	r2,r1
	end_form
form_mulu_w_same:
	mulu.w	r1,r1
	end_form
form_exts_b:
	exts.b	r2,r1
	end_form
form_exts_b_same:
	exts.b	r1,r1
	end_form
form_exts_w:
	exts.w	r2,r1
	end_form
form_exts_w_same:
	exts.w	r1,r1
	end_form
form_extu_b:
	extu.b	r2,r1
	end_form
form_extu_b_same:
	extu.b	r1,r1
	end_form
form_extu_w:
	extu.w	r2,r1
	end_form
form_extu_w_same:
	extu.w	r1,r1
	end_form
form_swap_b:
	swap.b	r2,r1
	end_form
form_swap_b_same:
	swap.b	r1,r1
	end_form
form_swap_w:
	swap.w	r2,r1
	end_form
form_swap_w_same:
	swap.w	r1,r1
	end_form
form_xtrct:
	xtrct	r2,r1
	end_form
form_xtrct_same:
	xtrct	r1,r1
	end_form
form_shad:
	shad	r2,r1
	end_form
form_shad_same:
	shad	r1,r1
	end_form
form_shld:
	shld	r2,r1
	end_form
form_shld_same:
	shld	r1,r1
	end_form
form_mov_imm:
	mov	#-5,r1
	end_form
form_add_imm:
	add	#-3,r1
	end_form
form_cmp_eq_imm:
	cmp/eq	#-7,r0
	end_form
form_and_imm:
	and	#0x5A,r0
	end_form
form_or_imm:
	or	#0x5A,r0
	end_form
form_tst_imm:
	tst	#0x5A,r0
	end_form
form_xor_imm:
	xor	#0x5A,r0
	end_form
form_and_b_gbr:
	and.b	#0x5A,@(r0,gbr)
	end_form
form_or_b_gbr:
	or.b	#0x5A,@(r0,gbr)
	end_form
form_tst_b_gbr:
	tst.b	#0x5A,@(r0,gbr)
	end_form
form_xor_b_gbr:
	xor.b	#0x5A,@(r0,gbr)
	end_form
form_dt:
	dt	r1
	end_form
form_movt:
	movt	r1
	end_form
form_cmp_pz:
	cmp/pz	r1
	end_form
form_cmp_pl:
	cmp/pl	r1
	end_form
form_shll:
	shll	r1
	end_form
form_shlr:
	shlr	r1
	end_form
form_shal:
	shal	r1
	end_form
form_shar:
	shar	r1
	end_form
form_rotl:
	rotl	r1
	end_form
form_rotr:
	rotr	r1
	end_form
form_rotcl:
	rotcl	r1
	end_form
form_rotcr:
	rotcr	r1
	end_form
form_shll2:
	shll2	r1
	end_form
form_shlr2:
	shlr2	r1
	end_form
form_shll8:
	shll8	r1
	end_form
form_shlr8:
	shlr8	r1
	end_form
form_shll16:
	shll16	r1
	end_form
form_shlr16:
	shlr16	r1
	end_form
form_tas_b:
	tas.b	@r1
	end_form
form_pref:
	pref	@r1
	end_form
form_ocbi:
	ocbi	@r1
	end_form
form_ocbp:
	ocbp	@r1
	end_form
form_ocbwb:
	ocbwb	@r1
	end_form
form_movca_l:
	movca.l	r0,@r1
	end_form
form_mov_b_store:
	mov.b	r2,@r1
	end_form
form_mov_b_load:
	mov.b	@r2,r1
	end_form
form_mov_b_predec:
	mov.b	r2,@-r1
	end_form
form_mov_b_predec_same:
	mov.b	r1,@-r1
	end_form
form_mov_b_postinc:
	mov.b	@r2+,r1
	end_form
form_mov_b_postinc_same:
	mov.b	@r1+,r1
	end_form
form_mov_b_store_idx:
	mov.b	r2,@(r0,r1)
	end_form
form_mov_b_store_idx_same:
	mov.b	r1,@(r0,r1)
	end_form
form_mov_b_load_idx:
	mov.b	@(r0,r2),r1
	end_form
form_mov_b_load_idx_same:
	mov.b	@(r0,r1),r1
	end_form
form_mov_b_store_gbr:
	mov.b	r0,@(3,gbr)
	end_form
form_mov_b_load_gbr:
	mov.b	@(3,gbr),r0
	end_form
form_mov_w_store:
	mov.w	r2,@r1
	end_form
form_mov_w_load:
	mov.w	@r2,r1
	end_form
form_mov_w_predec:
	mov.w	r2,@-r1
	end_form
form_mov_w_predec_same:
	mov.w	r1,@-r1
	end_form
form_mov_w_postinc:
	mov.w	@r2+,r1
	end_form
form_mov_w_postinc_same:
	mov.w	@r1+,r1
	end_form
form_mov_w_store_idx:
	mov.w	r2,@(r0,r1)
	end_form
form_mov_w_store_idx_same:
	mov.w	r1,@(r0,r1)
	end_form
form_mov_w_load_idx:
	mov.w	@(r0,r2),r1
	end_form
form_mov_w_load_idx_same:
	mov.w	@(r0,r1),r1
	end_form
form_mov_w_store_gbr:
	mov.w	r0,@(6,gbr)
	end_form
form_mov_w_load_gbr:
	mov.w	@(6,gbr),r0
	end_form
form_mov_l_store:
	mov.l	r2,@r1
	end_form
form_mov_l_load:
	mov.l	@r2,r1
	end_form
form_mov_l_predec:
	mov.l	r2,@-r1
	end_form
form_mov_l_predec_same:
	mov.l	r1,@-r1
	end_form
form_mov_l_postinc:
	mov.l	@r2+,r1
	end_form
form_mov_l_postinc_same:
	mov.l	@r1+,r1
	end_form
form_mov_l_store_idx:
	mov.l	r2,@(r0,r1)
	end_form
form_mov_l_store_idx_same:
	mov.l	r1,@(r0,r1)
	end_form
form_mov_l_load_idx:
	mov.l	@(r0,r2),r1
	end_form
form_mov_l_load_idx_same:
	mov.l	@(r0,r1),r1
	end_form
form_mov_l_store_gbr:
	mov.l	r0,@(12,gbr)
	end_form
form_mov_l_load_gbr:
	mov.l	@(12,gbr),r0
	end_form
form_mov_b_store_disp:
	mov.b	r0,@(3,r2)
	end_form
form_mov_w_store_disp:
	mov.w	r0,@(6,r2)
	end_form
form_mov_l_store_disp:
	mov.l	r2,@(12,r1)
	end_form
form_mov_b_load_disp:
	mov.b	@(3,r2),r0
	end_form
form_mov_w_load_disp:
	mov.w	@(6,r2),r0
	end_form
form_mov_l_load_disp:
	mov.l	@(12,r2),r1
	end_form
form_mov_w_pc:
	mov.w	@(4,pc),r1
	end_form
form_mov_l_pc:
	mov.l	@(4,pc),r1
	end_form
form_mova:
	mova	@(4,pc),r0
	end_form
form_mac_w:
	mac.w	@r2+,@r1+
	end_form
form_mac_w_same:
	mac.w	@r1+,@r1+
	end_form
form_mac_l:
	mac.l	@r2+,@r1+
	end_form
form_mac_l_same:
	mac.l	@r1+,@r1+
	end_form
form_ldc_sr:
	ldc	r1,sr
	end_form
form_ldc_l_sr:
	ldc.l	@r1+,sr
	end_form
form_stc_sr:
	stc	sr,r1
	end_form
form_stc_l_sr:
	stc.l	sr,@-r1
	end_form
form_ldc_gbr:
	ldc	r1,gbr
	end_form
form_ldc_l_gbr:
	ldc.l	@r1+,gbr
	end_form
form_stc_gbr:
	stc	gbr,r1
	end_form
form_stc_l_gbr:
	stc.l	gbr,@-r1
	end_form
form_ldc_vbr:
	ldc	r1,vbr
	end_form
form_ldc_l_vbr:
	ldc.l	@r1+,vbr
	end_form
form_stc_vbr:
	stc	vbr,r1
	end_form
form_stc_l_vbr:
	stc.l	vbr,@-r1
	end_form
form_ldc_ssr:
	ldc	r1,ssr
	end_form
form_ldc_l_ssr:
	ldc.l	@r1+,ssr
	end_form
form_stc_ssr:
	stc	ssr,r1
	end_form
form_stc_l_ssr:
	stc.l	ssr,@-r1
	end_form
form_ldc_spc:
	ldc	r1,spc
	end_form
form_ldc_l_spc:
	ldc.l	@r1+,spc
	end_form
form_stc_spc:
	stc	spc,r1
	end_form
form_stc_l_spc:
	stc.l	spc,@-r1
	end_form
form_ldc_sgr:
	ldc	r1,sgr
	end_form
form_ldc_l_sgr:
	ldc.l	@r1+,sgr
	end_form
form_stc_sgr:
	stc	sgr,r1
	end_form
form_stc_l_sgr:
	stc.l	sgr,@-r1
	end_form
form_ldc_dbr:
	ldc	r1,dbr
	end_form
form_ldc_l_dbr:
	ldc.l	@r1+,dbr
	end_form
form_stc_dbr:
	stc	dbr,r1
	end_form
form_stc_l_dbr:
	stc.l	dbr,@-r1
	end_form
form_ldc_bank:
	ldc	r1,r2_bank
	end_form
form_ldc_l_bank:
	ldc.l	@r1+,r2_bank
	end_form
form_stc_bank:
	stc	r2_bank,r1
	end_form
form_stc_l_bank:
	stc.l	r2_bank,@-r1
	end_form
form_lds_mach:
	lds	r1,mach
	end_form
form_lds_l_mach:
	lds.l	@r1+,mach
	end_form
form_sts_mach:
	sts	mach,r1
	end_form
form_sts_l_mach:
	sts.l	mach,@-r1
	end_form
form_lds_macl:
	lds	r1,macl
	end_form
form_lds_l_macl:
	lds.l	@r1+,macl
	end_form
form_sts_macl:
	sts	macl,r1
	end_form
form_sts_l_macl:
	sts.l	macl,@-r1
	end_form
form_lds_pr:
	lds	r1,pr
	end_form
form_lds_l_pr:
	lds.l	@r1+,pr
	end_form
form_sts_pr:
	sts	pr,r1
	end_form
form_sts_l_pr:
	sts.l	pr,@-r1
	end_form
form_lds_fpul:
	lds	r1,fpul
	end_form
form_lds_l_fpul:
	lds.l	@r1+,fpul
	end_form
form_sts_fpul:
	sts	fpul,r1
	end_form
form_sts_l_fpul:
	sts.l	fpul,@-r1
	end_form
form_lds_fpscr:
	lds	r1,fpscr
	end_form
form_lds_l_fpscr:
	lds.l	@r1+,fpscr
	end_form
form_sts_fpscr:
	sts	fpscr,r1
	end_form
form_sts_l_fpscr:
	sts.l	fpscr,@-r1
	end_form
form_fadd:
	fadd	fr2,fr4
	end_form
form_fadd_after:
	add	#1,r3
	fadd	fr2,fr4
	end_form
form_fsub:
	fsub	fr2,fr4
	end_form
form_fmul:
	fmul	fr2,fr4
	end_form
form_fdiv:
	fdiv	fr2,fr4
	end_form
form_fcmp_eq:
	fcmp/eq	fr2,fr4
	end_form
form_fcmp_gt:
	fcmp/gt	fr2,fr4
	end_form
form_fadd_odd:
	fadd	fr3,fr1
	end_form
form_fmov_load_idx:
	fmov.s	@(r0,r2),fr1
	end_form
form_fmov_store_idx:
	fmov.s	fr2,@(r0,r1)
	end_form
form_fmov_load:
	fmov.s	@r2,fr1
	end_form
form_fmov_load_inc:
	fmov.s	@r2+,fr1
	end_form
form_fmov_store:
	fmov.s	fr2,@r1
	end_form
form_fmov_store_dec:
	fmov.s	fr2,@-r1
	end_form
form_fmov_load_even:
	fmov.s	@r2,fr4
	end_form
form_fmov_store_even:
	fmov.s	fr4,@r1
	end_form
form_fmov_rr:
	fmov	fr2,fr1
	end_form
form_fmov_rr_even:
	fmov	fr2,fr4
	end_form
form_fsts:
	fsts	fpul,fr1
	end_form
form_flds:
	flds	fr1,fpul
	end_form
form_float:
	float	fpul,fr2
	end_form
form_ftrc:
	ftrc	fr2,fpul
	end_form
form_fneg:
	fneg	fr2
	end_form
form_fabs:
	fabs	fr2
	end_form
form_fsqrt:
	fsqrt	fr2
	end_form
form_fsrra:
	fsrra	fr1
	end_form
form_fldi0:
	fldi0	fr1
	end_form
form_fldi1:
	fldi1	fr1
	end_form
form_fcnvsd:
	fcnvsd	fpul,dr2
	end_form
form_fcnvds:
	fcnvds	dr2,fpul
	end_form
form_fipr:
	fipr	fv4,fv8
	end_form
form_fipr_same:
	fipr	fv4,fv4
	end_form
form_ftrv:
	ftrv	xmtrx,fv4
	end_form
form_fsca:
	fsca	fpul,dr2
	end_form
form_fschg:
	fschg
	end_form
form_frchg:
	frchg
	end_form
form_fmac:
	fmac	fr0,fr2,fr1
	end_form
form_fmac_same:
	fmac	fr0,fr1,fr1
	end_form

/* FPU forms behind the test of the mode a block expects. A constant loaded
   into FPSCR gives the mode of the block after the branch to the next
   instruction (single, double, 64-bit moves on the second bank); FRCHG and
   FSCHG change it within the block; a write of FPSCR from a register in the
   middle of the block leaves the rest to the run-time tests. The callee
   expects its caller's mode and is also entered by itself in any mode; the
   call to form_frchg changes the mode its continuation expects. The
   arithmetic takes one register for both operands or one operand alone: of
   two NaN operands the host keeps the payload of whichever its compiler put
   first, which the two cores need not agree on. */
form_mode_single:
	mov	#0,r1
	lds	r1,fpscr
	bt	1f
1:	fadd	fr4,fr4
	float	fpul,fr6
	end_form
form_mode_double:
	mov	#8,r1
	shll16	r1
	lds	r1,fpscr
	bt	1f
1:	fadd	dr4,dr4
	end_form
form_mode_pairs_bank1:
	mov	#48,r1
	shll16	r1
	lds	r1,fpscr
	bt	1f
1:	fmov	dr2,xd4
	fadd	fr3,fr3
	end_form
form_mode_toggles:
	mov	#0,r1
	lds	r1,fpscr
	bt	1f
1:	frchg
	fadd	fr3,fr3
	fschg
	rts
	fmov	dr2,xd4
	.balign	16
form_mode_written_mid_block:
	mov	#0,r1
	lds	r1,fpscr
	bt	1f
1:	fadd	fr4,fr4
	lds	r2,fpscr
	fsqrt	fr6
	end_form
form_mode_callee:
	fadd	fr4,fr4
	fsqrt	fr8
	end_form
form_mode_caller:
	sts	pr,r3
	mov	#0,r1
	lds	r1,fpscr
	bsr	form_mode_callee
	nop
	lds	r3,pr
	end_form
form_mode_changed_by_callee:
	sts	pr,r3
	mov	#0,r1
	bsr	form_frchg
	lds	r1,fpscr
	fadd	fr4,fr4
	lds	r3,pr
	end_form

/* The branches: each ends in rts with r3 telling the path taken. Calls keep
   the caller's PR in r5; the register-indirect forms reach _start through r6,
   which the test sets. The slot of rte runs with SR and the bank as they
   were before it; the return takes SPC and SSR as the slot left them. */
form_bt:
	bt	1f
	mov	#1,r3
	rts
	nop
1:	mov	#2,r3
	end_form
form_bf:
	bf	1f
	mov	#1,r3
	rts
	nop
1:	mov	#2,r3
	end_form
form_bt_s:
	bt/s	1f
	add	#1,r3
	rts
	nop
1:	rts
	add	#2,r3
	.balign	16
form_bf_s:
	bf/s	1f
	add	#1,r3
	rts
	nop
1:	rts
	add	#2,r3
	.balign	16
form_bra:
	bra	1f
	add	#1,r3
	mov	#9,r3
1:	end_form
form_bsr:
	sts	pr,r5
	bsr	1f
	add	#1,r3
	lds	r5,pr
	rts
	nop
1:	rts
	add	#2,r3
	.balign	16
form_jsr:
	sts	pr,r5
	jsr	@r6
	add	#1,r3
	lds	r5,pr
	end_form
form_bsrf:
	sts	pr,r5
	bsrf	r6
	add	#1,r3
	lds	r5,pr
	end_form
form_jmp:
	jmp	@r6
	add	#1,r3
	.balign	16
form_braf:
	braf	r6
	add	#1,r3
	.balign	16
form_rte:
	rte
	add	#1,r8
	.balign	16
form_rte_bank:
	rte
	add	#1,r0
	.balign	16
form_rte_ssr:
	rte
	ldc	r1,ssr
	.balign	16
form_rte_spc:
	rte
	ldc	r2,spc
	.balign	16
