// The meaning of the SH-4 instructions that take more than a line, once, for
// both cores: the interpreter's handlers call these functions and the
// translator writes calls to them into translated routines. Everything here is
// inline and stateless; register operands are indices into the context's r,
// so the m = n cases behave the same wherever an instruction runs. The context
// is any type with SH4Context's r, sr, mach and macl: translated routines run
// these on their local copy of the registers. Memory is
// reached through the accessors the caller passes, because the two cores use
// different entry points for the same memory map.
#pragma once
#include <cmath>
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/time/tick.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {

#if defined(__GNUC__)
#define MLV_SH4_INLINE inline __attribute__((always_inline))
#else
#define MLV_SH4_INLINE inline
#endif

// --- block charge ------------------------------------------------------------

// Enters a block of n cycles: counts it, adds its cycles and runs the full
// tick once the quantum (at least 1) is reached; true when the tick accepted
// an interrupt. before_tick runs just before the tick (translated routines
// spill their FR cache there).
template <class BeforeTick>
MLV_SH4_INLINE bool sh4_charge_block(SH4Context& ctx, DCRuntime& rt, u64 n, BeforeTick&& before_tick) {
  rt.blocks_entered += 1;
  rt.tick_cycles += n;
  const u64 limit = rt.tick_quantum ? rt.tick_quantum : 1u;
  if (rt.tick_cycles < limit) return false;
  const u64 accumulated = rt.tick_cycles;
  rt.tick_cycles = 0;
  rt.ticks += 1;
  before_tick();
  return dc_runtime_tick_full(ctx, rt, accumulated);
}

MLV_SH4_INLINE bool sh4_charge_block(SH4Context& ctx, DCRuntime& rt, u64 n) {
  return sh4_charge_block(ctx, rt, n, [] {});
}

// --- status bits and value helpers ---------------------------------------------

template <class C>
MLV_SH4_INLINE void sh4_set_t(C& ctx, bool t) {
  ctx.sr = (ctx.sr & ~kSrT) | (t ? kSrT : 0u);
}
template <class C>
MLV_SH4_INLINE u32 sh4_t(const C& ctx) {
  return ctx.sr & kSrT;
}

MLV_SH4_INLINE float sh4_as_float(u32 bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
MLV_SH4_INLINE u32 sh4_float_bits(float f) {
  u32 b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// --- integer arithmetic and logic ------------------------------------------------

template <class C>
MLV_SH4_INLINE void sh4_addc(C& ctx, unsigned n, unsigned m) {
  const u32 a = ctx.r[n];
  const u32 sum = a + ctx.r[m];
  const u32 res = sum + sh4_t(ctx);
  sh4_set_t(ctx, a > sum || sum > res);
  ctx.r[n] = res;
}

template <class C>
MLV_SH4_INLINE void sh4_addv(C& ctx, unsigned n, unsigned m) {
  const u32 a = ctx.r[n], b = ctx.r[m];
  const u32 res = a + b;
  sh4_set_t(ctx, ((~(a ^ b) & (a ^ res)) >> 31) != 0);
  ctx.r[n] = res;
}

template <class C>
MLV_SH4_INLINE void sh4_subc(C& ctx, unsigned n, unsigned m) {
  const u32 a = ctx.r[n];
  const u32 diff = a - ctx.r[m];
  const u32 res = diff - sh4_t(ctx);
  sh4_set_t(ctx, a < diff || diff < res);
  ctx.r[n] = res;
}

template <class C>
MLV_SH4_INLINE void sh4_subv(C& ctx, unsigned n, unsigned m) {
  const u32 a = ctx.r[n], b = ctx.r[m];
  const u32 res = a - b;
  sh4_set_t(ctx, (((a ^ b) & (a ^ res)) >> 31) != 0);
  ctx.r[n] = res;
}

template <class C>
MLV_SH4_INLINE void sh4_negc(C& ctx, unsigned n, unsigned m) {
  const u32 tmp = 0u - ctx.r[m];
  const u32 res = tmp - sh4_t(ctx);
  sh4_set_t(ctx, tmp != 0 || res > tmp);
  ctx.r[n] = res;
}

// T when any of the four bytes of Rn and Rm are equal.
template <class C>
MLV_SH4_INLINE void sh4_cmp_str(C& ctx, unsigned n, unsigned m) {
  const u32 x = ctx.r[n] ^ ctx.r[m];
  sh4_set_t(ctx, (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
}

template <class C>
MLV_SH4_INLINE void sh4_div0s(C& ctx, unsigned n, unsigned m) {
  const u32 q = ctx.r[n] >> 31, mb = ctx.r[m] >> 31;
  ctx.sr = (ctx.sr & ~(kSrQ | kSrM | kSrT)) | (q ? kSrQ : 0u) | (mb ? kSrM : 0u) | (q ^ mb);
}

// One step of the non-restoring division: Rn shifts left through T, and the
// divisor is subtracted when Q equals M, else added. Worked as a 33-bit sum
// with no branch (the choice is data, and a division's steps go either way):
// bit 32 of the sum is the borrow or carry, and the new Q is the bit shifted
// out combined with it and M; T is set when the new Q equals M. With m = n the
// divisor is the shifted Rn.
template <class C>
MLV_SH4_INLINE u32 sh4_div1_step(C& ctx, unsigned n, unsigned m, u32 sr, u32 t) {
  const u32 r = ctx.r[n];
  const u32 mb = (sr >> 9) & 1u;
  const u32 sub = ((sr >> 8) ^ mb ^ 1u) & 1u;
  const u32 shifted = (r << 1) | t;
  ctx.r[n] = shifted;
  const u64 d = ctx.r[m];  // read after the shift: with m = n the divisor is the shifted value
  const u64 neg = u64{0} - sub;
  const u64 y = u64{shifted} + ((d ^ neg) - neg);
  ctx.r[n] = static_cast<u32>(y);
  const u32 nq = (r >> 31) ^ (static_cast<u32>(y >> 32) & 1u) ^ mb;
  return (nq << 1) | (nq ^ mb ^ 1u);  // the new Q, and T
}
template <class C>
MLV_SH4_INLINE void sh4_div1(C& ctx, unsigned n, unsigned m) {
  const u32 qt = sh4_div1_step(ctx, n, m, ctx.sr, sh4_t(ctx));
  ctx.sr = (ctx.sr & ~(kSrQ | kSrT)) | ((qt >> 1) << 8) | (qt & 1u);
}
// k steps in a row with one divisor (m != n), as k single steps leave them.
//
// An unsigned division's run (M clear) whose divisor has its k low bits clear
// is a division of Rn's value by the divisor's upper bits, in one host
// division: seen as a 33-bit number with Q on top, Rn is a partial remainder
// in the bits from k up (the true one is that plus the divisor when Q is set)
// over k more dividend bits, and the k steps leave the k quotient bits (the
// last in T, the others shifted in under T's first value) beneath the
// remainder, less the divisor when the last quotient bit is 0 (Q set then).
// It needs the partial remainder below the divisor, as every run of a
// division has it; any other state takes the steps one by one.
template <class C>
MLV_SH4_INLINE u32 sh4_div1_steps(C& ctx, unsigned n, unsigned m, unsigned k, u32 sr, u32 t) {
  const u64 d = ctx.r[m];
  const u32 mb = (sr >> 9) & 1u;
  const u32 r = ctx.r[n];
  if (mb == 0 && k < 32) {
    const u32 low = (1u << k) - 1u;
    const u32 dd = static_cast<u32>(d) >> k;
    if ((static_cast<u32>(d) & low) == 0 && dd != 0) {
      const i64 hi = static_cast<i64>(r >> k);
      const i64 x = (sr & kSrQ) ? hi - (i64{1} << (32 - k)) + dd : hi;
      if (x >= 0 && x < static_cast<i64>(dd)) {
        const u32 num = (static_cast<u32>(x) << k) | (r & low);
        const u32 quo = num / dd, rem = num % dd;
        const u32 last = quo & 1u;
        const i64 part = last ? static_cast<i64>(rem) : static_cast<i64>(rem) - static_cast<i64>(dd);
        const i64 v = part * (i64{1} << k) + (static_cast<i64>(t) << (k - 1)) + (quo >> 1);
        ctx.r[n] = static_cast<u32>(v);
        return ((last ^ 1u) << 1) | last;
      }
    }
  }
  u32 qt = (((sr >> 8) & 1u) << 1) | t;
  for (unsigned i = 0; i < k; ++i) {
    qt = sh4_div1_step(ctx, n, m, (sr & ~kSrQ) | ((qt >> 1) << 8), qt & 1u);
  }
  return qt;
}
template <class C>
MLV_SH4_INLINE void sh4_div1_run(C& ctx, unsigned n, unsigned m, unsigned k) {
  const u32 qt = sh4_div1_steps(ctx, n, m, k, ctx.sr, sh4_t(ctx));
  ctx.sr = (ctx.sr & ~(kSrQ | kSrT)) | ((qt >> 1) << 8) | (qt & 1u);
}

template <class C>
MLV_SH4_INLINE void sh4_dmuls(C& ctx, unsigned n, unsigned m) {
  const i64 p = static_cast<i64>(static_cast<i32>(ctx.r[n])) * static_cast<i64>(static_cast<i32>(ctx.r[m]));
  ctx.mach = static_cast<u32>(static_cast<u64>(p) >> 32);
  ctx.macl = static_cast<u32>(p);
}

template <class C>
MLV_SH4_INLINE void sh4_dmulu(C& ctx, unsigned n, unsigned m) {
  const u64 p = static_cast<u64>(ctx.r[n]) * ctx.r[m];
  ctx.mach = static_cast<u32>(p >> 32);
  ctx.macl = static_cast<u32>(p);
}

template <class C>
MLV_SH4_INLINE void sh4_muls(C& ctx, unsigned n, unsigned m) {
  ctx.macl =
      static_cast<u32>(static_cast<i32>(static_cast<i16>(ctx.r[n])) * static_cast<i32>(static_cast<i16>(ctx.r[m])));
}

template <class C>
MLV_SH4_INLINE void sh4_mulu(C& ctx, unsigned n, unsigned m) {
  ctx.macl = static_cast<u32>(static_cast<u16>(ctx.r[n])) * static_cast<u16>(ctx.r[m]);
}

template <class C>
MLV_SH4_INLINE void sh4_swap_b(C& ctx, unsigned n, unsigned m) {
  const u32 v = ctx.r[m];
  ctx.r[n] = (v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
}

template <class C>
MLV_SH4_INLINE void sh4_swap_w(C& ctx, unsigned n, unsigned m) {
  const u32 v = ctx.r[m];
  ctx.r[n] = (v << 16) | (v >> 16);
}

template <class C>
MLV_SH4_INLINE void sh4_xtrct(C& ctx, unsigned n, unsigned m) {
  ctx.r[n] = (ctx.r[n] >> 16) | (ctx.r[m] << 16);
}

// Dynamic shifts: Rm >= 0 shifts left by Rm & 31; a negative Rm shifts right
// by 32 - (Rm & 31), a count of 32 filling with the sign (SHAD) or zero (SHLD).
template <class C>
MLV_SH4_INLINE void sh4_shad(C& ctx, unsigned n, unsigned m) {
  const u32 s = ctx.r[m];
  u32& r = ctx.r[n];
  if (static_cast<i32>(s) >= 0)
    r <<= (s & 0x1Fu);
  else if ((s & 0x1Fu) == 0)
    r = static_cast<i32>(r) < 0 ? 0xFFFFFFFFu : 0u;
  else
    r = static_cast<u32>(static_cast<i32>(r) >> ((~s & 0x1Fu) + 1));
}

template <class C>
MLV_SH4_INLINE void sh4_shld(C& ctx, unsigned n, unsigned m) {
  const u32 s = ctx.r[m];
  u32& r = ctx.r[n];
  if (static_cast<i32>(s) >= 0)
    r <<= (s & 0x1Fu);
  else if ((s & 0x1Fu) == 0)
    r = 0;
  else
    r >>= ((~s & 0x1Fu) + 1);
}

// --- single-register shifts and rotations through T --------------------------------

template <class C>
MLV_SH4_INLINE void sh4_dt(C& ctx, unsigned n) {
  sh4_set_t(ctx, --ctx.r[n] == 0);
}

template <class C>
MLV_SH4_INLINE void sh4_shll(C& ctx, unsigned n) {
  sh4_set_t(ctx, (ctx.r[n] >> 31) != 0);
  ctx.r[n] <<= 1;
}

template <class C>
MLV_SH4_INLINE void sh4_shlr(C& ctx, unsigned n) {
  sh4_set_t(ctx, (ctx.r[n] & 1u) != 0);
  ctx.r[n] >>= 1;
}

template <class C>
MLV_SH4_INLINE void sh4_shar(C& ctx, unsigned n) {
  sh4_set_t(ctx, (ctx.r[n] & 1u) != 0);
  ctx.r[n] = static_cast<u32>(static_cast<i32>(ctx.r[n]) >> 1);
}

template <class C>
MLV_SH4_INLINE void sh4_rotl(C& ctx, unsigned n) {
  const u32 v = ctx.r[n];
  sh4_set_t(ctx, (v >> 31) != 0);
  ctx.r[n] = (v << 1) | (v >> 31);
}

template <class C>
MLV_SH4_INLINE void sh4_rotr(C& ctx, unsigned n) {
  const u32 v = ctx.r[n];
  sh4_set_t(ctx, (v & 1u) != 0);
  ctx.r[n] = (v >> 1) | (v << 31);
}

template <class C>
MLV_SH4_INLINE void sh4_rotcl(C& ctx, unsigned n) {
  const u32 v = ctx.r[n];
  const u32 t = sh4_t(ctx);
  sh4_set_t(ctx, (v >> 31) != 0);
  ctx.r[n] = (v << 1) | t;
}

template <class C>
MLV_SH4_INLINE void sh4_rotcr(C& ctx, unsigned n) {
  const u32 v = ctx.r[n];
  const u32 t = sh4_t(ctx);
  sh4_set_t(ctx, (v & 1u) != 0);
  ctx.r[n] = (v >> 1) | (t << 31);
}

// --- instructions with memory operands ---------------------------------------------

// TAS.B @Rn: one read, T from it, one write with bit 7 set.
template <class C, class Read8, class Write8>
MLV_SH4_INLINE void sh4_tas_b(C& ctx, unsigned n, Read8&& read8, Write8&& write8) {
  const u32 a = ctx.r[n];
  const u8 v = read8(a);
  sh4_set_t(ctx, v == 0);
  write8(a, static_cast<u8>(v | 0x80u));
}

// MAC.W @Rm+,@Rn+: the word at Rn, then the word at Rm, each register stepping
// after its read. S = 0: MACH:MACL += product; S = 1: MACL saturates to 32
// bits and MACH bit 0 records a saturation.
template <class C, class Read16>
MLV_SH4_INLINE void sh4_mac_w(C& x, unsigned n, unsigned m, Read16&& read16) {
  const i32 a = static_cast<i16>(read16(x.r[n]));
  x.r[n] += 2;
  const i32 b = static_cast<i16>(read16(x.r[m]));
  x.r[m] += 2;
  const i64 product = static_cast<i64>(a) * b;
  if ((x.sr & kSrS) == 0) {
    const u64 sum = ((static_cast<u64>(x.mach) << 32) | x.macl) + static_cast<u64>(product);
    x.mach = static_cast<u32>(sum >> 32);
    x.macl = static_cast<u32>(sum);
    return;
  }
  const i64 sum = static_cast<i64>(static_cast<i32>(x.macl)) + product;
  if (sum > 0x7FFFFFFFll) {
    x.macl = 0x7FFFFFFFu;
    x.mach |= 1u;
  } else if (sum < -0x80000000ll) {
    x.macl = 0x80000000u;
    x.mach |= 1u;
  } else {
    x.macl = static_cast<u32>(sum);
  }
}

// MAC.L @Rm+,@Rn+: the long at Rn, then at Rm, each += 4; with S = 1 the 64-bit
// sum saturates to the signed 48-bit range.
template <class C, class Read32>
MLV_SH4_INLINE void sh4_mac_l(C& x, unsigned n, unsigned m, Read32&& read32) {
  const i32 a = static_cast<i32>(read32(x.r[n]));
  x.r[n] += 4;
  const i32 b = static_cast<i32>(read32(x.r[m]));
  x.r[m] += 4;
  u64 sum = ((static_cast<u64>(x.mach) << 32) | x.macl) + static_cast<u64>(static_cast<i64>(a) * b);
  if (x.sr & kSrS) {
    const i64 s = static_cast<i64>(sum);
    constexpr i64 kMax = (i64{1} << 47) - 1;
    constexpr i64 kMin = -(i64{1} << 47);
    if (s > kMax) sum = static_cast<u64>(kMax);
    if (s < kMin) sum = static_cast<u64>(kMin);
  }
  x.mach = static_cast<u32>(sum >> 32);
  x.macl = static_cast<u32>(sum);
}

// PREF @Rn outside a fused tile-accelerator site: a store-queue address
// flushes its queue (which counts it), any other address is only counted.
MLV_SH4_INLINE void sh4_pref(DCRuntime& rt, u32 a, u32 pc) {
  if ((a & 0xFC000000u) == 0xE0000000u)
    dc_pref(rt, a, pc);
  else
    rt.pref_count += 1;
}

// --- floating point on the FR words of one bank -------------------------------------

// FIPR FVm,FVn: ((0 + Vm0*Vn0) + Vm1*Vn1 + Vm2*Vn2) + Vm3*Vn3 in double, rounded
// once, into FR(vn + 3).
MLV_SH4_INLINE void sh4_fipr(u32* fr, unsigned vn, unsigned vm) {
  double sum = 0.0;
  for (unsigned k = 0; k < 4; ++k)
    sum += static_cast<double>(sh4_as_float(fr[vm + k])) * static_cast<double>(sh4_as_float(fr[vn + k]));
  fr[vn + 3] = sh4_float_bits(static_cast<float>(sum));
}

// FTRV XMTRX,FVn: the other bank (column-major) times the vector v, every
// element from the old vector, in double and rounded once per element.
MLV_SH4_INLINE void sh4_ftrv(u32* v, const u32* xf) {
  double old[4];
  for (unsigned k = 0; k < 4; ++k) old[k] = sh4_as_float(v[k]);
  for (unsigned i = 0; i < 4; ++i) {
    double sum = 0.0;
    for (unsigned k = 0; k < 4; ++k) sum += static_cast<double>(sh4_as_float(xf[4 * k + i])) * old[k];
    v[i] = sh4_float_bits(static_cast<float>(sum));
  }
}

// FSCA: the angle of the low 16 bits of FPUL, a full turn per 65536, and its
// sine and cosine in double rounded to single.
MLV_SH4_INLINE double sh4_fsca_angle(u32 fpul) {
  return static_cast<double>(fpul & 0xFFFFu) * 6.283185307179586476925286766559 / 65536.0;
}
// Both for every one of the 65536 angles, computed once per process with
// those same expressions: (sine, cosine) pairs, angle by angle.
ORSOMAR_API const float* dc_fsca_table();
MLV_SH4_INLINE float sh4_fsca_sin(u32 fpul) { return dc_fsca_table()[2 * (fpul & 0xFFFFu)]; }
MLV_SH4_INLINE float sh4_fsca_cos(u32 fpul) { return dc_fsca_table()[2 * (fpul & 0xFFFFu) + 1]; }

// FSRRA: a single square root, then a single division.
MLV_SH4_INLINE u32 sh4_fsrra(u32 x) { return sh4_float_bits(1.0f / std::sqrt(sh4_as_float(x))); }

// FMAC FR0,FRm,FRn: one fused single-precision multiply-add.
MLV_SH4_INLINE u32 sh4_fmac(u32 fr0, u32 m, u32 n) {
  return sh4_float_bits(std::fma(sh4_as_float(fr0), sh4_as_float(m), sh4_as_float(n)));
}

}  // namespace maltavane_generated
