// Branches, traps, status and system registers, and the refused encodings.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/missing_target.h"

namespace maltavane_generated {
namespace {

// Executes the branches, traps, flag changes and system-register moves of an interpreted SH-4. A
// branch handler does not move the PC itself: it fills the record behind c.br with kind, target
// and taken flag, and its return code tells the caller whether a delay slot comes first. Register
// moves work directly on the context, and their memory forms go through pop and push. The table at
// the end links decoded operations to the handlers, which have internal linkage and are reached
// through it.
inline u32& rn(InterpCpu& c, u16 op) { return c.ctx->r[sh4_n(op)]; }
// Bits 4 to 6 of the opcode name one of eight banked registers; bit 7 belongs to the encoding and
// is masked off. For 0x41BE, the shift gives 0x41B and the mask leaves 3, so R3_BANK is meant
// while the n field still names R1.
inline u32 bank_index(u16 op) { return (op >> 4) & 7u; }

// Branches, SLEEP and TRAPA are refused in a delay slot before they change anything.
inline void refuse_in_slot(InterpCpu& c, u16 op) {
  // Handlers go straight on after this check without testing a result, so a refused opcode must
  // not come back from the raise. A new branch handler has to make this its first step, before PR
  // or c.br is written.
  if (c.in_slot) interp_raise_illegal(c.pc, op, kIllegalSlot);
}

// Overwrites the whole record, so nothing of an earlier branch survives in it, and passes result
// through as the handler's return code. The target is stored even when the branch is not taken, so
// a reader has to test the taken flag first. The return-address field that call() fills stays 0
// here.
inline u32 branch(InterpCpu& c, u32 kind, u32 target, bool taken, u32 result) {
  *c.br = BranchOutcome{kind, target, 0, static_cast<u8>(taken ? 1 : 0), 0};
  return result;
}

// PR changes at once, before the delay slot runs, so a slot instruction that reads PR already sees
// the new return address. That address skips the call and its slot: a call at 0x8C010000 returns
// to 0x8C010004. The target arrives as a finished value, worked out by the handler before PR is
// touched.
inline u32 call(InterpCpu& c, u32 target) {
  const u32 ret = c.pc + 4;
  c.ctx->pr = ret;
  *c.br = BranchOutcome{kBranchCall, target, ret, 1, 0};
  return kExecDelayed;
}

u32 op_invalid(InterpCpu& c, u16 op) {
  // The FPU group knows no slot: its undefined encodings read the same everywhere.
  if (op >= 0xF000) interp_raise_illegal(c.pc, op, kIllegalFpu);
  // The function has no return statement, so it relies on interp_raise_illegal leaving in some
  // other way than a normal return.
  interp_raise_illegal(c.pc, op, c.in_slot ? kIllegalSlot : kIllegalInstruction);
}

// clang-format off
u32 op_nop(InterpCpu&, u16) { return kExecNext; }
// The flag instructions edit their own SR bits in place and bypass dc_write_sr. That holds only
// because T, S, Q and M play no part in selecting the register bank.
u32 op_clrt(InterpCpu& c, u16) { c.ctx->sr &= ~kSrT; return kExecNext; }
u32 op_sett(InterpCpu& c, u16) { c.ctx->sr |= kSrT; return kExecNext; }
u32 op_clrs(InterpCpu& c, u16) { c.ctx->sr &= ~kSrS; return kExecNext; }
u32 op_sets(InterpCpu& c, u16) { c.ctx->sr |= kSrS; return kExecNext; }
// Clears both halves of the 64-bit accumulator. The S flag, which decides whether MAC saturates,
// is left alone.
u32 op_clrmac(InterpCpu& c, u16) { c.ctx->mach = 0; c.ctx->macl = 0; return kExecNext; }
// Q, M and T all start at 0 for an unsigned division; the DIV1 steps that follow depend on this
// state.
u32 op_div0u(InterpCpu& c, u16) { c.ctx->sr &= ~(kSrQ | kSrM | kSrT); return kExecNext; }
// clang-format on

u32 op_rts(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // PR is read here, before the slot runs. An LDS.L @R15+,PR in the slot therefore still updates
  // PR but cannot change where this return goes.
  return branch(c, kBranchRts, c.ctx->pr, true, kExecDelayed);
}

// The slot runs with SR and the register bank as they are before the RTE;
// the run loop then takes SPC and SSR as the slot left them.
u32 op_rte(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // The target stays 0 because it is not settled yet: an instruction in the slot may still write
  // SPC.
  return branch(c, kBranchRte, 0, true, kExecDelayed);
}

u32 op_sleep(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // Nothing waits here and no branch record is written; the return code alone asks the caller to
  // sleep.
  return kExecSleep;
}

u32 op_ldtlb(InterpCpu& c, u16) { dc_unimplemented(c.pc, "LDTLB requires MMU/TLB model"); }

u32 op_bt(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // The signed 8-bit displacement counts 2-byte instructions from pc + 4: 0x8902 at 0x8C010000
  // gives 0x8C010008. kExecBranch marks the form without a delay slot, and it is returned for the
  // untaken case too.
  return branch(c, kBranchConditional, sh4_branch8_target(c.pc, op), interp_t(*c.ctx) != 0, kExecBranch);
}
u32 op_bf(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // The mirror of BT: the record is marked as taken when T is 0.
  return branch(c, kBranchConditional, sh4_branch8_target(c.pc, op), interp_t(*c.ctx) == 0, kExecBranch);
}
u32 op_bts(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // T is sampled before the slot runs, so a compare in the slot cannot change the decision.
  // kExecDelayed is returned whether or not the branch is taken; the caller learns the direction
  // from the record.
  return branch(c, kBranchConditional, sh4_branch8_target(c.pc, op), interp_t(*c.ctx) != 0, kExecDelayed);
}
u32 op_bfs(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  return branch(c, kBranchConditional, sh4_branch8_target(c.pc, op), interp_t(*c.ctx) == 0, kExecDelayed);
}
u32 op_bra(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // The signed 12-bit displacement also counts instructions from pc + 4. 0xAFFE holds -2, so the
  // target is pc + 4 - 4, a branch to itself.
  return branch(c, kBranchJump, sh4_branch12_target(c.pc, op), true, kExecDelayed);
}
u32 op_bsr(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  return call(c, sh4_branch12_target(c.pc, op));
}
u32 op_braf(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // The sum wraps at 32 bits, so the register can hold a negative offset: 0xFFFFFFF0 at pc
  // 0x8C010020 gives 0x8C010014.
  return branch(c, kBranchJump, rn(c, op) + c.pc + 4, true, kExecDelayed);
}
u32 op_bsrf(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  return call(c, rn(c, op) + c.pc + 4);
}
u32 op_jmp(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // Rn is an absolute address and is read now, so the slot is free to overwrite that register.
  return branch(c, kBranchJump, rn(c, op), true, kExecDelayed);
}
u32 op_jsr(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  // As with JMP, the register is read before the slot; unlike JMP, PR is replaced, so a routine
  // that makes calls has to save its own PR first.
  return call(c, rn(c, op));
}
u32 op_trapa(InterpCpu& c, u16 op) {
  refuse_in_slot(c, op);
  *c.br = BranchOutcome{};
  // The record was reset just above, so the trap number is the only field that is set. It is the
  // raw immediate from 0 to 255: 0xC320 gives 0x20. Entering the exception is left to the caller.
  c.br->trap_number = sh4_imm8(op);
  return kExecTrapa;
}

// Loads and stores of system registers. SR goes through dc_write_sr (bank
// swap), FPSCR through dc_write_fpscr (host FPU mode); the rest are plain.
inline u32 pop(InterpCpu& c, u16 op) {
  // The read comes before the increment, so Rn still holds the old address if the read does not
  // complete. With Rn at 0x8C00FF00 the value comes from there and Rn ends at 0x8C00FF04.
  const u32 v = dc_read32_fast(*c.rt, rn(c, op));
  rn(c, op) += 4;
  return v;
}
inline void push(InterpCpu& c, u16 op, u32 v) {
  // Rn moves first and the store uses the new address, which mirrors pop: from 0x8C00FF04 the
  // value lands at 0x8C00FF00, where a later pop finds it.
  rn(c, op) -= 4;
  dc_write32_fast(*c.rt, rn(c, op), v);
}

// clang-format off
u32 op_ldc_sr(InterpCpu& c, u16 op) { dc_write_sr(*c.ctx, rn(c, op)); return kExecNext; }
u32 op_ldc_gbr(InterpCpu& c, u16 op) { c.ctx->gbr = rn(c, op); return kExecNext; }
u32 op_ldc_vbr(InterpCpu& c, u16 op) { c.ctx->vbr = rn(c, op); return kExecNext; }
// SSR is stored as it is, with no bank swap, because its bits take effect only once an RTE
// restores them into SR.
u32 op_ldc_ssr(InterpCpu& c, u16 op) { c.ctx->ssr = rn(c, op); return kExecNext; }
u32 op_ldc_spc(InterpCpu& c, u16 op) { c.ctx->spc = rn(c, op); return kExecNext; }
u32 op_ldc_sgr(InterpCpu& c, u16 op) { c.ctx->sgr = rn(c, op); return kExecNext; }
u32 op_ldc_dbr(InterpCpu& c, u16 op) { c.ctx->dbr = rn(c, op); return kExecNext; }
// Two register fields are in play: n names the source in the current set, and bits 4 to 6 name the
// destination in r_bank.
u32 op_ldc_bank(InterpCpu& c, u16 op) { c.ctx->r_bank[bank_index(op)] = rn(c, op); return kExecNext; }
// pop finishes, increment included, before dc_write_sr is entered. The order matters when Rn is R0
// to R7: after a bank swap the increment would land in the wrong set.
u32 op_ldcm_sr(InterpCpu& c, u16 op) { dc_write_sr(*c.ctx, pop(c, op)); return kExecNext; }
u32 op_ldcm_gbr(InterpCpu& c, u16 op) { c.ctx->gbr = pop(c, op); return kExecNext; }
u32 op_ldcm_vbr(InterpCpu& c, u16 op) { c.ctx->vbr = pop(c, op); return kExecNext; }
u32 op_ldcm_ssr(InterpCpu& c, u16 op) { c.ctx->ssr = pop(c, op); return kExecNext; }
u32 op_ldcm_spc(InterpCpu& c, u16 op) { c.ctx->spc = pop(c, op); return kExecNext; }
u32 op_ldcm_sgr(InterpCpu& c, u16 op) { c.ctx->sgr = pop(c, op); return kExecNext; }
u32 op_ldcm_dbr(InterpCpu& c, u16 op) { c.ctx->dbr = pop(c, op); return kExecNext; }
// The pointer lives in r and the destination in r_bank, so the same register number in both fields
// causes no clash.
u32 op_ldcm_bank(InterpCpu& c, u16 op) { c.ctx->r_bank[bank_index(op)] = pop(c, op); return kExecNext; }
// clang-format on

// clang-format off
u32 op_stc_sr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->sr; return kExecNext; }
// Store forms read the context field directly, for SR and FPSCR as well, since only writing those
// two needs a helper.
u32 op_stc_gbr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->gbr; return kExecNext; }
u32 op_stc_vbr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->vbr; return kExecNext; }
u32 op_stc_ssr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->ssr; return kExecNext; }
u32 op_stc_spc(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->spc; return kExecNext; }
u32 op_stc_sgr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->sgr; return kExecNext; }
u32 op_stc_dbr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->dbr; return kExecNext; }
u32 op_stc_bank(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->r_bank[bank_index(op)]; return kExecNext; }
u32 op_stcm_sr(InterpCpu& c, u16 op) { push(c, op, c.ctx->sr); return kExecNext; }
u32 op_stcm_gbr(InterpCpu& c, u16 op) { push(c, op, c.ctx->gbr); return kExecNext; }
u32 op_stcm_vbr(InterpCpu& c, u16 op) { push(c, op, c.ctx->vbr); return kExecNext; }
u32 op_stcm_ssr(InterpCpu& c, u16 op) { push(c, op, c.ctx->ssr); return kExecNext; }
u32 op_stcm_spc(InterpCpu& c, u16 op) { push(c, op, c.ctx->spc); return kExecNext; }
u32 op_stcm_sgr(InterpCpu& c, u16 op) { push(c, op, c.ctx->sgr); return kExecNext; }
u32 op_stcm_dbr(InterpCpu& c, u16 op) { push(c, op, c.ctx->dbr); return kExecNext; }
u32 op_stcm_bank(InterpCpu& c, u16 op) { push(c, op, c.ctx->r_bank[bank_index(op)]); return kExecNext; }
// clang-format on

