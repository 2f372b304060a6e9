// The floating-point group. Single or double precision follows FPSCR.PR,
// transfer width FPSCR.SZ; FIPR, FTRV, FMAC and FSRRA work on the register
// bank selected by FPSCR.FR directly, the rest through the register accessors.
#include <cmath>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/missing_target.h"
#include "runtime/dispatch/sh4_semantics.h"

namespace maltavane_generated {
namespace {

// Executes the SH-4 floating-point instructions on the register file in the context. The same
// opcode can mean single or double, or a 32-bit or 64-bit move, so handlers test FPSCR each time
// they run rather than at decoding. Arithmetic uses the host's float and double operators after
// rm_check, while moves and sign changes work on raw bits. FPUL carries values between the integer
// and float sides. A table of sines and cosines, built on first use, is also provided here.
inline u8 fn(u16 op) { return static_cast<u8>(sh4_n(op)); }
inline u8 fm(u16 op) { return static_cast<u8>(sh4_m(op)); }
inline u32& gn(InterpCpu& c, u16 op) { return c.ctx->r[sh4_n(op)]; }
inline u32& gm(InterpCpu& c, u16 op) { return c.ctx->r[sh4_m(op)]; }
inline bool double_mode(InterpCpu& c) { return dc_fpu_double_precision(*c.ctx); }
// Must be read afresh for each transfer, since FSCHG can flip SZ between two neighbouring
// instructions.
inline bool pair_mode(InterpCpu& c) { return (c.ctx->fpscr & kFpscrSZ) != 0; }
// Arithmetic, compare and conversion handlers call this before they change a register. Moves, sign
// changes and constant loads do not round and leave it out.
inline void rm_check(InterpCpu& c) { dc_require_fpu_round_nearest(*c.ctx, c.pc); }
// fr_bank has fixed positions and the FR bit only chooses between them, so switching banks copies
// no data. A pointer taken here goes stale once FR changes.
inline u32* bank(InterpCpu& c) { return c.ctx->fr_bank[(c.ctx->fpscr & kFpscrFR) ? 1 : 0]; }
// The complement of bank(): the set that SH-4 code calls XF0 to XF15, which holds the matrix for
// FTRV.
inline u32* other_bank(InterpCpu& c) { return c.ctx->fr_bank[(c.ctx->fpscr & kFpscrFR) ? 0 : 1]; }

inline float as_float(u32 bits) { return sh4_as_float(bits); }
inline u32 float_bits(float f) { return sh4_float_bits(f); }

// Both operands are read before the destination is written, so FADD FR2,FR2 simply doubles FR2. In
// double mode the same 4-bit fields name register pairs.
u32 op_fadd(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c))
    dc_set_dr_double(*c.ctx, fn(op), dc_get_dr_double(*c.ctx, fn(op)) + dc_get_dr_double(*c.ctx, fm(op)));
  else
    dc_set_fr_float(*c.ctx, fn(op), dc_get_fr_float(*c.ctx, fn(op)) + dc_get_fr_float(*c.ctx, fm(op)));
  return kExecNext;
}
// The order is n minus m, with the result in n.
u32 op_fsub(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c))
    dc_set_dr_double(*c.ctx, fn(op), dc_get_dr_double(*c.ctx, fn(op)) - dc_get_dr_double(*c.ctx, fm(op)));
  else
    dc_set_fr_float(*c.ctx, fn(op), dc_get_fr_float(*c.ctx, fn(op)) - dc_get_fr_float(*c.ctx, fm(op)));
  return kExecNext;
}
u32 op_fmul(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c))
    dc_set_dr_double(*c.ctx, fn(op), dc_get_dr_double(*c.ctx, fn(op)) * dc_get_dr_double(*c.ctx, fm(op)));
  else
    dc_set_fr_float(*c.ctx, fn(op), dc_get_fr_float(*c.ctx, fn(op)) * dc_get_fr_float(*c.ctx, fm(op)));
  return kExecNext;
}
// n is divided by m with no test for a zero divisor: under IEEE rules 1.0 / 0.0 gives infinity and
// 0.0 / 0.0 gives NaN.
u32 op_fdiv(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c))
    dc_set_dr_double(*c.ctx, fn(op), dc_get_dr_double(*c.ctx, fn(op)) / dc_get_dr_double(*c.ctx, fm(op)));
  else
    dc_set_fr_float(*c.ctx, fn(op), dc_get_fr_float(*c.ctx, fn(op)) / dc_get_fr_float(*c.ctx, fm(op)));
  return kExecNext;
}
// IEEE equality sets T: +0 and -0 compare equal, while a NaN differs even from itself and gives T
// = 0.
u32 op_fcmp_eq(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c))
    interp_set_t(*c.ctx, dc_get_dr_double(*c.ctx, fn(op)) == dc_get_dr_double(*c.ctx, fm(op)));
  else
    interp_set_t(*c.ctx, dc_get_fr_float(*c.ctx, fn(op)) == dc_get_fr_float(*c.ctx, fm(op)));
  return kExecNext;
}
// Tests n > m strictly. A NaN on either side gives T = 0, so a clear T does not prove that n is
// less than or equal to m.
u32 op_fcmp_gt(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c))
    interp_set_t(*c.ctx, dc_get_dr_double(*c.ctx, fn(op)) > dc_get_dr_double(*c.ctx, fm(op)));
  else
    interp_set_t(*c.ctx, dc_get_fr_float(*c.ctx, fn(op)) > dc_get_fr_float(*c.ctx, fm(op)));
  return kExecNext;
}

