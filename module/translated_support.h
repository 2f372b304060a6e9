// The small functions only translated routines use: the inline store-queue
// and main-RAM forms, the literal fast path, the FR/DR accessors, the
// register-indirect call path with its dispatch-cache probe, the call-trace
// record and the FR register cache. The meaning of the instructions
// themselves and the block charge are shared with the interpreter
// (runtime/dispatch/sh4_semantics.h). Everything here is inline and
// stateless; translated code includes it.
#pragma once
#include <cmath>
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/core/ram_access.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/tick.h"
#include "runtime/core/trace.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/literals.h"
#include "runtime/dispatch/missing_target.h"
#include "runtime/dispatch/sh4_semantics.h"
#include "runtime/dispatch/target_registry.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated::translated {

#if defined(__GNUC__)
#define MLV_TR_INLINE inline __attribute__((always_inline))
#else
#define MLV_TR_INLINE inline
#endif

MLV_TR_INLINE u32 sext8(u8 v) { return static_cast<u32>(static_cast<i8>(v)); }
MLV_TR_INLINE u32 sext16(u16 v) { return static_cast<u32>(static_cast<i16>(v)); }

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

// --- main RAM inline ----------------------------------------------------------
// With this machine's address translation off, an access wholly inside main
// RAM (any mirror) is a plain host access; a store marks its pages as the
// memory map does. Everything else goes to the memory map's entry points.

MLV_TR_INLINE bool ram_inline(const DCRuntime& rt, u32 a, u32 n) { return !rt.mmu_translation_on && ram_direct(a, n); }

MLV_TR_INLINE u8 load8(DCRuntime& rt, u32 a) {
  if (ram_inline(rt, a, 1)) [[likely]]
    return ram_load<u8>(rt, a);
  return dc_read8(rt, a);
}
MLV_TR_INLINE u16 load16(DCRuntime& rt, u32 a) {
  if (ram_inline(rt, a, 2)) [[likely]]
    return ram_load<u16>(rt, a);
  return dc_read16(rt, a);
}
MLV_TR_INLINE u32 load32(DCRuntime& rt, u32 a) {
  if (ram_inline(rt, a, 4)) [[likely]]
    return ram_load<u32>(rt, a);
  return dc_read32_hot(rt, a);
}
MLV_TR_INLINE void store8(DCRuntime& rt, u32 a, u8 v) {
  if (ram_inline(rt, a, 1)) [[likely]]
    return ram_store<u8>(rt, a, v);
  dc_write8(rt, a, v);
}
MLV_TR_INLINE void store16(DCRuntime& rt, u32 a, u16 v) {
  if (ram_inline(rt, a, 2)) [[likely]]
    return ram_store<u16>(rt, a, v);
  dc_write16(rt, a, v);
}
// 32-bit store: store-queue area and main RAM inline, else the runtime.
MLV_TR_INLINE void store32_ram(DCRuntime& rt, u32 a, u32 v) {
  if (ram_inline(rt, a, 4)) [[likely]]
    return ram_store<u32>(rt, a, v);
  store32(rt, a, v);
}

// --- PC-relative literals ------------------------------------------------------
// The baked value while no code relocation is active and the guest has not
// written the literal's page; every other case is the runtime's.

MLV_TR_INLINE bool no_code_relocation(const DCRuntime& rt) { return rt.code_reloc_from == 0 || rt.code_reloc_to == 0; }

MLV_TR_INLINE bool literal_baked(const DCRuntime& rt, u32 la, u32 n) {
  if (!no_code_relocation(rt) || !ram_direct(la, n)) return false;
  const u32 off = la & 0xFFFFFFu;
  return !rt.ram_page_written[off >> 12] && !rt.ram_page_written[(off + n - 1) >> 12];
}

MLV_TR_INLINE u32 literal16(DCRuntime& rt, u32 pc, u32 la, u16 baked) {
  if (literal_baked(rt, la, 2)) [[likely]]
    return sext16(baked);
  return dc_load_pc_literal16(rt, pc, la, baked);
}
MLV_TR_INLINE u32 literal32(DCRuntime& rt, u32 pc, u32 la, u32 baked) {
  if (literal_baked(rt, la, 4)) [[likely]]
    return baked;
  return dc_load_pc_literal32(rt, pc, la, baked);
}
MLV_TR_INLINE u32 relocate_pc_address(const DCRuntime& rt, u32 pc, u32 addr) {
  if (no_code_relocation(rt)) [[likely]]
    return addr;
  return dc_relocate_pc_address(rt, pc, addr);
}