// clang-format off
u32 op_lds_mach(InterpCpu& c, u16 op) { c.ctx->mach = rn(c, op); return kExecNext; }
u32 op_lds_macl(InterpCpu& c, u16 op) { c.ctx->macl = rn(c, op); return kExecNext; }
u32 op_lds_pr(InterpCpu& c, u16 op) { c.ctx->pr = rn(c, op); return kExecNext; }
// FPUL takes the raw 32 bits without conversion; the FPU handlers decide whether they mean an
// integer or a float.
u32 op_lds_fpul(InterpCpu& c, u16 op) { c.ctx->fpul = rn(c, op); return kExecNext; }
u32 op_lds_fpscr(InterpCpu& c, u16 op) { dc_write_fpscr(*c.ctx, rn(c, op)); return kExecNext; }
u32 op_ldsm_mach(InterpCpu& c, u16 op) { c.ctx->mach = pop(c, op); return kExecNext; }
u32 op_ldsm_macl(InterpCpu& c, u16 op) { c.ctx->macl = pop(c, op); return kExecNext; }
// The usual function epilogue. It has to run before the RTS, which reads PR when it executes.
u32 op_ldsm_pr(InterpCpu& c, u16 op) { c.ctx->pr = pop(c, op); return kExecNext; }
u32 op_ldsm_fpul(InterpCpu& c, u16 op) { c.ctx->fpul = pop(c, op); return kExecNext; }
// Rn is already advanced when dc_write_fpscr applies the new mode.
u32 op_ldsm_fpscr(InterpCpu& c, u16 op) { dc_write_fpscr(*c.ctx, pop(c, op)); return kExecNext; }
u32 op_sts_mach(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->mach; return kExecNext; }
u32 op_sts_macl(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->macl; return kExecNext; }
u32 op_sts_pr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->pr; return kExecNext; }
u32 op_sts_fpul(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->fpul; return kExecNext; }
// Reads the stored word, so SZ and FR flips made directly by FSCHG and FRCHG are included.
u32 op_sts_fpscr(InterpCpu& c, u16 op) { rn(c, op) = c.ctx->fpscr; return kExecNext; }
u32 op_stsm_mach(InterpCpu& c, u16 op) { push(c, op, c.ctx->mach); return kExecNext; }
u32 op_stsm_macl(InterpCpu& c, u16 op) { push(c, op, c.ctx->macl); return kExecNext; }
u32 op_stsm_pr(InterpCpu& c, u16 op) { push(c, op, c.ctx->pr); return kExecNext; }
u32 op_stsm_fpul(InterpCpu& c, u16 op) { push(c, op, c.ctx->fpul); return kExecNext; }
u32 op_stsm_fpscr(InterpCpu& c, u16 op) { push(c, op, c.ctx->fpscr); return kExecNext; }
// clang-format on

}  // namespace