// FMOV: 32-bit FR transfers with SZ = 0, 64-bit pair transfers with SZ = 1.
inline void load_to(InterpCpu& c, u8 reg, u32 addr) {
  // The register number is passed on whole. In pair mode an odd number is meaningful on SH-4: it
  // names a pair in the other bank, so 3 means XD2, and clearing the low bit here would lose that.
  if (pair_mode(c))
    dc_set_fmov64_bits(*c.ctx, reg, dc_read64_fmov_fast(*c.rt, addr));
  else
    dc_set_fr_bits(*c.ctx, reg, dc_read32_fast(*c.rt, addr));
}
inline void store_from(InterpCpu& c, u8 reg, u32 addr) {
  // Bits are moved, not float values, so NaN patterns and plain integers held in FP registers
  // reach memory unchanged.
  if (pair_mode(c))
    dc_write64_fmov_fast(*c.rt, addr, dc_get_fmov64_bits(*c.ctx, reg));
  else
    dc_write32_fast(*c.rt, addr, dc_get_fr_bits(*c.ctx, reg));
}
// Must agree with the width that load_to and store_from choose from the same SZ bit, or pointers
// would drift from the data.
inline u32 step(InterpCpu& c) { return pair_mode(c) ? 8u : 4u; }

// clang-format off
u32 op_fmov_idx_load(InterpCpu& c, u16 op) { load_to(c, fn(op), c.ctx->r[0] + gm(c, op)); return kExecNext; }
// For stores the roles swap: n holds the address and m the FP source.
u32 op_fmov_idx_store(InterpCpu& c, u16 op) { store_from(c, fm(op), c.ctx->r[0] + gn(c, op)); return kExecNext; }
u32 op_fmov_load(InterpCpu& c, u16 op) { load_to(c, fn(op), gm(c, op)); return kExecNext; }
// clang-format on
u32 op_fmov_load_inc(InterpCpu& c, u16 op) {
  load_to(c, fn(op), gm(c, op));
  // No check for m = n is needed, unlike the integer post-increment loads, because the destination
  // is an FP register and cannot overwrite the pointer.
  gm(c, op) += step(c);
  return kExecNext;
}
u32 op_fmov_store(InterpCpu& c, u16 op) {
  store_from(c, fm(op), gn(c, op));
  return kExecNext;
}
u32 op_fmov_store_dec(InterpCpu& c, u16 op) {
  // The new address is kept in a local and Rn is updated only after the store, so Rn is unchanged
  // if the store does not complete. With SZ = 1, 0x8C001000 becomes 0x8C000FF8.
  const u32 addr = gn(c, op) - step(c);
  store_from(c, fm(op), addr);
  gn(c, op) = addr;
  return kExecNext;
}
u32 op_fmov_rr(InterpCpu& c, u16 op) {
  if (pair_mode(c))
    dc_set_fmov64_bits(*c.ctx, fn(op), dc_get_fmov64_bits(*c.ctx, fm(op)));
  else
    dc_set_fr_bits(*c.ctx, fn(op), dc_get_fr_bits(*c.ctx, fm(op)));
  return kExecNext;
}

// clang-format off
u32 op_fsts(InterpCpu& c, u16 op) { dc_set_fr_bits(*c.ctx, fn(op), c.ctx->fpul); return kExecNext; }
// The n field names the source here, although the instruction writes FPUL.
u32 op_flds(InterpCpu& c, u16 op) { c.ctx->fpul = dc_get_fr_bits(*c.ctx, fn(op)); return kExecNext; }
// clang-format on

