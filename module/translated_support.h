// The small shared functions of translated routines: the block charge, the
// inline store-queue and main-RAM forms, the register-indirect call path with
// its dispatch-cache probe, the call-trace record and the FR register cache.
// Everything here is inline and stateless; translated code includes it.
#pragma once
#include <cmath>
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/tick.h"
#include "runtime/core/trace.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/literals.h"
#include "runtime/dispatch/missing_target.h"
#include "runtime/dispatch/target_registry.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated::translated {

#if defined(__GNUC__)
#define MLV_TR_INLINE inline __attribute__((always_inline))
#else
#define MLV_TR_INLINE inline
#endif

// Block prologue steps 3 to 6.4: true when the tick accepted an interrupt.
MLV_TR_INLINE bool charge_block(SH4Context& ctx, DCRuntime& rt, u64 n) {
  rt.blocks_entered += 1;
  rt.tick_cycles += n;
  const u64 limit = rt.tick_quantum ? rt.tick_quantum : 1u;
  if (rt.tick_cycles < limit) return false;
  const u64 accumulated = rt.tick_cycles;
  rt.tick_cycles = 0;
  rt.ticks += 1;
  return dc_runtime_tick_full(ctx, rt, accumulated);
}

MLV_TR_INLINE void set_t(SH4Context& ctx, bool t) { ctx.sr = (ctx.sr & ~1u) | (t ? 1u : 0u); }
MLV_TR_INLINE u32 t_bit(const SH4Context& ctx) { return ctx.sr & 1u; }

MLV_TR_INLINE u32 sext8(u8 v) { return static_cast<u32>(static_cast<i8>(v)); }
MLV_TR_INLINE u32 sext16(u16 v) { return static_cast<u32>(static_cast<i16>(v)); }