// Each entry carries its own operation code, so a new handler needs a line here as well as its
// function.
const InterpHandlerEntry kInterpCtlHandlers[] = {
    // clang-format off
    {SH4Op::Invalid, op_invalid},     {SH4Op::Nop, op_nop},             {SH4Op::Clrt, op_clrt},
    {SH4Op::Sett, op_sett},           {SH4Op::Clrs, op_clrs},           {SH4Op::Sets, op_sets},
    {SH4Op::Clrmac, op_clrmac},       {SH4Op::Div0u, op_div0u},         {SH4Op::Rts, op_rts},
    {SH4Op::Rte, op_rte},             {SH4Op::Sleep, op_sleep},         {SH4Op::Ldtlb, op_ldtlb},
    {SH4Op::Bt, op_bt},               {SH4Op::Bf, op_bf},               {SH4Op::Bts, op_bts},
    {SH4Op::Bfs, op_bfs},             {SH4Op::Bra, op_bra},             {SH4Op::Bsr, op_bsr},
    {SH4Op::Braf, op_braf},           {SH4Op::Bsrf, op_bsrf},           {SH4Op::Jmp, op_jmp},
    {SH4Op::Jsr, op_jsr},             {SH4Op::Trapa, op_trapa},         {SH4Op::LdcSr, op_ldc_sr},
    {SH4Op::LdcGbr, op_ldc_gbr},      {SH4Op::LdcVbr, op_ldc_vbr},      {SH4Op::LdcSsr, op_ldc_ssr},
    {SH4Op::LdcSpc, op_ldc_spc},      {SH4Op::LdcSgr, op_ldc_sgr},      {SH4Op::LdcDbr, op_ldc_dbr},
    {SH4Op::LdcBank, op_ldc_bank},    {SH4Op::LdcmSr, op_ldcm_sr},      {SH4Op::LdcmGbr, op_ldcm_gbr},
    {SH4Op::LdcmVbr, op_ldcm_vbr},    {SH4Op::LdcmSsr, op_ldcm_ssr},    {SH4Op::LdcmSpc, op_ldcm_spc},
    {SH4Op::LdcmSgr, op_ldcm_sgr},    {SH4Op::LdcmDbr, op_ldcm_dbr},    {SH4Op::LdcmBank, op_ldcm_bank},
    {SH4Op::StcSr, op_stc_sr},        {SH4Op::StcGbr, op_stc_gbr},      {SH4Op::StcVbr, op_stc_vbr},
    {SH4Op::StcSsr, op_stc_ssr},      {SH4Op::StcSpc, op_stc_spc},      {SH4Op::StcSgr, op_stc_sgr},
    {SH4Op::StcDbr, op_stc_dbr},      {SH4Op::StcBank, op_stc_bank},    {SH4Op::StcmSr, op_stcm_sr},
    {SH4Op::StcmGbr, op_stcm_gbr},    {SH4Op::StcmVbr, op_stcm_vbr},    {SH4Op::StcmSsr, op_stcm_ssr},
    {SH4Op::StcmSpc, op_stcm_spc},    {SH4Op::StcmSgr, op_stcm_sgr},    {SH4Op::StcmDbr, op_stcm_dbr},
    {SH4Op::StcmBank, op_stcm_bank},  {SH4Op::LdsMach, op_lds_mach},    {SH4Op::LdsMacl, op_lds_macl},
    {SH4Op::LdsPr, op_lds_pr},        {SH4Op::LdsFpul, op_lds_fpul},    {SH4Op::LdsFpscr, op_lds_fpscr},
    {SH4Op::LdsmMach, op_ldsm_mach},  {SH4Op::LdsmMacl, op_ldsm_macl},  {SH4Op::LdsmPr, op_ldsm_pr},
    {SH4Op::LdsmFpul, op_ldsm_fpul},  {SH4Op::LdsmFpscr, op_ldsm_fpscr}, {SH4Op::StsMach, op_sts_mach},
    {SH4Op::StsMacl, op_sts_macl},    {SH4Op::StsPr, op_sts_pr},        {SH4Op::StsFpul, op_sts_fpul},
    {SH4Op::StsFpscr, op_sts_fpscr},  {SH4Op::StsmMach, op_stsm_mach},  {SH4Op::StsmMacl, op_stsm_macl},
    {SH4Op::StsmPr, op_stsm_pr},      {SH4Op::StsmFpul, op_stsm_fpul},  {SH4Op::StsmFpscr, op_stsm_fpscr},
    // clang-format on
};
// Derived from the array itself, so adding an entry needs no second edit; it must stay where the
// full array is visible.
const std::size_t kInterpCtlHandlerCount = sizeof(kInterpCtlHandlers) / sizeof(kInterpCtlHandlers[0]);

}  // namespace maltavane_generated
