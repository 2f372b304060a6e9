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
#include <utility>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/trace.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_access.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/time/tick.h"
#include "runtime/core/time/tick_gate.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/literals.h"
#include "runtime/dispatch/missing_target.h"
#include "runtime/dispatch/sh4_semantics.h"
#include "runtime/dispatch/target_registry.h"
#include "runtime/pvr/pvr_services.h"

// Translated routines assign the frame's scalars (PC, block, countdown) in
// every block; GCC's straight-line vectoriser packs neighbouring ones into
// vector registers and unpacks them again on every pass of a loop, which costs
// more than it saves. Everything after this header (the routines) goes without.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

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
    rt.sq_writes += 1;
    if (p + 4 <= 64) std::memcpy(&rt.sq[p], &v, 4);
    return;
  }
  dc_write32_hot(rt, a, v);
}

// A fused store-queue packet: when it goes to the tile accelerator whole, its
// stores count as the runtime counts store-queue stores (a fallback replays
// them through the runtime, which counts them there).
inline void fused_packet(DCRuntime& rt, u32 addr, u32 pc, const SQTAFusedCapture* caps, u64 count) {
  if (!dc_pref_ta_fused_packet(rt, addr, pc, caps, count)) return;
  for (u64 i = 0; i < count; ++i) rt.sq_writes += caps[i].width / 4;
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

// FTRC's conversion: a value in the 32-bit range (NaN is not) converts inline,
// truncated; NaN and the values beyond it take the runtime's saturation.
MLV_TR_INLINE u32 ftrc_to_u32(double x) {
  if (x >= -2147483648.0 && x < 2147483648.0) [[likely]]
    return static_cast<u32>(static_cast<i32>(x));
  return dc_ftrc_to_u32(x);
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
// The same on a bank the routine knows to be the visible one.
MLV_TR_INLINE u32 reg_get_fr_bits(const u32* bank, u8 n) { return bank[n & 15u]; }
MLV_TR_INLINE void reg_set_fr_bits(u32* bank, u8 n, u32 bits) { bank[n & 15u] = bits; }
MLV_TR_INLINE float reg_get_fr_float(const u32* bank, u8 n) { return sh4_as_float(bank[n & 15u]); }
MLV_TR_INLINE void reg_set_fr_float(u32* bank, u8 n, float v) { bank[n & 15u] = sh4_float_bits(v); }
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

// FPU arithmetic's rounding-mode check with the registers in a frame: the
// same one-bit test as dc_require_fpu_round_nearest; only a reserved mode
// writes the frame back (the error finds the context as the routine left it
// before the instruction) and stops.
template <class F>
MLV_TR_INLINE void fpu_require_round_nearest(F& f, SH4Context& ctx, DCRuntime& rt, u32 pc) {
  if (ctx.fpscr & 2u) [[unlikely]] {
    f.store(ctx, rt);
    dc_fpu_reserved_round_mode(pc);
  }
}

// 64-bit FMOV store: inline inside one store queue, else the runtime.
MLV_TR_INLINE void store64(DCRuntime& rt, u32 a, u64 v) {
  if (in_store_queue(a) && (a & 0x1Fu) <= 24) {
    std::memcpy(&rt.sq[a & 0x3Fu], &v, 8);
    rt.sq_writes += 2;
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

// --- registers in host locals ---------------------------------------------------
// A routine translated with its registers in locals keeps the general
// registers, SR (with T), GBR, PR, MACH, MACL, the PC, the current block and
// the cycle countdown in one local Frame. Nothing outside the routine sees the
// frame: before every call out (a runtime entry point, a slow path that may
// throw, the tick, another routine, the dispatcher) and before every return
// the frame writes back what it holds, and after the call it reloads. Use
// names the registers the routine touches (bits 0-15 R0-R15, then the rest);
// Written those of them its own instructions can change. A register the
// routine only reads holds what the last reload read, which is what the
// context holds (every call out writes back first and reloads after), so
// the write-back leaves it out.

inline constexpr u32 kUseSr = 1u << 16, kUseGbr = 1u << 17, kUsePr = 1u << 18, kUseMach = 1u << 19, kUseMacl = 1u << 20;

// The countdown of a frame as one routine hands it to another (Frame below):
// the word with the blocks counted in it, and the rest beyond it.
struct Countdown {
  i64 word, rest;
};
inline constexpr int kCountdownBlockBits = 16;
inline constexpr i64 kCountdownBlockMask = (i64{1} << kCountdownBlockBits) - 1;
inline constexpr i64 kCountdownSpan = i64{1} << (kCountdownBlockBits - 1);
// The countdown a tick starts, less one (a quantum of 0 counts as 1).
MLV_TR_INLINE i64 countdown_base(const DCRuntime& rt) {
  const i64 base = i64{rt.tick_quantum} - 1;
  if (base < 0) [[unlikely]]
    return 0;
  return base;
}
// A new countdown of left cycles less one, no blocks counted.
MLV_TR_INLINE Countdown countdown_start(i64 left) {
  if (left < kCountdownSpan) [[likely]]
    return {left * (kCountdownBlockMask + 1), 0};
  return {(kCountdownSpan - 1) * (kCountdownBlockMask + 1), left - (kCountdownSpan - 1)};
}
// The countdown less one, whole.
MLV_TR_INLINE i64 countdown_left(i64 word, i64 rest) { return (word >> kCountdownBlockBits) + rest; }

// What a slow path out of line (MLV_TR_SLOW_CALL below) hands back to its
// frame: the countdown from there, and the value read.
struct SlowResult {
  i64 word, rest;
  u64 v;
};

template <u32 Use, u32 Written = Use, bool SlowCalls = false>
struct Frame {
  // the slow paths as one call out of line each (MLV_TR_SLOW_CALL below)
  static constexpr bool kSlowCalls = SlowCalls;
  u32 r[16];
  u32 sr, gbr, pr, mach, macl;
  u32 t;  // T, 0 or 1; bit 0 of sr is stale while the frame holds SR
  u32 pc, block;
  // The countdown (cycles until the tick is due, less one: due once it is
  // negative) and the blocks entered, in one word: up to kSpan cycles of the
  // countdown from bit kBlockBits up, the blocks charged since the word was
  // set below it; the rest of the countdown beyond the word waits in `rest`.
  // A block is one subtraction and a sign test; at most kSpan blocks of at
  // least one cycle fit before the word goes negative, so the count never
  // carries into the cycles.
  static constexpr int kBlockBits = kCountdownBlockBits;
  static constexpr i64 kBlockMask = kCountdownBlockMask;
  static constexpr i64 kSpan = kCountdownSpan;
  i64 word;
  i64 rest;      // the countdown beyond the word's part, 0 or more
  i64 base;      // the countdown a tick starts (the quantum less one), as of the last reload
  u64 blocks;    // blocks folded out of the word since the last write-back
  u8* ram;       // main RAM as of the last reload
  bool settled;  // a quiet tick has run since the last reload (see frame_tick)
  // main-RAM offsets below these are plain 1-, 2- and 4-byte host accesses
  // (all 0 while address translation is on: the window is shut)
  u32 lim1, lim2, lim4;
  // the registers of Written that may differ from the context here, as the
  // translator finds them block by block (Written where it does not say)
  u32 dirty;

  // one statement per register the routine uses, none for the others
  template <std::size_t... I>
  MLV_TR_INLINE void load_r(const SH4Context& ctx, std::index_sequence<I...>) {
    ((Use & (1u << I) ? void(r[I] = ctx.r[I]) : void()), ...);
  }
  template <std::size_t... I>
  MLV_TR_INLINE void store_r(SH4Context& ctx, std::index_sequence<I...>) const {
    ((Use & Written & (1u << I) && (dirty & (1u << I)) ? void(ctx.r[I] = r[I]) : void()), ...);
  }

  // Everything a reload reads but the countdown.
  MLV_TR_INLINE void load_state(const SH4Context& ctx, const DCRuntime& rt) {
    load_r(ctx, std::make_index_sequence<16>{});
    if (Use & kUseSr) {
      sr = ctx.sr;
      t = ctx.sr & 1u;
    }
    if (Use & kUseGbr) gbr = ctx.gbr;
    if (Use & kUsePr) pr = ctx.pr;
    if (Use & kUseMach) mach = ctx.mach;
    if (Use & kUseMacl) macl = ctx.macl;
    pc = ctx.pc;
    ram = const_cast<u8*>(rt.ram.data());
    load_window(rt);
    settled = false;
  }
  // The window bounds for this machine's address translation.
  MLV_TR_INLINE void load_window(const DCRuntime& rt) {
    const bool open = !rt.mmu_translation_on;
    lim1 = open ? kRamSize : 0u;
    lim2 = open ? kRamSize - 1 : 0u;
    lim4 = open ? kRamSize - 3 : 0u;
  }
  MLV_TR_INLINE void load(const SH4Context& ctx, const DCRuntime& rt) {
    load_state(ctx, rt);
    base = countdown_base(rt);
    start_countdown(base - static_cast<i64>(rt.tick_cycles));
  }
  // The reload after a slow path (MLV_TR_SLOW below), once written back. Its
  // entry points change no register of the context (they take none, or only
  // the FPU registers, which the frame does not hold), nor the PC, the current
  // block, main RAM's place or the quantum; a device read can move the cycles
  // on (a poll skipped ahead) and a store can switch address translation, so
  // the countdown and the window come back. The settled tick is forgotten as
  // with any call out.
  MLV_TR_INLINE void reload_after_access(const DCRuntime& rt) {
    reload_after_read(rt);
    load_window(rt);
  }
  // The same after a read: only a store switches address translation (the
  // MMU's control register is written, never changed by reading anything), so
  // the window stays as it was.
  MLV_TR_INLINE void reload_after_read(const DCRuntime& rt) {
    start_countdown(base - static_cast<i64>(rt.tick_cycles));
    settled = false;
  }
  // The same after a slow path out of line (MLV_TR_SLOW_CALL below): the
  // countdown the call hands back, no blocks counted in it (the call took
  // them); its value.
  MLV_TR_INLINE u64 slow_done(const SlowResult& o) {
    word = o.word;
    rest = o.rest;
    blocks = 0;
    settled = false;
    return o.v;
  }
  // The window test with the translation flag folded into its bound: true,
  // with the offset into main RAM, when an n-byte access at a is a plain host
  // access. The base comes off before the mask (a three-operand add on the
  // address, which stays live) and the bound is a frame value, so the test is
  // an add, a mask and one compare.
  MLV_TR_INLINE bool ram_at(u32 a, u32 n, u32& offset) const {
    const u32 lim = n == 1 ? lim1 : n == 2 ? lim2 : lim4;
    offset = a - 0x8C000000u;
    // a routine with its slow paths out of line leaves main RAM through the
    // other mirrors to the slow call, which reads and writes it as the memory
    // map does: one test less at every access of its many
    if constexpr (SlowCalls) return offset < lim;
    if (offset < lim) [[likely]]
      return true;
    offset = ram_offset_base_first(a);
    return offset < lim;
  }
  template <class T>
  MLV_TR_INLINE T ram_load(u32 offset) const {
    T v;
    std::memcpy(&v, ram + offset, sizeof(T));
    return v;
  }
  template <class T>
  MLV_TR_INLINE void ram_store(DCRuntime& rt, u32 offset, T v) const {
    std::memcpy(ram + offset, &v, sizeof(T));
    ram_mark_pages(rt, offset, sizeof(T));
  }
  // The same store without its page marks (a group of stores marks its span).
  template <class T>
  MLV_TR_INLINE void ram_put(u32 offset, T v) const {
    std::memcpy(ram + offset, &v, sizeof(T));
  }
  // True, with the offset of a, when the n bytes from a (4 to 4096) lie in
  // the window: each 4-byte access among them passes its own test then, at
  // the same distance from that offset.
  MLV_TR_INLINE bool ram_span(u32 a, u32 n, u32& offset) const {
    return ram_at(a, 4, offset) && offset + (n - 4) < lim4;
  }
  // SR with T in bit 0.
  MLV_TR_INLINE u32 sr_t() const { return (sr & ~1u) | t; }
  MLV_TR_INLINE i64 left() const { return countdown_left(word, rest); }
  // A new countdown; the blocks counted in the word are not kept (only right
  // after a write-back, or once they are folded).
  MLV_TR_INLINE void start_countdown(i64 left) {
    const Countdown c = countdown_start(left);
    word = c.word;
    rest = c.rest;
  }
  // Moves the blocks counted in the word to `blocks`.
  MLV_TR_INLINE void fold_blocks() {
    blocks += static_cast<u64>(word & kBlockMask);
    word &= ~kBlockMask;
  }
  MLV_TR_INLINE void set_left(i64 left) {
    fold_blocks();
    start_countdown(left);
  }
  // A block of n cycles and one block off the word: true once the word's
  // part of the countdown is spent.
  MLV_TR_INLINE bool spend(u32 n) {
    word -= (static_cast<i64>(n) << kBlockBits) - 1;
    return word < 0;
  }
  // Enters a block of n cycles: true when the tick is due. While the word's
  // part lasts this is one subtraction and its sign; once the part is spent
  // the rest of the countdown refills it.
  MLV_TR_INLINE bool charge(u32 n) {
    if (!spend(n)) [[likely]]
      return false;
    const i64 l = left();
    set_left(l);
    return l < 0;
  }
  // After a call into other guest code: the reload and the block that code
  // left current (the frame's own block comes back with the next block).
  MLV_TR_INLINE void resume(const SH4Context& ctx, const DCRuntime& rt) {
    load(ctx, rt);
    block = rt.cur_block_pc;
  }
  // Routine entry: the registers, the PC, the block the caller was in.
  MLV_TR_INLINE void enter(const SH4Context& ctx, const DCRuntime& rt) {
    dirty = Written;
    load(ctx, rt);
    block = rt.cur_block_pc;
    blocks = 0;
  }
  // Routine entry from a translated caller that hands over its countdown
  // (call_direct_c): the frame's own part of the entry, the countdown as
  // the caller's frame held it.
  MLV_TR_INLINE void enter_counted(const SH4Context& ctx, const DCRuntime& rt, i64 w, i64 r) {
    dirty = Written;
    load_state(ctx, rt);
    base = countdown_base(rt);
    word = w;
    rest = r;
    block = rt.cur_block_pc;
    blocks = 0;
  }
  // Before such a call and at the return of such a routine: the write-back
  // but for the countdown, which goes on in the other frame; the blocks
  // folded out of the word go to the machine (those in the word go along).
  MLV_TR_INLINE void store_but_countdown(SH4Context& ctx, DCRuntime& rt) {
    store_state(ctx, rt);
    if (blocks) [[unlikely]] {
      rt.blocks_entered += blocks;
      blocks = 0;
    }
  }
  MLV_TR_INLINE Countdown counted() const { return {word, rest}; }
  MLV_TR_INLINE Countdown hand_back(SH4Context& ctx, DCRuntime& rt) {
    store_but_countdown(ctx, rt);
    return counted();
  }
  // After such a call: the reload with the countdown the callee handed back.
  MLV_TR_INLINE void resume_counted(const SH4Context& ctx, const DCRuntime& rt, Countdown c) {
    load_state(ctx, rt);
    word = c.word;
    rest = c.rest;
    block = rt.cur_block_pc;
  }
  // The registers of a write-back.
  MLV_TR_INLINE void store_registers(SH4Context& ctx) const {
    store_r(ctx, std::make_index_sequence<16>{});
    if (Use & Written & kUseSr && dirty & kUseSr) ctx.sr = sr_t();
    if (Use & Written & kUseGbr && dirty & kUseGbr) ctx.gbr = gbr;
    if (Use & Written & kUsePr && dirty & kUsePr) ctx.pr = pr;
    if (Use & Written & kUseMach && dirty & kUseMach) ctx.mach = mach;
    if (Use & Written & kUseMacl && dirty & kUseMacl) ctx.macl = macl;
  }
  // Everything a write-back stores but the countdown.
  MLV_TR_INLINE void store_state(SH4Context& ctx, DCRuntime& rt) {
    store_registers(ctx);
    ctx.pc = pc;
    rt.cur_block_pc = block;
  }
  MLV_TR_INLINE void store(SH4Context& ctx, DCRuntime& rt) {
    store_state(ctx, rt);
    fold_blocks();
    rt.tick_cycles = static_cast<u64>(base - left());
    rt.blocks_entered += blocks;
    blocks = 0;
  }
};

// T of a frame for the shared instruction helpers (found for a Frame before
// their own forms); the division's first step works on SR with T merged in.
template <u32 Use, u32 W, bool S>
MLV_TR_INLINE void sh4_set_t(Frame<Use, W, S>& f, bool t) {
  f.t = t ? 1u : 0u;
}
template <u32 Use, u32 W, bool S>
MLV_TR_INLINE u32 sh4_t(const Frame<Use, W, S>& f) {
  return f.t;
}
template <u32 Use, u32 W, bool S>
MLV_TR_INLINE void sh4_div0s(Frame<Use, W, S>& f, unsigned n, unsigned m) {
  f.sr = f.sr_t();
  maltavane_generated::sh4_div0s<Frame<Use, W, S>>(f, n, m);
  f.t = f.sr & 1u;
}
template <u32 Use, u32 W, bool S>
MLV_TR_INLINE void sh4_div1(Frame<Use, W, S>& f, unsigned n, unsigned m) {
  const u32 qt = maltavane_generated::sh4_div1_step(f, n, m, f.sr, f.t);
  f.sr = (f.sr & ~kSrQ) | ((qt >> 1) << 8);
  f.t = qt & 1u;
}
template <u32 Use, u32 W, bool S>
MLV_TR_INLINE void sh4_div1_run(Frame<Use, W, S>& f, unsigned n, unsigned m, unsigned k) {
  const u32 qt = maltavane_generated::sh4_div1_steps(f, n, m, k, f.sr, f.t);
  f.sr = (f.sr & ~kSrQ) | ((qt >> 1) << 8);
  f.t = qt & 1u;
}

// A block's entry on a frame: the block's PC and current block, and its
// charge; true when the tick is due.
template <class F>
MLV_TR_INLINE bool frame_enter(F& f, u32 pc, u32 n) {
  f.pc = pc;
  f.block = pc;
  return f.charge(n);
}

// The machine's part of a quiet tick at pc (see frame_tick below).
MLV_TR_INLINE void quiet_tick_counts(DCRuntime& rt, u64 accumulated, u32 pc) {
  rt.ticks += 1;
  rt.cur_block_pc = pc;
  dc_tick_count_quiet(rt, accumulated);
}

// What a block's charge comes to once the word's part of the countdown is
// spent (frame_charge): the countdown goes on from the rest, or the tick is
// due and ran quietly after a settled one (see frame_tick below), or every
// other tick is due.
enum : u32 { kChargeGoesOn = 0, kChargeQuietTick = 1, kChargeTickDue = 2 };
struct ChargeSpent {
  i64 word, rest;  // the countdown from here
  u64 blocks;      // the blocks the word counted
  u32 state;
};
// Out of line, so that a block's cold path is one call for the host
// compiler: it runs once a quantum (or every kCountdownSpan cycles of a
// longer one). word is the word after the block's charge; settled and pc are
// the frame's.
[[gnu::noinline]] inline ChargeSpent charge_spent(DCRuntime& rt, i64 word, i64 rest, i64 base, bool settled, u32 pc) {
  const u64 blocks = static_cast<u64>(word & kCountdownBlockMask);
  const i64 left = countdown_left(word, rest);
  if (left >= 0) {
    const Countdown c = countdown_start(left);
    return {c.word, c.rest, blocks, kChargeGoesOn};
  }
  const u64 accumulated = static_cast<u64>(base - left);
  if (settled && dc_tick_nothing_due(rt, accumulated)) {
    quiet_tick_counts(rt, accumulated, pc);
    const Countdown c = countdown_start(base);
    return {c.word, c.rest, blocks, kChargeQuietTick};
  }
  const Countdown c = countdown_start(left);
  return {c.word, c.rest, blocks, kChargeTickDue};
}
// A block's entry with its charge and the quiet tick: kChargeGoesOn,
// kChargeQuietTick once before_tick is all that is left of that tick to run
// here, or kChargeTickDue with the frame as frame_tick_written expects it
// once written back.
template <class F>
MLV_TR_INLINE u32 frame_charge(F& f, DCRuntime& rt, u32 pc, u32 n) {
  f.pc = pc;
  f.block = pc;
  if (!f.spend(n)) [[likely]]
    return kChargeGoesOn;
  const ChargeSpent c = charge_spent(rt, f.word, f.rest, f.base, f.settled, pc);
  f.word = c.word;
  f.rest = c.rest;
  f.blocks += c.blocks;
  return c.state;
}

// The tick when a block's charge makes it due. The machine gets everything,
// the tick runs as the shared block charge runs it (before_tick first), and
// the frame reloads.
//
// A quiet tick (nothing due: no device step, timer, interrupt, sampler or
// report, dc_tick_nothing_due) reads of the context only its PC, changes
// nothing there, and of the machine sets the current block (to that PC), the
// tick context (to this context) and its counts, and checks the host stack.
// Once one quiet tick has run through the call since the frame last reloaded,
// a later quiet tick needs no call and no write-back: the tick context is
// still this context (only a call out can change it, and every call out
// reloads the frame), the host stack check gives the same answer (the same
// routine invocation at the same depth, and the reserve changes only outside
// guest code), and what is left is the counting and the current block, done
// here. Every other tick, and the first after a reload, can read and change
// the whole context (an accepted interrupt writes SR, the PC, SPC, SSR and
// SGR and switches the register bank; devices and diagnostics read the
// registers through the tick context; the host stack check reports the PC),
// so before it the frame writes back everything and reloads everything after.
//
// The quiet tick after a settled one: true when it ran, with no call and no
// write-back.
template <class F, class BeforeTick>
MLV_TR_INLINE bool frame_quiet_tick(F& f, DCRuntime& rt, BeforeTick&& before_tick) {
  const u64 accumulated = static_cast<u64>(f.base - f.left());
  if (!f.settled || !dc_tick_nothing_due(rt, accumulated)) return false;
  before_tick();
  quiet_tick_counts(rt, accumulated, f.pc);
  f.set_left(f.base);
  return true;
}
// Every other tick of frame_tick, once the frame is written back (so the
// cycles it accumulated are the machine's tick_cycles): the full tick, then
// the reload. Only an accepted interrupt moves the PC (to the handler, which
// it makes the current block); otherwise the PC and the current block are the
// block's own, pc, which the routine knows without reading them back. True
// when the tick accepted an interrupt.
template <class F, class BeforeTick>
MLV_TR_INLINE bool frame_tick_written(F& f, SH4Context& ctx, DCRuntime& rt, BeforeTick&& before_tick, u32 pc) {
  const u64 accumulated = rt.tick_cycles;
  const bool quiet = dc_tick_nothing_due(rt, accumulated);
  rt.tick_cycles = 0;
  rt.ticks += 1;
  before_tick();
  const bool taken = dc_runtime_tick_full(ctx, rt, accumulated);
  f.load(ctx, rt);
  f.settled = quiet;
  if (taken) {
    f.block = rt.cur_block_pc;
  } else {
    f.pc = pc;
    f.block = pc;
  }
  return taken;
}
// The whole tick: true when it accepted an interrupt.
template <class F, class BeforeTick>
MLV_TR_INLINE bool frame_tick(F& f, SH4Context& ctx, DCRuntime& rt, BeforeTick&& before_tick) {
  if (frame_quiet_tick(f, rt, before_tick)) return false;
  const u32 pc = f.pc;
  f.store(ctx, rt);
  return frame_tick_written(f, ctx, rt, before_tick, pc);
}
// A block's entry with the whole tick in place, as one statement of the
// routine: true when the tick accepted an interrupt, with the frame written
// back (the routine then returns to the dispatcher).
template <class F, class BeforeTick>
MLV_TR_INLINE bool frame_block(F& f, SH4Context& ctx, DCRuntime& rt, u32 pc, u32 n, BeforeTick&& before_tick) {
  if (frame_enter(f, pc, n)) [[unlikely]] {
    if (frame_tick(f, ctx, rt, before_tick)) {
      f.store(ctx, rt);
      return true;
    }
  }
  return false;
}
// Nothing to do before a tick: one type for every block (a lambda at each
// block would make each block's entry and tick a function of its own for the
// compiler to instantiate and inline).
struct NoBeforeTick {
  MLV_TR_INLINE void operator()() const {}
};
// The entry of a block at pc of n cycles in a routine with its frame L; a
// routine with the FR cache names its before_tick_ (the cache spilled before a
// tick while the FPU runs in mode 2).
#define MLV_TR_BLOCK(pc, n)                                        \
  if (frame_block(L, ctx, rt, pc, n, NoBeforeTick{})) [[unlikely]] \
  return
#define MLV_TR_BLOCK_FR(pc, n)                                   \
  if (frame_block(L, ctx, rt, pc, n, before_tick_)) [[unlikely]] \
  return
// The same in a routine that hands its countdown back (CountedRoutineFn).
#define MLV_TR_BLOCK_C(pc, n)                                      \
  if (frame_block(L, ctx, rt, pc, n, NoBeforeTick{})) [[unlikely]] \
  return L.counted()
#define MLV_TR_BLOCK_FR_C(pc, n)                                 \
  if (frame_block(L, ctx, rt, pc, n, before_tick_)) [[unlikely]] \
  return L.counted()
// The same entry in a routine of many blocks, where the whole tick in every
// block is most of what the host compiler works on: a spent countdown and the
// quiet tick are one call from the block (frame_charge), and every other tick
// runs in the routine's one tick path (the label tick_ at its end: the
// write-back, frame_tick_written, and the write-back and return when the tick
// accepted an interrupt), which goes on at t_<pc>, the point right after this
// entry. The tick point, the PC and block it sees and the counts are those of
// the block, as with the tick in place.
#define MLV_TR_BLOCK_WITH(pc, n, before)                          \
  if (const u32 due_ = frame_charge(L, rt, pc, n)) [[unlikely]] { \
    if (due_ == kChargeQuietTick)                                 \
      (before)();                                                 \
    else                                                          \
      goto tick_;                                                 \
  }                                                               \
  t_##pc:
#define MLV_TR_BLOCK_T(pc, n) MLV_TR_BLOCK_WITH(pc, n, NoBeforeTick{})
#define MLV_TR_BLOCK_T_FR(pc, n) MLV_TR_BLOCK_WITH(pc, n, before_tick_)

// The inline forms with a frame: the same fast paths; every slow path writes
// the frame back first (a fault reports the registers, devices read the
// cycles) and takes back after it what it can change. The entry points these
// call take no context (the DR accessors take it for the FPU registers alone),
// the tick context is only read, and none of them changes a register of the
// context, the PC, the current block, main RAM's place or the quantum; a
// device read can move the cycles on (a poll skipped ahead), so the countdown
// comes back, and a store can switch address translation, so the window comes
// back after stores (the MMU's control register is written, never changed by
// reading anything).
//
// A frame of a routine of many blocks (SlowCalls) stores the registers in
// place and makes the rest of the write-back, the entry point and the
// countdown after it one call out of line (slow_<entry> below): the write-back
// and reload in place at every access are most of what the host compiler
// works through in such a routine, and the call costs the fast paths around it
// a little (values moved into the call's places), which smaller routines keep.
inline void slow_write_back(SH4Context& ctx, DCRuntime& rt, u32 pc, u32 block, i64 word, i64 rest, i64 base,
                            u64 blocks) {
  ctx.pc = pc;
  rt.cur_block_pc = block;
  // the blocks counted in the word and those folded out of it; the word's
  // cycles are the same with or without the count below them
  rt.tick_cycles = static_cast<u64>(base - countdown_left(word, rest));
  rt.blocks_entered += blocks + static_cast<u64>(word & kCountdownBlockMask);
}
inline SlowResult slow_result(const DCRuntime& rt, i64 base, u64 v) {
  const Countdown c = countdown_start(base - static_cast<i64>(rt.tick_cycles));
  return {c.word, c.rest, v};
}
// One slow path's call: the frame's part of the write-back, the entry point
// (run, with the parameters after the frame's), the countdown after it.
#define MLV_TR_SLOW_ENTRY(name, run, ...)                                                                         \
  [[gnu::noinline]] inline SlowResult name(SH4Context& ctx, DCRuntime& rt, u32 pc, u32 block, i64 word, i64 rest, \
                                           i64 base, u64 blocks, __VA_ARGS__) {                                   \
    slow_write_back(ctx, rt, pc, block, word, rest, base, blocks);                                                \
    const u64 v = run;                                                                                            \
    return slow_result(rt, base, v);                                                                              \
  }
MLV_TR_SLOW_ENTRY(slow_read8, dc_read8(rt, a), u32 a)
MLV_TR_SLOW_ENTRY(slow_read16, dc_read16(rt, a), u32 a)
MLV_TR_SLOW_ENTRY(slow_read32, dc_read32_hot(rt, a), u32 a)
MLV_TR_SLOW_ENTRY(slow_read64, dc_read64_fmov_hot(rt, a), u32 a)
MLV_TR_SLOW_ENTRY(slow_write8, (dc_write8(rt, a, x), 0u), u32 a, u8 x)
MLV_TR_SLOW_ENTRY(slow_write16, (dc_write16(rt, a, x), 0u), u32 a, u16 x)
MLV_TR_SLOW_ENTRY(slow_write32, (dc_write32_hot(rt, a, x), 0u), u32 a, u32 x)
MLV_TR_SLOW_ENTRY(slow_write64, (dc_write64_fmov_hot(rt, a, x), 0u), u32 a, u64 x)
MLV_TR_SLOW_ENTRY(slow_literal16, dc_load_pc_literal16(rt, at, la, baked), u32 at, u32 la, u16 baked)
MLV_TR_SLOW_ENTRY(slow_literal32, dc_load_pc_literal32(rt, at, la, baked), u32 at, u32 la, u32 baked)
MLV_TR_SLOW_ENTRY(slow_relocate, dc_relocate_pc_address(rt, at, addr), u32 at, u32 addr)
MLV_TR_SLOW_ENTRY(slow_get_dr_bits, dc_get_dr_bits(ctx, n), u8 n)
MLV_TR_SLOW_ENTRY(slow_set_dr_bits, (dc_set_dr_bits(ctx, n, bits), 0u), u8 n, u64 bits)
#undef MLV_TR_SLOW_ENTRY
// A slow path on frame f out of line: the registers written back in place,
// then the call; its value (0 for a store).
#define MLV_TR_SLOW_CALL(entry, ...) \
  (f.store_registers(ctx), f.slow_done(entry(ctx, rt, f.pc, f.block, f.word, f.rest, f.base, f.blocks, __VA_ARGS__)))
// A slow path in the frame's form: v = run after a read, run for a store, with
// the write-back before it and the reload after it in place, or one call of
// entry with the parameters after the frame's.
#define MLV_TR_SLOW_READ(v, run, entry, ...)                              \
  do {                                                                    \
    if constexpr (F::kSlowCalls) {                                        \
      v = static_cast<decltype(v)>(MLV_TR_SLOW_CALL(entry, __VA_ARGS__)); \
    } else {                                                              \
      f.store(ctx, rt);                                                   \
      v = run;                                                            \
      f.reload_after_read(rt);                                            \
    }                                                                     \
  } while (0)
#define MLV_TR_SLOW(run, entry, ...)        \
  do {                                      \
    if constexpr (F::kSlowCalls) {          \
      MLV_TR_SLOW_CALL(entry, __VA_ARGS__); \
      f.load_window(rt);                    \
    } else {                                \
      f.store(ctx, rt);                     \
      run;                                  \
      f.reload_after_access(rt);            \
    }                                       \
  } while (0)

template <class F>
MLV_TR_INLINE u8 load8(F& f, SH4Context& ctx, DCRuntime& rt, u32 a) {
  u32 d;
  if (f.ram_at(a, 1, d)) [[likely]]
    return f.template ram_load<u8>(d);
  u8 v;
  MLV_TR_SLOW_READ(v, dc_read8(rt, a), slow_read8, a);
  return v;
}
template <class F>
MLV_TR_INLINE u16 load16(F& f, SH4Context& ctx, DCRuntime& rt, u32 a) {
  u32 d;
  if (f.ram_at(a, 2, d)) [[likely]]
    return f.template ram_load<u16>(d);
  u16 v;
  MLV_TR_SLOW_READ(v, dc_read16(rt, a), slow_read16, a);
  return v;
}
template <class F>
MLV_TR_INLINE u32 load32(F& f, SH4Context& ctx, DCRuntime& rt, u32 a) {
  u32 d;
  if (f.ram_at(a, 4, d)) [[likely]]
    return f.template ram_load<u32>(d);
  u32 v;
  MLV_TR_SLOW_READ(v, dc_read32_hot(rt, a), slow_read32, a);
  return v;
}
template <class F>
MLV_TR_INLINE void store8(F& f, SH4Context& ctx, DCRuntime& rt, u32 a, u8 v) {
  u32 d;
  if (f.ram_at(a, 1, d)) [[likely]]
    return f.ram_store(rt, d, v);
  MLV_TR_SLOW(dc_write8(rt, a, v), slow_write8, a, v);
}
template <class F>
MLV_TR_INLINE void store16(F& f, SH4Context& ctx, DCRuntime& rt, u32 a, u16 v) {
  u32 d;
  if (f.ram_at(a, 2, d)) [[likely]]
    return f.ram_store(rt, d, v);
  MLV_TR_SLOW(dc_write16(rt, a, v), slow_write16, a, v);
}
template <class F>
MLV_TR_INLINE void store32(F& f, SH4Context& ctx, DCRuntime& rt, u32 a, u32 v) {
  if (in_store_queue(a)) return store32(rt, a, v);
  MLV_TR_SLOW(dc_write32_hot(rt, a, v), slow_write32, a, v);
}
template <class F>
MLV_TR_INLINE void store32_ram(F& f, SH4Context& ctx, DCRuntime& rt, u32 a, u32 v) {
  u32 d;
  if (f.ram_at(a, 4, d)) [[likely]]
    return f.ram_store(rt, d, v);
  store32(f, ctx, rt, a, v);
}
// A literal that is not baked while no relocation is active and the window is
// open: its page has been written, so the runtime reads the current value
// through the memory map (a plain main-RAM read then) and counts a reload,
// except for the commercial boot stage's code, whose literals stay baked.
// True, with the offset, when the routine can do the same inline.
template <class F>
MLV_TR_INLINE bool literal_live(const F& f, const DCRuntime& rt, u32 pc, u32 la, u32 n, u32& offset) {
  const bool boot_stage = rt.commercial_boot && (pc & kAreaMask) - 0x0C008000u <= 0x7FFFu;
  return no_code_relocation(rt) && !boot_stage && f.ram_at(la, n, offset);
}

template <class F>
MLV_TR_INLINE u32 literal16(F& f, SH4Context& ctx, DCRuntime& rt, u32 pc, u32 la, u16 baked) {
  if (literal_baked(rt, la, 2)) [[likely]]
    return sext16(baked);
  u32 d;
  if (literal_live(f, rt, pc, la, 2, d)) {
    rt.literal_reloads += 1;
    return sext16(f.template ram_load<u16>(d));
  }
  u32 v;
  MLV_TR_SLOW_READ(v, dc_load_pc_literal16(rt, pc, la, baked), slow_literal16, pc, la, baked);
  return v;
}
template <class F>
MLV_TR_INLINE u32 literal32(F& f, SH4Context& ctx, DCRuntime& rt, u32 pc, u32 la, u32 baked) {
  if (literal_baked(rt, la, 4)) [[likely]]
    return baked;
  u32 d;
  if (literal_live(f, rt, pc, la, 4, d)) {
    rt.literal_reloads += 1;
    return f.template ram_load<u32>(d);
  }
  u32 v;
  MLV_TR_SLOW_READ(v, dc_load_pc_literal32(rt, pc, la, baked), slow_literal32, pc, la, baked);
  return v;
}
template <class F>
MLV_TR_INLINE u32 relocate_pc_address(F& f, SH4Context& ctx, DCRuntime& rt, u32 pc, u32 addr) {
  if (no_code_relocation(rt)) [[likely]]
    return addr;
  u32 v;
  MLV_TR_SLOW_READ(v, dc_relocate_pc_address(rt, pc, addr), slow_relocate, pc, addr);
  return v;
}
template <class F>
MLV_TR_INLINE u64 reg_get_dr_bits(F& f, SH4Context& ctx, DCRuntime& rt, u8 n) {
  if (n & 1u) {
    u64 v;
    MLV_TR_SLOW_READ(v, dc_get_dr_bits(ctx, n), slow_get_dr_bits, n);
    return v;
  }
  return reg_get_dr_bits(ctx, n);
}
template <class F>
MLV_TR_INLINE void reg_set_dr_bits(F& f, SH4Context& ctx, DCRuntime& rt, u8 n, u64 bits) {
  if (n & 1u) {
    MLV_TR_SLOW(dc_set_dr_bits(ctx, n, bits), slow_set_dr_bits, n, bits);
    return;
  }
  reg_set_dr_bits(ctx, n, bits);
}
template <class F>
MLV_TR_INLINE double reg_get_dr_double(F& f, SH4Context& ctx, DCRuntime& rt, u8 n) {
  const u64 bits = reg_get_dr_bits(f, ctx, rt, n);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
template <class F>
MLV_TR_INLINE void reg_set_dr_double(F& f, SH4Context& ctx, DCRuntime& rt, u8 n, double v) {
  u64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  reg_set_dr_bits(f, ctx, rt, n, bits);
}
template <class F>
MLV_TR_INLINE void store64(F& f, SH4Context& ctx, DCRuntime& rt, u32 a, u64 v) {
  if (in_store_queue(a) && (a & 0x1Fu) <= 24) return store64(rt, a, v);
  MLV_TR_SLOW(dc_write64_fmov_hot(rt, a, v), slow_write64, a, v);
}
template <class F>
MLV_TR_INLINE u64 load64(F& f, SH4Context& ctx, DCRuntime& rt, u32 a) {
  if (rt.mmu_translation_on || (a & 0x1FFFFFFFu) < 0x0C000000u || (a & 0x10000000u) || (a & 0xFFFFFFu) > 0xFFFFF8u) {
    u64 v;
    MLV_TR_SLOW_READ(v, dc_read64_fmov_hot(rt, a), slow_read64, a);
    return v;
  }
  return load64(rt, a);
}

#undef MLV_TR_SLOW_CALL
#undef MLV_TR_SLOW_READ
#undef MLV_TR_SLOW

// The same record dc_trace_record writes.
MLV_TR_INLINE void trace_inline(DCRuntime& rt, u32 from, u32 to, u32 r8, u32 r15) {
  const u64 i = rt.trace_ring_pos;
  rt.trace_ring[i] = TraceCallEvent{from, to, r8, r15};
  rt.trace_ring_pos = (i + 1) & 31u;
  if (rt.trace_ring_count < 32) rt.trace_ring_count += 1;
  rt.trace_ring_total += 1;
}

// A register-indirect call after any expected-target test: the stale-code
// guard, the inline dispatch-cache probe, else the dispatcher. Written out at
// each call site (there are few beside the blocks): the call of it cost the
// function-pointer state machines a few percent.
MLV_TR_INLINE void call_indirect(SH4Context& ctx, DCRuntime& rt, u32 t) {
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

// The calls and jumps to routines the translator knew, as one statement each.
// They run on the context: a routine written with its registers in locals
// writes its frame back before and reloads it after. The routine is named by
// its address and its function, which inlining makes a direct call.

// A call through a register (JSR, BSRF) whose target was expected: the
// routine directly while the register holds it, else the indirect path.
MLV_TR_INLINE void call_expected(SH4Context& ctx, DCRuntime& rt, u32 t, u32 expected, GuestRoutineFn fn, u32 ret) {
  if (rt.direct_link_enabled && t == expected) {
    rt.dispatch_hint_hits += 1;
    if (rt.trace_ring_enabled) trace_inline(rt, rt.cur_block_pc, expected, ctx.r[8], ctx.r[15]);
    ctx.pc = expected;
    fn(ctx, rt);
    if (!rt.exception_taken && ctx.pc == expected) ctx.pc = ret;
    return;
  }
  rt.dispatch_hint_misses += 1;
  call_indirect(ctx, rt, t);
}

// A jump through a register (JMP) out of the routine whose target was
// expected: a routine of the module outside the first 64 KiB of main RAM,
// where no static signature or boot-image guard applies. While the register
// holds it, the cache slot holds that routine and no patch library holds an
// address here, this is the dispatcher's cache path for it, inline: the same
// counters, trace record, PC and return. Anything else goes to the dispatcher.
// jump_expected_cached is the test of that cache path (a leaf written in at
// the jump takes the path's place behind it).
MLV_TR_INLINE bool jump_expected_cached(const DCRuntime& rt, u32 t, u32 expected, GuestRoutineFn fn) {
  const DispatchCacheEntry& slot = rt.dispatch_cache[(expected >> 1) & 0xFFFu];
  return t == expected && rt.dispatch_patch_free && rt.inline_dispatch_enabled && slot.guest_pc == expected &&
         slot.fn == fn && slot.reloc_from == 0 && slot.reloc_to == 0;
}
// The cache path's entry once its test holds: its counters and trace record,
// the PC set to the slot's canonical address (canon); the return (PR).
MLV_TR_INLINE u32 jump_expected_enter(SH4Context& ctx, DCRuntime& rt, u32 expected, u32& canon) {
  rt.dispatch_cache_hits += 1;
  rt.dispatch_fast_hits += 1;
  const u32 ret = ctx.pr;
  if (rt.trace_ring_enabled) dc_trace_record(rt, ctx.pc, expected, ctx.r[8], ctx.r[15]);
  canon = rt.dispatch_cache[(expected >> 1) & 0xFFFu].canonical_pc;
  ctx.pc = canon;
  return ret;
}
MLV_TR_INLINE void jump_expected(SH4Context& ctx, DCRuntime& rt, u32 t, u32 expected, GuestRoutineFn fn) {
  if (jump_expected_cached(rt, t, expected, fn)) {
    u32 canon;
    const u32 ret = jump_expected_enter(ctx, rt, expected, canon);
    fn(ctx, rt);
    if (!rt.exception_taken && ctx.pc == canon) ctx.pc = ret;
    return;
  }
  return call_recompiled(ctx, rt, t);
}

// A call (BSR) to a translated routine: directly while direct links are on.
MLV_TR_INLINE void call_direct(SH4Context& ctx, DCRuntime& rt, u32 t, GuestRoutineFn fn, u32 ret) {
  if (rt.direct_link_enabled) {
    rt.direct_calls += 1;
    dc_trace_record(rt, rt.cur_block_pc, t, ctx.r[8], ctx.r[15]);
    ctx.pc = t;
    fn(ctx, rt);
    if (!rt.exception_taken && ctx.pc == t) ctx.pc = ret;
    return;
  }
  rt.direct_fallbacks += 1;
  call_recompiled(ctx, rt, t);
}

// A routine whose every way out is a return to its caller (no tail jump)
// is written as a function that takes the countdown from a translated caller
// and hands it back (CountedRoutineFn); its registered function runs it with
// the machine's countdown. Between the two frames the countdown passes in
// host registers in place of tick_cycles and blocks_entered, which both
// frames write before anything else can read them: every call out, tick and
// return to the dispatcher writes back the whole frame first.
using CountedRoutineFn = Countdown (*)(SH4Context&, DCRuntime&, i64, i64);

MLV_TR_INLINE void run_counted(SH4Context& ctx, DCRuntime& rt, CountedRoutineFn fn) {
  const i64 base = countdown_base(rt);
  const Countdown in = countdown_start(base - static_cast<i64>(rt.tick_cycles));
  const Countdown out = fn(ctx, rt, in.word, in.rest);
  rt.blocks_entered += static_cast<u64>(out.word & kCountdownBlockMask);
  rt.tick_cycles = static_cast<u64>(base - countdown_left(out.word, out.rest));
}

// call_expected and call_direct from a frame to such a routine: the same
// counters, trace record, PC and return, the countdown handed over.
template <class F>
MLV_TR_INLINE void call_handing_over(F& f, SH4Context& ctx, DCRuntime& rt, u32 t, CountedRoutineFn fn, u32 ret) {
  ctx.pc = t;
  const Countdown c = fn(ctx, rt, f.word, f.rest);
  if (!rt.exception_taken && ctx.pc == t) ctx.pc = ret;
  f.resume_counted(ctx, rt, c);
}
template <class F>
MLV_TR_INLINE void call_expected_c(F& f, SH4Context& ctx, DCRuntime& rt, u32 t, u32 expected, CountedRoutineFn fn,
                                   u32 ret) {
  if (rt.direct_link_enabled && t == expected) {
    f.store_but_countdown(ctx, rt);
    rt.dispatch_hint_hits += 1;
    if (rt.trace_ring_enabled) trace_inline(rt, rt.cur_block_pc, expected, ctx.r[8], ctx.r[15]);
    return call_handing_over(f, ctx, rt, expected, fn, ret);
  }
  f.store(ctx, rt);
  rt.dispatch_hint_misses += 1;
  call_indirect(ctx, rt, t);
  f.resume(ctx, rt);
}
template <class F>
MLV_TR_INLINE void call_direct_c(F& f, SH4Context& ctx, DCRuntime& rt, u32 t, CountedRoutineFn fn, u32 ret) {
  if (rt.direct_link_enabled) {
    f.store_but_countdown(ctx, rt);
    rt.direct_calls += 1;
    dc_trace_record(rt, rt.cur_block_pc, t, ctx.r[8], ctx.r[15]);
    return call_handing_over(f, ctx, rt, t, fn, ret);
  }
  f.store(ctx, rt);
  rt.direct_fallbacks += 1;
  call_recompiled(ctx, rt, t);
  f.resume(ctx, rt);
}

// Control leaving for a translated routine, as the caller's last action (a
// tail jump): directly while direct links are on, else the dispatcher.
MLV_TR_INLINE void jump_direct(SH4Context& ctx, DCRuntime& rt, u32 t, GuestRoutineFn fn) {
  if (rt.direct_link_enabled) {
    rt.direct_tail_jumps += 1;
    dc_trace_record(rt, rt.cur_block_pc, t, ctx.r[8], ctx.r[15]);
    ctx.pc = t;
    return fn(ctx, rt);
  }
  rt.direct_fallbacks += 1;
  return call_recompiled(ctx, rt, t);
}

// The machine's countdown as a frame would take it up, no block counted in it.
MLV_TR_INLINE Countdown machine_countdown(const DCRuntime& rt) {
  return countdown_start(countdown_base(rt) - static_cast<i64>(rt.tick_cycles));
}
// jump_direct out of a routine that hands its countdown back, to one that
// takes it (a branch below the routine's start into another routine's code):
// the same counters, trace record and PC, the countdown handed over, and what
// the target leaves handed back. Without direct links the dispatcher runs the
// target on the machine's countdown, which comes back from the machine once
// it is done (no block counted in it: the write-back took them).
template <class F>
MLV_TR_INLINE Countdown jump_direct_c(F& f, SH4Context& ctx, DCRuntime& rt, u32 t, CountedRoutineFn fn) {
  if (rt.direct_link_enabled) {
    f.store_but_countdown(ctx, rt);
    rt.direct_tail_jumps += 1;
    dc_trace_record(rt, rt.cur_block_pc, t, ctx.r[8], ctx.r[15]);
    ctx.pc = t;
    return fn(ctx, rt, f.word, f.rest);
  }
  f.store(ctx, rt);
  rt.direct_fallbacks += 1;
  call_recompiled(ctx, rt, t);
  return machine_countdown(rt);
}

// The jumps through registers of a routine that hands its countdown back: as
// jump_expected and the dispatcher make them (the same tests, counters, trace
// record and PC), the frame's countdown handed to a target that takes it and
// what the target leaves handed back; any other target runs on the machine's
// countdown, which comes back from the machine once it is done.
template <class F>
MLV_TR_INLINE Countdown jump_out_c(F& f, SH4Context& ctx, DCRuntime& rt, u32 t) {
  f.store(ctx, rt);
  call_recompiled(ctx, rt, t);
  return machine_countdown(rt);
}
// jump_expected to a routine that takes the countdown (fn its registered
// function, which the cache slot holds, and fc the routine itself).
template <class F>
MLV_TR_INLINE Countdown jump_expected_c(F& f, SH4Context& ctx, DCRuntime& rt, u32 t, u32 expected, GuestRoutineFn fn,
                                        CountedRoutineFn fc) {
  if (jump_expected_cached(rt, t, expected, fn)) {
    f.store_but_countdown(ctx, rt);
    u32 canon;
    const u32 ret = jump_expected_enter(ctx, rt, expected, canon);
    const Countdown c = fc(ctx, rt, f.word, f.rest);
    if (!rt.exception_taken && ctx.pc == canon) ctx.pc = ret;
    return c;
  }
  return jump_out_c(f, ctx, rt, t);
}
// jump_expected to a routine that does not: it runs on the machine's countdown.
template <class F>
MLV_TR_INLINE Countdown jump_expected_on_machine(F& f, SH4Context& ctx, DCRuntime& rt, u32 t, u32 expected,
                                                 GuestRoutineFn fn) {
  f.store(ctx, rt);
  jump_expected(ctx, rt, t, expected, fn);
  return machine_countdown(rt);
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
