/*
 * Applies the rules of SH-4 register access to an SH4Context, whose two floating-point banks hold
 * raw 32-bit words. FPSCR.FR picks the bank seen as FR, and the other one is XF. The float and
 * double accessors go through the bit accessors, whose index checks therefore cover them. An SR
 * write may physically swap general registers, while an FPSCR write moves no register and instead
 * updates the host FPU mode, which is cached per thread.
 */
#include "runtime/core/sh4_regs.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/fpu.h"
#include "runtime/dispatch/missing_target.h"

namespace maltavane_generated {
namespace {

// Per thread, because the host's rounding and flush controls belong to a thread. No computed mode
// equals -1, so the first sync on a thread applies its mode.
thread_local int t_host_fpu_mode = -1;

inline unsigned fr_index(const SH4Context& ctx) { return (ctx.fpscr & kFpscrFR) ? 1u : 0u; }

inline void check_single(u8 n) {
  if (n > 15) throw std::runtime_error("FPU register index out of range");
}

inline void check_dr(u8 n) {
  if (n > 15 || (n & 1)) throw std::runtime_error("Double-precision DR register must use an even FR index");
}

inline void check_xd(u8 n) {
  if (n > 15 || (n & 1)) throw std::runtime_error("Double-precision XD register must use an even XF index");
}

inline bool bank1(u32 sr) { return (sr & (kSrMD | kSrRB)) == (kSrMD | kSrRB); }

}  // namespace

void dc_write_sr(SH4Context& ctx, u32 value) {
  const u32 v = value & kSrWriteMask;
  // Needs the old SR, so the store comes last. Going from MD alone to MD with RB swaps the banks;
  // setting RB while MD stays clear does not.
  if (bank1(v) != bank1(ctx.sr)) {
    for (int i = 0; i < 8; ++i) std::swap(ctx.r[i], ctx.r_bank[i]);
  }
  ctx.sr = v;
}

void dc_sync_host_fpu_mode(u32 fpscr) {
  const bool chop = (fpscr & kFpscrRM) == 1;
  const bool flush = (fpscr & kFpscrDN) != 0;
  const int mode = (chop ? 1 : 0) | (flush ? 2 : 0);
  if (mode == t_host_fpu_mode) return;
  platform::set_host_fpu_mode(chop, flush);
  t_host_fpu_mode = mode;
}

int dc_host_fpu_mode_cached() { return t_host_fpu_mode; }

void dc_write_fpscr(SH4Context& ctx, u32 value) {
  ctx.fpscr = value;
  dc_sync_host_fpu_mode(value);
}

bool dc_fpu_double_precision(const SH4Context& ctx) { return (ctx.fpscr & kFpscrPR) != 0; }

u32 dc_ftrc_to_u32(double x) {
  if (std::isnan(x)) return 0x80000000u;
  // Out-of-range values are caught first because the cast would be undefined for them.
  // 2147483648.0 gives 0x7FFFFFFF, -2147483648.0 still converts, and -1.5 truncates to -1,
  // returned as 0xFFFFFFFF.
  if (x >= 2147483648.0) return 0x7FFFFFFFu;
  if (x < -2147483648.0) return 0x80000000u;
  return static_cast<u32>(static_cast<i32>(x));
}

u32 dc_get_fr_bits(const SH4Context& ctx, u8 n) {
  check_single(n);
  return ctx.fr_bank[fr_index(ctx)][n];
}

void dc_set_fr_bits(SH4Context& ctx, u8 n, u32 bits) {
  check_single(n);
  ctx.fr_bank[fr_index(ctx)][n] = bits;
}

float dc_get_fr_float(const SH4Context& ctx, u8 n) {
  const u32 bits = dc_get_fr_bits(ctx, n);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void dc_set_fr_float(SH4Context& ctx, u8 n, float value) {
  u32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  dc_set_fr_bits(ctx, n, bits);
}

u32 dc_get_xf_bits(const SH4Context& ctx, u8 n) {
  check_single(n);
  return ctx.fr_bank[1 - fr_index(ctx)][n];
}

void dc_set_xf_bits(SH4Context& ctx, u8 n, u32 bits) {
  check_single(n);
  ctx.fr_bank[1 - fr_index(ctx)][n] = bits;
}

u64 dc_get_dr_bits(const SH4Context& ctx, u8 n) {
  check_dr(n);
  const unsigned b = fr_index(ctx);
  // The even register holds the high half: for 1.0, FRn is 0x3FF00000 and FRn+1 is 0.
  return (static_cast<u64>(ctx.fr_bank[b][n]) << 32) | ctx.fr_bank[b][n + 1];
}

void dc_set_dr_bits(SH4Context& ctx, u8 n, u64 bits) {
  check_dr(n);
  dc_set_fr_bits(ctx, n, static_cast<u32>(bits >> 32));
  dc_set_fr_bits(ctx, static_cast<u8>(n + 1), static_cast<u32>(bits));
}

double dc_get_dr_double(const SH4Context& ctx, u8 n) {
  const u64 bits = dc_get_dr_bits(ctx, n);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void dc_set_dr_double(SH4Context& ctx, u8 n, double value) {
  u64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  dc_set_dr_bits(ctx, n, bits);
}

u64 dc_get_xd_bits(const SH4Context& ctx, u8 n) {
  check_xd(n);
  const unsigned b = 1 - fr_index(ctx);
  return (static_cast<u64>(ctx.fr_bank[b][n]) << 32) | ctx.fr_bank[b][n + 1];
}

void dc_set_xd_bits(SH4Context& ctx, u8 n, u64 bits) {
  check_xd(n);
  dc_set_xf_bits(ctx, n, static_cast<u32>(bits >> 32));
  dc_set_xf_bits(ctx, static_cast<u8>(n + 1), static_cast<u32>(bits));
}

u64 dc_get_fmov64_bits(const SH4Context& ctx, u8 n) {
  // An odd n picks the other bank: with FR clear, n = 3 selects registers 2 and 3 of bank 1. The
  // first of the pair is the low half, the reverse of dc_get_dr_bits.
  const unsigned bank = fr_index(ctx) ^ (n & 1u);
  const unsigned p = n & 0xEu;
  return static_cast<u64>(ctx.fr_bank[bank][p]) | (static_cast<u64>(ctx.fr_bank[bank][p + 1]) << 32);
}

void dc_set_fmov64_bits(SH4Context& ctx, u8 n, u64 bits) {
  const unsigned bank = fr_index(ctx) ^ (n & 1u);
  const unsigned p = n & 0xEu;
  ctx.fr_bank[bank][p] = static_cast<u32>(bits);
  ctx.fr_bank[bank][p + 1] = static_cast<u32>(bits >> 32);
}

void dc_require_fmov32(const SH4Context& ctx, u32 pc) {
  if (ctx.fpscr & kFpscrSZ) dc_unimplemented(pc, "FMOV with FPSCR.SZ=1 (64-bit DR/XD transfer)");
}

void dc_fpu_reserved_round_mode(u32 pc) { dc_unimplemented(pc, "FPU arithmetic with reserved FPSCR.RM"); }

}  // namespace maltavane_generated