u32 op_float(InterpCpu& c, u16 op) {
  rm_check(c);
  // FPUL is taken as signed, so 0xFFFFFFFF becomes -1.0. Double holds every 32-bit integer
  // exactly; single has to round beyond 24 bits, so 16777217 becomes 16777216.
  const i32 v = static_cast<i32>(c.ctx->fpul);
  if (double_mode(c))
    dc_set_dr_double(*c.ctx, fn(op), static_cast<double>(v));
  else
    dc_set_fr_float(*c.ctx, fn(op), static_cast<float>(v));
  return kExecNext;
}
u32 op_ftrc(InterpCpu& c, u16 op) {
  rm_check(c);
  // Widening a float to double is exact, so one conversion serves both modes. The helper is used
  // because a plain C++ cast is undefined for NaN and for values outside the integer's range.
  const double v = double_mode(c) ? dc_get_dr_double(*c.ctx, fn(op)) : dc_get_fr_float(*c.ctx, fn(op));
  c.ctx->fpul = dc_ftrc_to_u32(v);
  return kExecNext;
}
u32 op_fneg(InterpCpu& c, u16 op) {
  // Only the sign bit flips, so zeros and NaNs need no special case: 0x00000000 becomes
  // 0x80000000. The double form expects the sign in bit 63 of the combined pair.
  if (double_mode(c))
    dc_set_dr_bits(*c.ctx, fn(op), dc_get_dr_bits(*c.ctx, fn(op)) ^ (u64{1} << 63));
  else
    dc_set_fr_bits(*c.ctx, fn(op), dc_get_fr_bits(*c.ctx, fn(op)) ^ 0x80000000u);
  return kExecNext;
}
u32 op_fabs(InterpCpu& c, u16 op) {
  // Clears the sign bit and leaves the rest: 0xBF800000 (-1.0) becomes 0x3F800000 (1.0).
  if (double_mode(c))
    dc_set_dr_bits(*c.ctx, fn(op), dc_get_dr_bits(*c.ctx, fn(op)) & ~(u64{1} << 63));
  else
    dc_set_fr_bits(*c.ctx, fn(op), dc_get_fr_bits(*c.ctx, fn(op)) & 0x7FFFFFFFu);
  return kExecNext;
}
u32 op_fsqrt(InterpCpu& c, u16 op) {
  rm_check(c);
  // Each arm picks the std::sqrt overload of its own type, so the single form never passes through
  // double. A negative input gives NaN.
  if (double_mode(c))
    dc_set_dr_double(*c.ctx, fn(op), std::sqrt(dc_get_dr_double(*c.ctx, fn(op))));
  else
    dc_set_fr_float(*c.ctx, fn(op), std::sqrt(dc_get_fr_float(*c.ctx, fn(op))));
  return kExecNext;
}
u32 op_fsrra(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c)) dc_unimplemented(c.pc, "FSRRA requires FPSCR.PR=0");
  u32* fr = bank(c);
  // Source and destination are the same register, and the helper works on raw bits. The result is
  // the reciprocal square root, so 4.0 gives about 0.5.
  fr[fn(op)] = sh4_fsrra(fr[fn(op)]);
  return kExecNext;
}
u32 op_fldi0(InterpCpu& c, u16 op) {
  if (double_mode(c)) dc_unimplemented(c.pc, "FLDI0 requires FPSCR.PR=0");
  dc_set_fr_bits(*c.ctx, fn(op), 0x00000000u);
  return kExecNext;
}
u32 op_fldi1(InterpCpu& c, u16 op) {
  if (double_mode(c)) dc_unimplemented(c.pc, "FLDI1 requires FPSCR.PR=0");
  // 0x3F800000 is the bit pattern of 1.0f.
  dc_set_fr_bits(*c.ctx, fn(op), 0x3F800000u);
  return kExecNext;
}
u32 op_fcnvsd(InterpCpu& c, u16 op) {
  rm_check(c);
  // The PR test is the reverse of its neighbours: the destination is a register pair, so double
  // mode is required. The widening itself is exact.
  if (!double_mode(c)) dc_unimplemented(c.pc, "FCNVSD requires FPSCR.PR=1");
  dc_set_dr_double(*c.ctx, fn(op), static_cast<double>(as_float(c.ctx->fpul)));
  return kExecNext;
}
u32 op_fcnvds(InterpCpu& c, u16 op) {
  rm_check(c);
  if (!double_mode(c)) dc_unimplemented(c.pc, "FCNVDS requires FPSCR.PR=1");
  // Narrowing to float can round, and the result goes to FPUL as bits rather than as an integer
  // value.
  c.ctx->fpul = float_bits(static_cast<float>(dc_get_dr_double(*c.ctx, fn(op))));
  return kExecNext;
}

u32 op_fipr(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c)) dc_unimplemented(c.pc, "FIPR requires FPSCR.PR=0");
  // Each vector number is two bits wide and the masks leave it already multiplied by 4, as the
  // index of its first register. 0xF6ED gives 4 and 8, that is FV4 and FV8.
  sh4_fipr(bank(c), (op >> 8) & 0xC, (op >> 6) & 0xC);
  return kExecNext;
}