// --- FR/DR accessors -------------------------------------------------------------
// The register file rules of the runtime's accessors; an odd DR index keeps
// the runtime's call and its error.

MLV_TR_INLINE u32* fr_visible(SH4Context& ctx) { return ctx.fr_bank[(ctx.fpscr >> 21) & 1u]; }
MLV_TR_INLINE const u32* fr_visible(const SH4Context& ctx) { return ctx.fr_bank[(ctx.fpscr >> 21) & 1u]; }

MLV_TR_INLINE u32 reg_get_fr_bits(const SH4Context& ctx, u8 n) { return fr_visible(ctx)[n & 15u]; }
MLV_TR_INLINE void reg_set_fr_bits(SH4Context& ctx, u8 n, u32 bits) { fr_visible(ctx)[n & 15u] = bits; }
MLV_TR_INLINE float reg_get_fr_float(const SH4Context& ctx, u8 n) { return sh4_as_float(reg_get_fr_bits(ctx, n)); }
MLV_TR_INLINE void reg_set_fr_float(SH4Context& ctx, u8 n, float v) { reg_set_fr_bits(ctx, n, sh4_float_bits(v)); }
MLV_TR_INLINE u64 reg_get_dr_bits(const SH4Context& ctx, u8 n) {
  if (n & 1u) return dc_get_dr_bits(ctx, n);
  const u32* b = fr_visible(ctx);
  return (static_cast<u64>(b[n & 14u]) << 32) | b[(n & 14u) + 1];
}
MLV_TR_INLINE void reg_set_dr_bits(SH4Context& ctx, u8 n, u64 bits) {
  if (n & 1u) return dc_set_dr_bits(ctx, n, bits);
  u32* b = fr_visible(ctx);
  b[n & 14u] = static_cast<u32>(bits >> 32);
  b[(n & 14u) + 1] = static_cast<u32>(bits);
}
MLV_TR_INLINE double reg_get_dr_double(const SH4Context& ctx, u8 n) {
  const u64 bits = reg_get_dr_bits(ctx, n);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
MLV_TR_INLINE void reg_set_dr_double(SH4Context& ctx, u8 n, double v) {
  u64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  reg_set_dr_bits(ctx, n, bits);
}
// 64-bit FMOV operand in memory order, of bank FR xor (n & 1).
MLV_TR_INLINE u64 reg_get_fmov64_bits(const SH4Context& ctx, u8 n) {
  const u32* b = ctx.fr_bank[((ctx.fpscr >> 21) & 1u) ^ (n & 1u)];
  return static_cast<u64>(b[n & 14u]) | (static_cast<u64>(b[(n & 14u) + 1]) << 32);
}
MLV_TR_INLINE void reg_set_fmov64_bits(SH4Context& ctx, u8 n, u64 bits) {
  u32* b = ctx.fr_bank[((ctx.fpscr >> 21) & 1u) ^ (n & 1u)];
  b[n & 14u] = static_cast<u32>(bits);
  b[(n & 14u) + 1] = static_cast<u32>(bits >> 32);
}

// 64-bit FMOV store: inline inside one store queue, else the runtime.
MLV_TR_INLINE void store64(DCRuntime& rt, u32 a, u64 v) {
  if (in_store_queue(a) && (a & 0x1Fu) <= 24) {
    std::memcpy(&rt.sq[a & 0x3Fu], &v, 8);
    return;
  }
  dc_write64_fmov_hot(rt, a, v);
}

// 64-bit FMOV load: any main-RAM mirror inline while address translation is
// off, else the runtime.
MLV_TR_INLINE u64 load64(DCRuntime& rt, u32 a) {
  if (rt.mmu_translation_on || (a & 0x1FFFFFFFu) < 0x0C000000u || (a & 0x10000000u) || (a & 0xFFFFFFu) > 0xFFFFF8u)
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

}  // namespace maltavane_generated::translated
