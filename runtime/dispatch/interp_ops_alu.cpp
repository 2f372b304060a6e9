// Integer arithmetic, logic, shifts, multiply and divide steps.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory_inline.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/interp_internal.h"

namespace maltavane_generated {
namespace {

inline u32& rn(InterpCpu& c, u16 op) { return c.ctx->r[sh4_n(op)]; }
inline u32& rm(InterpCpu& c, u16 op) { return c.ctx->r[sh4_m(op)]; }
inline void set_t(InterpCpu& c, bool t) { interp_set_t(*c.ctx, t); }
inline u32 t_bit(InterpCpu& c) { return interp_t(*c.ctx); }
inline bool sr_bit(InterpCpu& c, u32 bit) { return (c.ctx->sr & bit) != 0; }
inline void set_sr_bit(InterpCpu& c, u32 bit, bool on) { c.ctx->sr = on ? (c.ctx->sr | bit) : (c.ctx->sr & ~bit); }

u32 op_mov_rr(InterpCpu& c, u16 op) { rn(c, op) = rm(c, op); return kExecNext; }
u32 op_add(InterpCpu& c, u16 op) { rn(c, op) += rm(c, op); return kExecNext; }

u32 op_addc(InterpCpu& c, u16 op) {
  const u32 a = rn(c, op);
  const u32 sum = a + rm(c, op);
  const u32 res = sum + t_bit(c);
  set_t(c, a > sum || sum > res);
  rn(c, op) = res;
  return kExecNext;
}

u32 op_addv(InterpCpu& c, u16 op) {
  const u32 a = rn(c, op), b = rm(c, op);
  const u32 res = a + b;
  set_t(c, ((~(a ^ b) & (a ^ res)) >> 31) != 0);
  rn(c, op) = res;
  return kExecNext;
}

u32 op_sub(InterpCpu& c, u16 op) { rn(c, op) -= rm(c, op); return kExecNext; }

u32 op_subc(InterpCpu& c, u16 op) {
  const u32 a = rn(c, op);
  const u32 diff = a - rm(c, op);
  const u32 res = diff - t_bit(c);
  set_t(c, a < diff || diff < res);
  rn(c, op) = res;
  return kExecNext;
}

u32 op_subv(InterpCpu& c, u16 op) {
  const u32 a = rn(c, op), b = rm(c, op);
  const u32 res = a - b;
  set_t(c, (((a ^ b) & (a ^ res)) >> 31) != 0);
  rn(c, op) = res;
  return kExecNext;
}

u32 op_and(InterpCpu& c, u16 op) { rn(c, op) &= rm(c, op); return kExecNext; }
u32 op_or(InterpCpu& c, u16 op) { rn(c, op) |= rm(c, op); return kExecNext; }
u32 op_xor(InterpCpu& c, u16 op) { rn(c, op) ^= rm(c, op); return kExecNext; }
u32 op_tst(InterpCpu& c, u16 op) { set_t(c, (rn(c, op) & rm(c, op)) == 0); return kExecNext; }
u32 op_not(InterpCpu& c, u16 op) { rn(c, op) = ~rm(c, op); return kExecNext; }
u32 op_neg(InterpCpu& c, u16 op) { rn(c, op) = 0u - rm(c, op); return kExecNext; }

u32 op_negc(InterpCpu& c, u16 op) {
  const u32 tmp = 0u - rm(c, op);
  const u32 res = tmp - t_bit(c);
  set_t(c, tmp != 0 || res > tmp);
  rn(c, op) = res;
  return kExecNext;
}

u32 op_cmp_eq(InterpCpu& c, u16 op) { set_t(c, rn(c, op) == rm(c, op)); return kExecNext; }
u32 op_cmp_hs(InterpCpu& c, u16 op) { set_t(c, rn(c, op) >= rm(c, op)); return kExecNext; }
u32 op_cmp_ge(InterpCpu& c, u16 op) {
  set_t(c, static_cast<i32>(rn(c, op)) >= static_cast<i32>(rm(c, op)));
  return kExecNext;
}
u32 op_cmp_hi(InterpCpu& c, u16 op) { set_t(c, rn(c, op) > rm(c, op)); return kExecNext; }
u32 op_cmp_gt(InterpCpu& c, u16 op) {
  set_t(c, static_cast<i32>(rn(c, op)) > static_cast<i32>(rm(c, op)));
  return kExecNext;
}

u32 op_cmp_str(InterpCpu& c, u16 op) {
  const u32 x = rn(c, op) ^ rm(c, op);
  set_t(c, (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
  return kExecNext;
}

u32 op_div0s(InterpCpu& c, u16 op) {
  const bool q = (rn(c, op) >> 31) != 0;
  const bool m = (rm(c, op) >> 31) != 0;
  set_sr_bit(c, kSrQ, q);
  set_sr_bit(c, kSrM, m);
  set_t(c, q != m);
  return kExecNext;
}

// One step of non-restoring division. With m = n the divisor is the shifted Rn.
u32 op_div1(InterpCpu& c, u16 op) {
  u32& n = rn(c, op);
  const bool old_q = sr_bit(c, kSrQ);
  const bool m_bit = sr_bit(c, kSrM);
  bool q = (n >> 31) != 0;
  n = (n << 1) | t_bit(c);
  const u32 divisor = rm(c, op);
  const u32 before = n;
  bool carry;
  if (old_q == m_bit) {
    n -= divisor;
    carry = n > before;
  } else {
    n += divisor;
    carry = n < before;
  }
  // The new Q is the shifted-out bit combined with the step's borrow or carry.
  q = m_bit ? (q ? carry : !carry) : (q ? !carry : carry);
  set_sr_bit(c, kSrQ, q);
  set_t(c, q == m_bit);
  return kExecNext;
}

u32 op_dmuls(InterpCpu& c, u16 op) {
  const i64 p = static_cast<i64>(static_cast<i32>(rn(c, op))) * static_cast<i64>(static_cast<i32>(rm(c, op)));
  c.ctx->mach = static_cast<u32>(static_cast<u64>(p) >> 32);
  c.ctx->macl = static_cast<u32>(p);
  return kExecNext;
}

u32 op_dmulu(InterpCpu& c, u16 op) {
  const u64 p = static_cast<u64>(rn(c, op)) * rm(c, op);
  c.ctx->mach = static_cast<u32>(p >> 32);
  c.ctx->macl = static_cast<u32>(p);
  return kExecNext;
}

u32 op_mul_l(InterpCpu& c, u16 op) { c.ctx->macl = rn(c, op) * rm(c, op); return kExecNext; }
u32 op_muls(InterpCpu& c, u16 op) {
  c.ctx->macl = static_cast<u32>(static_cast<i32>(static_cast<i16>(rn(c, op))) *
                                 static_cast<i32>(static_cast<i16>(rm(c, op))));
  return kExecNext;
}
u32 op_mulu(InterpCpu& c, u16 op) {
  c.ctx->macl = static_cast<u32>(static_cast<u16>(rn(c, op))) * static_cast<u16>(rm(c, op));
  return kExecNext;
}

u32 op_exts_b(InterpCpu& c, u16 op) { rn(c, op) = static_cast<u32>(static_cast<i8>(rm(c, op))); return kExecNext; }
u32 op_exts_w(InterpCpu& c, u16 op) { rn(c, op) = static_cast<u32>(static_cast<i16>(rm(c, op))); return kExecNext; }
u32 op_extu_b(InterpCpu& c, u16 op) { rn(c, op) = rm(c, op) & 0xFFu; return kExecNext; }
u32 op_extu_w(InterpCpu& c, u16 op) { rn(c, op) = rm(c, op) & 0xFFFFu; return kExecNext; }
u32 op_swap_b(InterpCpu& c, u16 op) {
  const u32 v = rm(c, op);
  rn(c, op) = (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
  return kExecNext;
}
u32 op_swap_w(InterpCpu& c, u16 op) {
  const u32 v = rm(c, op);
  rn(c, op) = (v << 16) | (v >> 16);
  return kExecNext;
}
u32 op_xtrct(InterpCpu& c, u16 op) { rn(c, op) = (rn(c, op) >> 16) | (rm(c, op) << 16); return kExecNext; }

u32 op_shad(InterpCpu& c, u16 op) {
  const u32 s = rm(c, op);
  u32& n = rn(c, op);
  if (static_cast<i32>(s) >= 0)
    n <<= (s & 0x1F);
  else if ((s & 0x1F) == 0)
    n = static_cast<i32>(n) < 0 ? 0xFFFFFFFFu : 0u;
  else
    n = static_cast<u32>(static_cast<i32>(n) >> ((~s & 0x1F) + 1));
  return kExecNext;
}

u32 op_shld(InterpCpu& c, u16 op) {
  const u32 s = rm(c, op);
  u32& n = rn(c, op);
  if (static_cast<i32>(s) >= 0)
    n <<= (s & 0x1F);
  else if ((s & 0x1F) == 0)
    n = 0;
  else
    n >>= ((~s & 0x1F) + 1);
  return kExecNext;
}

u32 op_mov_i(InterpCpu& c, u16 op) { rn(c, op) = static_cast<u32>(sh4_simm8(op)); return kExecNext; }
u32 op_add_i(InterpCpu& c, u16 op) { rn(c, op) += static_cast<u32>(sh4_simm8(op)); return kExecNext; }
u32 op_cmp_eq_i(InterpCpu& c, u16 op) {
  set_t(c, c.ctx->r[0] == static_cast<u32>(sh4_simm8(op)));
  return kExecNext;
}
u32 op_and_i(InterpCpu& c, u16 op) { c.ctx->r[0] &= sh4_imm8(op); return kExecNext; }
u32 op_or_i(InterpCpu& c, u16 op) { c.ctx->r[0] |= sh4_imm8(op); return kExecNext; }
u32 op_tst_i(InterpCpu& c, u16 op) { set_t(c, (c.ctx->r[0] & sh4_imm8(op)) == 0); return kExecNext; }
u32 op_xor_i(InterpCpu& c, u16 op) { c.ctx->r[0] ^= sh4_imm8(op); return kExecNext; }

u32 op_and_b(InterpCpu& c, u16 op) {
  const u32 a = c.ctx->gbr + c.ctx->r[0];
  dc_write8_fast(*c.rt, a, static_cast<u8>(dc_read8_fast(*c.rt, a) & sh4_imm8(op)));
  return kExecNext;
}
u32 op_or_b(InterpCpu& c, u16 op) {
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

u32 op_dt(InterpCpu& c, u16 op) { set_t(c, --rn(c, op) == 0); return kExecNext; }
u32 op_movt(InterpCpu& c, u16 op) { rn(c, op) = t_bit(c); return kExecNext; }
u32 op_cmp_pz(InterpCpu& c, u16 op) { set_t(c, static_cast<i32>(rn(c, op)) >= 0); return kExecNext; }
u32 op_cmp_pl(InterpCpu& c, u16 op) { set_t(c, static_cast<i32>(rn(c, op)) > 0); return kExecNext; }
u32 op_shll(InterpCpu& c, u16 op) {
  set_t(c, (rn(c, op) >> 31) != 0);
  rn(c, op) <<= 1;
  return kExecNext;
}
u32 op_shlr(InterpCpu& c, u16 op) {
  set_t(c, (rn(c, op) & 1) != 0);
  rn(c, op) >>= 1;
  return kExecNext;
}
u32 op_shal(InterpCpu& c, u16 op) { return op_shll(c, op); }
u32 op_shar(InterpCpu& c, u16 op) {
  set_t(c, (rn(c, op) & 1) != 0);
  rn(c, op) = static_cast<u32>(static_cast<i32>(rn(c, op)) >> 1);
  return kExecNext;
}
u32 op_rotl(InterpCpu& c, u16 op) {
  const u32 v = rn(c, op);
  set_t(c, (v >> 31) != 0);
  rn(c, op) = (v << 1) | (v >> 31);
  return kExecNext;
}
u32 op_rotr(InterpCpu& c, u16 op) {
  const u32 v = rn(c, op);
  set_t(c, (v & 1) != 0);
  rn(c, op) = (v >> 1) | (v << 31);
  return kExecNext;
}
u32 op_rotcl(InterpCpu& c, u16 op) {
  const u32 v = rn(c, op);
  const u32 t = t_bit(c);
  set_t(c, (v >> 31) != 0);
  rn(c, op) = (v << 1) | t;
  return kExecNext;
}
u32 op_rotcr(InterpCpu& c, u16 op) {
  const u32 v = rn(c, op);
  const u32 t = t_bit(c);
  set_t(c, (v & 1) != 0);
  rn(c, op) = (v >> 1) | (t << 31);
  return kExecNext;
}
u32 op_shll2(InterpCpu& c, u16 op) { rn(c, op) <<= 2; return kExecNext; }
u32 op_shlr2(InterpCpu& c, u16 op) { rn(c, op) >>= 2; return kExecNext; }
u32 op_shll8(InterpCpu& c, u16 op) { rn(c, op) <<= 8; return kExecNext; }
u32 op_shlr8(InterpCpu& c, u16 op) { rn(c, op) >>= 8; return kExecNext; }
u32 op_shll16(InterpCpu& c, u16 op) { rn(c, op) <<= 16; return kExecNext; }
u32 op_shlr16(InterpCpu& c, u16 op) { rn(c, op) >>= 16; return kExecNext; }

u32 op_tas_b(InterpCpu& c, u16 op) {
  const u32 a = rn(c, op);
  const u8 v = dc_read8_fast(*c.rt, a);
  set_t(c, v == 0);
  dc_write8_fast(*c.rt, a, static_cast<u8>(v | 0x80));
  return kExecNext;
}

}  // namespace

const InterpHandlerEntry kInterpAluHandlers[] = {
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
};
const std::size_t kInterpAluHandlerCount = sizeof(kInterpAluHandlers) / sizeof(kInterpAluHandlers[0]);

}  // namespace maltavane_generated
