// SH-4 register file access: the rules a plain field access would get wrong.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kSrWriteMask = 0x700083F3u;
constexpr u32 kSrT = 1u << 0;
constexpr u32 kSrS = 1u << 1;
constexpr u32 kSrImaskShift = 4;
constexpr u32 kSrImask = 0xFu << kSrImaskShift;
constexpr u32 kSrQ = 1u << 8;
constexpr u32 kSrM = 1u << 9;
constexpr u32 kSrFD = 1u << 15;
constexpr u32 kSrBL = 1u << 28;
constexpr u32 kSrRB = 1u << 29;
constexpr u32 kSrMD = 1u << 30;

constexpr u32 kFpscrRM = 3u;
constexpr u32 kFpscrDN = 1u << 18;
constexpr u32 kFpscrPR = 1u << 19;
constexpr u32 kFpscrSZ = 1u << 20;
constexpr u32 kFpscrFR = 1u << 21;

// Stores value & 0x700083F3, exchanging R0-R7 with the other bank when the
// visible bank (MD and RB both set = bank 1) changes.
ORSOMAR_API void dc_write_sr(SH4Context& ctx, u32 value);
// Stores FPSCR unmasked and applies its RM/DN to this thread's host FPU.
ORSOMAR_API void dc_write_fpscr(SH4Context& ctx, u32 value);
ORSOMAR_API void dc_sync_host_fpu_mode(u32 fpscr);
// The host mode last applied on this thread (-1 none, else chop | flush << 1).
ORSOMAR_API int dc_host_fpu_mode_cached();

ORSOMAR_API bool dc_fpu_double_precision(const SH4Context& ctx);
ORSOMAR_API u32 dc_ftrc_to_u32(double x);

ORSOMAR_API u32 dc_get_fr_bits(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_fr_bits(SH4Context& ctx, u8 n, u32 bits);
ORSOMAR_API float dc_get_fr_float(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_fr_float(SH4Context& ctx, u8 n, float value);
ORSOMAR_API u32 dc_get_xf_bits(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_xf_bits(SH4Context& ctx, u8 n, u32 bits);
ORSOMAR_API u64 dc_get_dr_bits(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_dr_bits(SH4Context& ctx, u8 n, u64 bits);
ORSOMAR_API double dc_get_dr_double(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_dr_double(SH4Context& ctx, u8 n, double value);
ORSOMAR_API u64 dc_get_xd_bits(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_xd_bits(SH4Context& ctx, u8 n, u64 bits);
// 64-bit FMOV operand in memory order: bits 0-31 = FRp, bits 32-63 = FRp+1,
// of bank FR xor (n & 1), p = n & 0xE.
ORSOMAR_API u64 dc_get_fmov64_bits(const SH4Context& ctx, u8 n);
ORSOMAR_API void dc_set_fmov64_bits(SH4Context& ctx, u8 n, u64 bits);

ORSOMAR_API void dc_require_fmov32(const SH4Context& ctx, u32 pc);
// Stops with the unimplemented-operation error of FPU arithmetic under a
// reserved rounding mode (FPSCR.RM 2 or 3); never returns.
[[noreturn]] ORSOMAR_API void dc_fpu_reserved_round_mode(u32 pc);
// RM 0 and 1 pass, 2 and 3 stop: RM is 2 or 3 exactly when its bit 1 is set,
// so the check is one bit test inline and a call only on the reserved modes
// (translated code and the interpreter make it before every FPU arithmetic
// instruction).
inline void dc_require_fpu_round_nearest(const SH4Context& ctx, u32 pc) {
  if (ctx.fpscr & 2u) [[unlikely]]
    dc_fpu_reserved_round_mode(pc);
}

}  // namespace maltavane_generated