MLV_TR_INLINE float as_float(u32 bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
MLV_TR_INLINE u32 float_bits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

MLV_TR_INLINE bool in_store_queue(u32 a) { return (a & 0xFC000000u) == 0xE0000000u; }

// 32-bit store: store-queue area inline (dropped past the end), else the runtime.
MLV_TR_INLINE void store32(DCRuntime& rt, u32 a, u32 v) {
  if (in_store_queue(a)) {
    const u32 p = a & 0x3Fu;
    if (p + 4 <= 64) std::memcpy(&rt.sq[p], &v, 4);
    return;
  }
  dc_write32_hot(rt, a, v);
}

// 64-bit FMOV store: inline inside one store queue, else the runtime.
MLV_TR_INLINE void store64(DCRuntime& rt, u32 a, u64 v) {
  if (in_store_queue(a) && (a & 0x1Fu) <= 24) {
    std::memcpy(&rt.sq[a & 0x3Fu], &v, 8);
    return;
  }
  dc_write64_fmov_hot(rt, a, v);
}

// 64-bit FMOV load: any main-RAM mirror inline, else the runtime.
MLV_TR_INLINE u64 load64(DCRuntime& rt, u32 a) {
  if ((a & 0x1FFFFFFFu) < 0x0C000000u || (a & 0x10000000u) || (a & 0xFFFFFFu) > 0xFFFFF8u)
    return dc_read64_fmov_hot(rt, a);
  u64 v;
  std::memcpy(&v, rt.ram.data() + (a & 0xFFFFFFu), 8);
  return v;
}

// The same record dc_trace_record writes.
MLV_TR_INLINE void trace_inline(DCRuntime& rt, u32 from, u32 to, u32 r8, u32 r15) {
  const u64 i = rt.trace_ring_pos;
  rt.trace_ring[i] = TraceCallEvent{from, to, r8, r15};
  rt.trace_ring_pos = (i + 1) & 31u;
  if (rt.trace_ring_count < 32) rt.trace_ring_count += 1;
  rt.trace_ring_total += 1;
}

// A register-indirect call after any expected-target test: the stale-code
// guard, the inline dispatch-cache probe, else the dispatcher.
inline void call_indirect(SH4Context& ctx, DCRuntime& rt, u32 t) {
  const bool stale = rt.commercial_boot && ((t & 0x1FFFFFFFu) - 0x0C000000u) <= 0xFFFFu &&
                     dc_registered_static_code_overwritten(rt, t);
  const DispatchCacheEntry& slot = rt.dispatch_cache[(t >> 1) & 0xFFFu];
  if (rt.inline_dispatch_enabled && !stale && slot.guest_pc == t && slot.fn && slot.reloc_from == 0 &&
      slot.reloc_to == 0) {
    rt.dispatch_cache_hits += 1;
    rt.dispatch_fast_hits += 1;
    rt.dispatch_inline_hits += 1;
    const u32 ret = ctx.pr;
    if (rt.trace_ring_enabled) trace_inline(rt, ctx.pc, t, ctx.r[8], ctx.r[15]);
    const u32 canon = slot.canonical_pc;
    const GuestRoutineFn fn = slot.fn;
    ctx.pc = canon;
    fn(ctx, rt);
    if (rt.exception_taken) return;
    if (ctx.pc == canon) ctx.pc = ret;
    return;
  }
  rt.dispatch_inline_misses += 1;
  call_recompiled(ctx, rt, t);
}

// The FR register cache of one routine call (FPU mode 2).
struct FrCache {
  u8 valid = 0;
  u8 bank = 0;
  u32 w[16] = {};
};

MLV_TR_INLINE void fr_cache_reload(const SH4Context& ctx, FrCache& c, u32 mask) {
  c.valid = 1;
  c.bank = static_cast<u8>((ctx.fpscr >> 21) & 1u);
  for (unsigned n = 0; n < 16; ++n)
    if (mask & (1u << n)) c.w[n] = ctx.fr_bank[c.bank][n];
}

MLV_TR_INLINE void fr_cache_spill(SH4Context& ctx, FrCache& c, u32 mask) {
  if (!c.valid) return;
  for (unsigned n = 0; n < 16; ++n)
    if (mask & (1u << n)) {
      ctx.fr_bank[c.bank][n] = c.w[n];
      c.w[n] = 0;
    }
  c.valid = 0;
}

// FIPR and FTRV: double-precision products and sums in order, rounded once.
MLV_TR_INLINE u32 inner4(const u32* a, const u32* b) {
  const double s = ((static_cast<double>(as_float(a[0])) * as_float(b[0]) +
                     static_cast<double>(as_float(a[1])) * as_float(b[1])) +
                    static_cast<double>(as_float(a[2])) * as_float(b[2])) +
                   static_cast<double>(as_float(a[3])) * as_float(b[3]);
  return float_bits(static_cast<float>(s));
}

MLV_TR_INLINE void ftrv(u32* v, const u32* xf) {
  const double v0 = as_float(v[0]), v1 = as_float(v[1]), v2 = as_float(v[2]), v3 = as_float(v[3]);
  u32 out[4];
  for (unsigned i = 0; i < 4; ++i)
    out[i] = float_bits(static_cast<float>(static_cast<double>(as_float(xf[i])) * v0 +
                                           static_cast<double>(as_float(xf[4 + i])) * v1 +
                                           static_cast<double>(as_float(xf[8 + i])) * v2 +
                                           static_cast<double>(as_float(xf[12 + i])) * v3));
  std::memcpy(v, out, sizeof out);
}

MLV_TR_INLINE double fsca_angle(u32 fpul) {
  return static_cast<double>(fpul & 0xFFFFu) * 6.283185307179586 * 1.52587890625e-05;
}

MLV_TR_INLINE u32 fsrra(u32 x) { return float_bits(1.0f / std::sqrt(as_float(x))); }

MLV_TR_INLINE u32 fmac(u32 fr0, u32 m, u32 n) { return float_bits(std::fma(as_float(fr0), as_float(m), as_float(n))); }

// DIV1: one step of the non-restoring division on Rn, Rm, Q, M and T.
MLV_TR_INLINE void div1(SH4Context& ctx, unsigned n, unsigned m) {
  const u32 divisor = ctx.r[m];
  u32& r = ctx.r[n];
  const bool old_q = (ctx.sr & kSrQ) != 0;
  const bool mb = (ctx.sr & kSrM) != 0;
  const bool q = (r >> 31) != 0;
  r = (r << 1) | (ctx.sr & 1u);
  const u32 before = r;
  bool carry;
  if (old_q == mb) {
    r -= divisor;
    carry = r > before;
  } else {
    r += divisor;
    carry = r < before;
  }
  const bool nq = mb ? (q ? carry : !carry) : (q ? !carry : carry);
  ctx.sr = (ctx.sr & ~(kSrQ | 1u)) | (nq ? kSrQ : 0u) | (nq == mb ? 1u : 0u);
}

// MAC.W and MAC.L after their two loads.
MLV_TR_INLINE void mac_w(SH4Context& x, i32 a, i32 b) {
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

MLV_TR_INLINE void mac_l(SH4Context& x, i32 a, i32 b) {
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

}  // namespace maltavane_generated::translated
