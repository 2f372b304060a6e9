// Integer arithmetic, logic, shifts, multiply and divide steps.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/sh4_semantics.h"

namespace maltavane_generated {
namespace {

// Carries out the integer instructions on the guest registers, with the register numbers and
// immediates taken from the opcode. Simple operations are written out here, while those with
// carry, overflow, division or rotation rules go to shared sh4_ helpers. The handlers do not
// branch: each returns kExecNext, and what passes between instructions stays in the registers, SR
// and MACH/MACL. Comparisons and tests report through the T bit, and the byte forms at GBR+R0 go
// through guest memory. The table at the end offers the handlers to the executor.
inline u32& rn(InterpCpu& c, u16 op) { return c.ctx->r[sh4_n(op)]; }
inline u32& rm(InterpCpu& c, u16 op) { return c.ctx->r[sh4_m(op)]; }
inline void set_t(InterpCpu& c, bool t) { interp_set_t(*c.ctx, t); }
inline u32 t_bit(InterpCpu& c) { return interp_t(*c.ctx); }

// clang-format off
u32 op_mov_rr(InterpCpu& c, u16 op) { rn(c, op) = rm(c, op); return kExecNext; }
u32 op_add(InterpCpu& c, u16 op) { rn(c, op) += rm(c, op); return kExecNext; }
// clang-format on

u32 op_addc(InterpCpu& c, u16 op) {
  // T is both carry in and carry out, which lets 32-bit adds be chained: 0xFFFFFFFF + 0 with T=1
  // gives 0 and T=1.
  sh4_addc(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_addv(InterpCpu& c, u16 op) {
  // Here T reports signed overflow, not carry: 0x7FFFFFFF + 1 gives 0x80000000 and T=1.
  sh4_addv(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_sub(InterpCpu& c, u16 op) {
  rn(c, op) -= rm(c, op);
  return kExecNext;
}

u32 op_subc(InterpCpu& c, u16 op) {
  // T is the borrow in both directions: 0 - 0 with T=1 gives 0xFFFFFFFF and T=1.
  sh4_subc(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_subv(InterpCpu& c, u16 op) {
  sh4_subv(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

// clang-format off
u32 op_and(InterpCpu& c, u16 op) { rn(c, op) &= rm(c, op); return kExecNext; }
u32 op_or(InterpCpu& c, u16 op) { rn(c, op) |= rm(c, op); return kExecNext; }
u32 op_xor(InterpCpu& c, u16 op) { rn(c, op) ^= rm(c, op); return kExecNext; }
u32 op_tst(InterpCpu& c, u16 op) { set_t(c, (rn(c, op) & rm(c, op)) == 0); return kExecNext; }
u32 op_not(InterpCpu& c, u16 op) { rn(c, op) = ~rm(c, op); return kExecNext; }
// Unsigned subtraction keeps the lowest value defined: 0x80000000 negates to itself.
u32 op_neg(InterpCpu& c, u16 op) { rn(c, op) = 0u - rm(c, op); return kExecNext; }
// clang-format on

u32 op_negc(InterpCpu& c, u16 op) {
  // Subtracts Rm and the borrow in T from zero, so a 64-bit value is negated low word first,
  // starting with T clear.
  sh4_negc(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

// clang-format off
u32 op_cmp_eq(InterpCpu& c, u16 op) { set_t(c, rn(c, op) == rm(c, op)); return kExecNext; }
u32 op_cmp_hs(InterpCpu& c, u16 op) { set_t(c, rn(c, op) >= rm(c, op)); return kExecNext; }
// clang-format on
u32 op_cmp_ge(InterpCpu& c, u16 op) {
  // The casts make this the signed twin of op_cmp_hs: with Rn=0xFFFFFFFF and Rm=1, HS sets T, but
  // GE sees -1 >= 1 and clears it.
  set_t(c, static_cast<i32>(rn(c, op)) >= static_cast<i32>(rm(c, op)));
  return kExecNext;
}
u32 op_cmp_hi(InterpCpu& c, u16 op) {
  set_t(c, rn(c, op) > rm(c, op));
  return kExecNext;
}
u32 op_cmp_gt(InterpCpu& c, u16 op) {
  set_t(c, static_cast<i32>(rn(c, op)) > static_cast<i32>(rm(c, op)));
  return kExecNext;
}

u32 op_cmp_str(InterpCpu& c, u16 op) {
  // T is set when at least one byte matches in the same position: 0x11223344 and 0xAA22BBCC share
  // 0x22.
  sh4_cmp_str(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_div0s(InterpCpu& c, u16 op) {
  sh4_div0s(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_div1(InterpCpu& c, u16 op) {
  // One step of a division, yielding one quotient bit. It depends on the Q, M and T bits left in
  // SR by the step before, so these must survive between the instructions of a sequence.
  sh4_div1(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_dmuls(InterpCpu& c, u16 op) {
  // The 64-bit product goes to MACH:MACL. For 0xFFFFFFFF times 2 the signed form gives
  // MACH=0xFFFFFFFF, the unsigned one below MACH=1, both with MACL=0xFFFFFFFE.
  sh4_dmuls(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_dmulu(InterpCpu& c, u16 op) {
  sh4_dmulu(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_mul_l(InterpCpu& c, u16 op) {
  // The low 32 bits are the same for signed and unsigned factors, so one handler serves both; MACH
  // keeps its old value.
  c.ctx->macl = rn(c, op) * rm(c, op);
  return kExecNext;
}
u32 op_muls(InterpCpu& c, u16 op) {
  sh4_muls(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}
u32 op_mulu(InterpCpu& c, u16 op) {
  sh4_mulu(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

// clang-format off
u32 op_exts_b(InterpCpu& c, u16 op) { rn(c, op) = static_cast<u32>(static_cast<i8>(rm(c, op))); return kExecNext; }
u32 op_exts_w(InterpCpu& c, u16 op) { rn(c, op) = static_cast<u32>(static_cast<i16>(rm(c, op))); return kExecNext; }
u32 op_extu_b(InterpCpu& c, u16 op) { rn(c, op) = rm(c, op) & 0xFFu; return kExecNext; }
u32 op_extu_w(InterpCpu& c, u16 op) { rn(c, op) = rm(c, op) & 0xFFFFu; return kExecNext; }
// clang-format on
u32 op_swap_b(InterpCpu& c, u16 op) {
  sh4_swap_b(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}
u32 op_swap_w(InterpCpu& c, u16 op) {
  sh4_swap_w(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}
u32 op_xtrct(InterpCpu& c, u16 op) {
  // Takes the middle of the pair Rm:Rn: Rm=0x33334444 and Rn=0x11112222 give 0x44441111.
  sh4_xtrct(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_shad(InterpCpu& c, u16 op) {
  // The sign of Rm picks the direction: left when it is zero or positive, right with sign fill
  // when negative. SHLD below differs in filling with zeros.
  sh4_shad(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

u32 op_shld(InterpCpu& c, u16 op) {
  sh4_shld(*c.ctx, sh4_n(op), sh4_m(op));
  return kExecNext;
}

// clang-format off
u32 op_mov_i(InterpCpu& c, u16 op) { rn(c, op) = static_cast<u32>(sh4_simm8(op)); return kExecNext; }
// The immediate is sign-extended, so 0xFF adds 0xFFFFFFFF, which subtracts 1. T is left alone.
u32 op_add_i(InterpCpu& c, u16 op) { rn(c, op) += static_cast<u32>(sh4_simm8(op)); return kExecNext; }
// clang-format on
u32 op_cmp_eq_i(InterpCpu& c, u16 op) {
  set_t(c, c.ctx->r[0] == static_cast<u32>(sh4_simm8(op)));
  return kExecNext;
}
// clang-format off
u32 op_and_i(InterpCpu& c, u16 op) { c.ctx->r[0] &= sh4_imm8(op); return kExecNext; }
// Logical immediates are zero-extended, unlike the arithmetic ones. OR and XOR therefore keep the
// upper 24 bits of R0, while AND clears them: 0x12345678 with 0xF0 gives 0x70.
u32 op_or_i(InterpCpu& c, u16 op) { c.ctx->r[0] |= sh4_imm8(op); return kExecNext; }
u32 op_tst_i(InterpCpu& c, u16 op) { set_t(c, (c.ctx->r[0] & sh4_imm8(op)) == 0); return kExecNext; }
u32 op_xor_i(InterpCpu& c, u16 op) { c.ctx->r[0] ^= sh4_imm8(op); return kExecNext; }
// clang-format on

u32 op_and_b(InterpCpu& c, u16 op) {
  const u32 a = c.ctx->gbr + c.ctx->r[0];
  dc_write8_fast(*c.rt, a, static_cast<u8>(dc_read8_fast(*c.rt, a) & sh4_imm8(op)));
  return kExecNext;
}
u32 op_or_b(InterpCpu& c, u16 op) {
  // The address is computed once and used for both the read and the write back; the sum wraps at
  // 32 bits.
  const u32 a = c.ctx->gbr + c.ctx->r[0];
  dc_write8_fast(*c.rt, a, static_cast<u8>(dc_read8_fast(*c.rt, a) | sh4_imm8(op)));
  return kExecNext;
}
u32 op_tst_b(InterpCpu& c, u16 op) {
  set_t(c, (dc_read8_fast(*c.rt, c.ctx->gbr + c.ctx->r[0]) & sh4_imm8(op)) == 0);
  return kExecNext;
}
u32 op_xor_b(InterpCpu& c, u16 op) {
  const u32 a = c.ctx->gbr + c.ctx->r[0];
  dc_write8_fast(*c.rt, a, static_cast<u8>(dc_read8_fast(*c.rt, a) ^ sh4_imm8(op)));
  return kExecNext;
}

u32 op_dt(InterpCpu& c, u16 op) {
  // T is set only when the count reaches zero: 1 becomes 0 with T=1, while 0 wraps to 0xFFFFFFFF
  // with T=0.
  sh4_dt(*c.ctx, sh4_n(op));
  return kExecNext;
}
// clang-format off
u32 op_movt(InterpCpu& c, u16 op) { rn(c, op) = t_bit(c); return kExecNext; }
u32 op_cmp_pz(InterpCpu& c, u16 op) { set_t(c, static_cast<i32>(rn(c, op)) >= 0); return kExecNext; }
// Zero is what separates this from op_cmp_pz: it clears T here and sets it there.
u32 op_cmp_pl(InterpCpu& c, u16 op) { set_t(c, static_cast<i32>(rn(c, op)) > 0); return kExecNext; }
// clang-format on
u32 op_shll(InterpCpu& c, u16 op) {
  sh4_shll(*c.ctx, sh4_n(op));
  return kExecNext;
}
u32 op_shlr(InterpCpu& c, u16 op) {
  sh4_shlr(*c.ctx, sh4_n(op));
  return kExecNext;
}
// A left shift has no sign to preserve, so the arithmetic form shares the logical handler, with
// bit 31 going to T in both.
u32 op_shal(InterpCpu& c, u16 op) { return op_shll(c, op); }
u32 op_shar(InterpCpu& c, u16 op) {
  // Bit 31 is kept and bit 0 goes to T: 0x80000001 becomes 0xC0000000 with T=1.
  sh4_shar(*c.ctx, sh4_n(op));
  return kExecNext;
}
u32 op_rotl(InterpCpu& c, u16 op) {
  sh4_rotl(*c.ctx, sh4_n(op));
  return kExecNext;
}
u32 op_rotr(InterpCpu& c, u16 op) {
  sh4_rotr(*c.ctx, sh4_n(op));
  return kExecNext;
}
u32 op_rotcl(InterpCpu& c, u16 op) {
  // Rotates through T as a 33rd bit, where ROTL feeds bit 31 straight back: 0x80000000 with T=0
  // becomes 0 with T=1, but ROTL makes it 1.
  sh4_rotcl(*c.ctx, sh4_n(op));
  return kExecNext;
}
u32 op_rotcr(InterpCpu& c, u16 op) {
  sh4_rotcr(*c.ctx, sh4_n(op));
  return kExecNext;
}
// clang-format off
u32 op_shll2(InterpCpu& c, u16 op) { rn(c, op) <<= 2; return kExecNext; }
// The registers are unsigned, so zeros come in from the left. Unlike the one-bit shifts, these
// fixed shifts leave T as it was.
u32 op_shlr2(InterpCpu& c, u16 op) { rn(c, op) >>= 2; return kExecNext; }
u32 op_shll8(InterpCpu& c, u16 op) { rn(c, op) <<= 8; return kExecNext; }
u32 op_shlr8(InterpCpu& c, u16 op) { rn(c, op) >>= 8; return kExecNext; }
u32 op_shll16(InterpCpu& c, u16 op) { rn(c, op) <<= 16; return kExecNext; }
u32 op_shlr16(InterpCpu& c, u16 op) { rn(c, op) >>= 16; return kExecNext; }
// clang-format on

u32 op_tas_b(InterpCpu& c, u16 op) {
  DCRuntime& rt = *c.rt;
  // The helper gets guest memory through these two callbacks, so its test and its write use the
  // same access functions as the other byte instructions.
  sh4_tas_b(
      *c.ctx, sh4_n(op), [&](u32 a) { return dc_read8_fast(rt, a); }, [&](u32 a, u8 v) { dc_write8_fast(rt, a, v); });
  return kExecNext;
}

}  // namespace

// Row order is free, since the table builder places each handler by its operation. An operation
// may appear once across the four groups: a second row, or a handler left out, makes the builder
// throw.
const InterpHandlerEntry kInterpAluHandlers[] = {
    // clang-format off
    {SH4Op::MovRR, op_mov_rr},   {SH4Op::Add, op_add},         {SH4Op::Addc, op_addc},
    {SH4Op::Addv, op_addv},      {SH4Op::Sub, op_sub},         {SH4Op::Subc, op_subc},
    {SH4Op::Subv, op_subv},      {SH4Op::And, op_and},         {SH4Op::Or, op_or},
    {SH4Op::Xor, op_xor},        {SH4Op::Tst, op_tst},         {SH4Op::Not, op_not},
    {SH4Op::Neg, op_neg},        {SH4Op::Negc, op_negc},       {SH4Op::CmpEq, op_cmp_eq},
    {SH4Op::CmpHs, op_cmp_hs},   {SH4Op::CmpGe, op_cmp_ge},    {SH4Op::CmpHi, op_cmp_hi},
    {SH4Op::CmpGt, op_cmp_gt},   {SH4Op::CmpStr, op_cmp_str},  {SH4Op::Div0s, op_div0s},
    {SH4Op::Div1, op_div1},      {SH4Op::Dmuls, op_dmuls},     {SH4Op::Dmulu, op_dmulu},
    {SH4Op::MulL, op_mul_l},     {SH4Op::Muls, op_muls},       {SH4Op::Mulu, op_mulu},
    {SH4Op::ExtsB, op_exts_b},   {SH4Op::ExtsW, op_exts_w},    {SH4Op::ExtuB, op_extu_b},
    {SH4Op::ExtuW, op_extu_w},   {SH4Op::SwapB, op_swap_b},    {SH4Op::SwapW, op_swap_w},
    {SH4Op::Xtrct, op_xtrct},    {SH4Op::Shad, op_shad},       {SH4Op::Shld, op_shld},
    {SH4Op::MovI, op_mov_i},     {SH4Op::AddI, op_add_i},      {SH4Op::CmpEqI, op_cmp_eq_i},
    {SH4Op::AndI, op_and_i},     {SH4Op::OrI, op_or_i},        {SH4Op::TstI, op_tst_i},
    {SH4Op::XorI, op_xor_i},     {SH4Op::AndB, op_and_b},      {SH4Op::OrB, op_or_b},
    {SH4Op::TstB, op_tst_b},     {SH4Op::XorB, op_xor_b},      {SH4Op::Dt, op_dt},
    {SH4Op::Movt, op_movt},      {SH4Op::CmpPz, op_cmp_pz},    {SH4Op::CmpPl, op_cmp_pl},
    {SH4Op::Shll, op_shll},      {SH4Op::Shlr, op_shlr},       {SH4Op::Shal, op_shal},
    {SH4Op::Shar, op_shar},      {SH4Op::Rotl, op_rotl},       {SH4Op::Rotr, op_rotr},
    {SH4Op::Rotcl, op_rotcl},    {SH4Op::Rotcr, op_rotcr},     {SH4Op::Shll2, op_shll2},
    {SH4Op::Shlr2, op_shlr2},    {SH4Op::Shll8, op_shll8},     {SH4Op::Shlr8, op_shlr8},
    {SH4Op::Shll16, op_shll16},  {SH4Op::Shlr16, op_shlr16},   {SH4Op::TasB, op_tas_b},
    // clang-format on
};
const std::size_t kInterpAluHandlerCount = sizeof(kInterpAluHandlers) / sizeof(kInterpAluHandlers[0]);

}  // namespace maltavane_generated