u32 op_ftrv(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c)) dc_unimplemented(c.pc, "FTRV requires FPSCR.PR=0");
  // The vector is transformed in place in the current bank, with the matrix taken from the other
  // one. 0xF9FD selects FV8.
  sh4_ftrv(bank(c) + ((op >> 8) & 0xC), other_bank(c));
  return kExecNext;
}

u32 op_fsca(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c)) dc_unimplemented(c.pc, "FSCA requires FPSCR.PR=0");
  dc_set_fr_float(*c.ctx, fn(op), sh4_fsca_sin(c.ctx->fpul));
  // The encoding allows only even n, so n + 1 stays within 15. FPUL is an angle in 1/65536 of a
  // turn: 0x4000 is a quarter turn, with sine 1 and cosine 0.
  dc_set_fr_float(*c.ctx, static_cast<u8>(fn(op) + 1), sh4_fsca_cos(c.ctx->fpul));
  return kExecNext;
}

// clang-format off
u32 op_fschg(InterpCpu& c, u16) { c.ctx->fpscr ^= kFpscrSZ; return kExecNext; }
// The swap is complete with this one bit, because bank() and other_bank() look at it on each use.
u32 op_frchg(InterpCpu& c, u16) { c.ctx->fpscr ^= kFpscrFR; return kExecNext; }
// clang-format on

u32 op_fmac(InterpCpu& c, u16 op) {
  rm_check(c);
  if (double_mode(c)) dc_unimplemented(c.pc, "FMAC is only available when FPSCR.PR=0");
  u32* fr = bank(c);
  // FR0 is the implied multiplier: with FR0 = 2, FRm = 3 and FRn = 1, FRn becomes 7. The arguments
  // are read before the write, so n = 0 or m = 0 works too.
  fr[fn(op)] = sh4_fmac(fr[0], fr[fm(op)], fr[fn(op)]);
  return kExecNext;
}

}  // namespace

// Operations are named in each entry; a handler missing here cannot be reached, as the functions
// above have internal linkage.
const InterpHandlerEntry kInterpFpuHandlers[] = {
    // clang-format off
    {SH4Op::Fadd, op_fadd},
    {SH4Op::Fsub, op_fsub},
    {SH4Op::Fmul, op_fmul},
    {SH4Op::Fdiv, op_fdiv},
    {SH4Op::FcmpEq, op_fcmp_eq},
    {SH4Op::FcmpGt, op_fcmp_gt},
    {SH4Op::FmovIdxLoad, op_fmov_idx_load},
    {SH4Op::FmovIdxStore, op_fmov_idx_store},
    {SH4Op::FmovLoad, op_fmov_load},
    {SH4Op::FmovLoadInc, op_fmov_load_inc},
    {SH4Op::FmovStore, op_fmov_store},
    {SH4Op::FmovStoreDec, op_fmov_store_dec},
    {SH4Op::FmovRR, op_fmov_rr},
    {SH4Op::Fsts, op_fsts},
    {SH4Op::Flds, op_flds},
    {SH4Op::Float, op_float},
    {SH4Op::Ftrc, op_ftrc},
    {SH4Op::Fneg, op_fneg},
    {SH4Op::Fabs, op_fabs},
    {SH4Op::Fsqrt, op_fsqrt},
    {SH4Op::Fsrra, op_fsrra},
    {SH4Op::Fldi0, op_fldi0},
    {SH4Op::Fldi1, op_fldi1},
    {SH4Op::Fcnvsd, op_fcnvsd},
    {SH4Op::Fcnvds, op_fcnvds},
    {SH4Op::Fipr, op_fipr},
    {SH4Op::Ftrv, op_ftrv},
    {SH4Op::Fsca, op_fsca},
    {SH4Op::Fschg, op_fschg},
    {SH4Op::Frchg, op_frchg},
    {SH4Op::Fmac, op_fmac},
    // clang-format on
};
const std::size_t kInterpFpuHandlerCount = sizeof(kInterpFpuHandlers) / sizeof(kInterpFpuHandlers[0]);

// Returns 65536 interleaved pairs: the sine for step i is at 2 * i and the cosine at 2 * i + 1.
// The static is initialised once, even with concurrent first calls, and the vector is never
// resized, so the pointer stays valid until the program's static objects are destroyed.
const float* dc_fsca_table() {
  static const std::vector<float> table = [] {
    std::vector<float> t(2 * 65536);
    for (u32 i = 0; i < 65536; ++i) {
      t[2 * i] = static_cast<float>(std::sin(sh4_fsca_angle(i)));
      t[2 * i + 1] = static_cast<float>(std::cos(sh4_fsca_angle(i)));
    }
    return t;
  }();
  return table.data();
}

}  // namespace maltavane_generated
