// Loads and stores of every addressing mode, MAC, cache and prefetch.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/sh4_semantics.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

// Executes the SH-4 data moves between registers and memory, along with multiply-accumulate,
// prefetch and the cache instructions. Handlers build a 32-bit address that may wrap, and reach
// memory through the runtime's fast accessors, mostly by way of the small load and store helpers.
// They differ mainly in how the address is formed and in when registers are read and updated,
// which matters when both fields name the same register.
inline u32& rn(InterpCpu& c, u16 op) { return c.ctx->r[sh4_n(op)]; }
inline u32& rm(InterpCpu& c, u16 op) { return c.ctx->r[sh4_m(op)]; }
// The cast through a signed type copies bit 7 upward: 0x80 becomes 0xFFFFFF80, while 0x7F stays
// 0x7F.
inline u32 sext8(u8 v) { return static_cast<u32>(static_cast<i8>(v)); }
inline u32 sext16(u16 v) { return static_cast<u32>(static_cast<i16>(v)); }

// Byte and word loads fill the whole register with the sign-extended value, so no old upper bits
// remain.
inline u32 load8(InterpCpu& c, u32 a) { return sext8(dc_read8_fast(*c.rt, a)); }
inline u32 load16(InterpCpu& c, u32 a) { return sext16(dc_read16_fast(*c.rt, a)); }
inline u32 load32(InterpCpu& c, u32 a) { return dc_read32_fast(*c.rt, a); }
// Only the low byte is stored: 0x12345678 writes 0x78.
inline void store8(InterpCpu& c, u32 a, u32 v) { dc_write8_fast(*c.rt, a, static_cast<u8>(v)); }
inline void store16(InterpCpu& c, u32 a, u32 v) { dc_write16_fast(*c.rt, a, static_cast<u16>(v)); }
inline void store32(InterpCpu& c, u32 a, u32 v) { dc_write32_fast(*c.rt, a, v); }

// @Rn
// clang-format off
u32 op_mov_b_store(InterpCpu& c, u16 op) { store8(c, rn(c, op), rm(c, op)); return kExecNext; }
u32 op_mov_w_store(InterpCpu& c, u16 op) { store16(c, rn(c, op), rm(c, op)); return kExecNext; }
u32 op_mov_l_store(InterpCpu& c, u16 op) { store32(c, rn(c, op), rm(c, op)); return kExecNext; }
// With m = n the loaded value replaces the address, which has already been used by then.
u32 op_mov_b_load(InterpCpu& c, u16 op) { rn(c, op) = load8(c, rm(c, op)); return kExecNext; }
u32 op_mov_w_load(InterpCpu& c, u16 op) { rn(c, op) = load16(c, rm(c, op)); return kExecNext; }
u32 op_mov_l_load(InterpCpu& c, u16 op) { rn(c, op) = load32(c, rm(c, op)); return kExecNext; }
// clang-format on

// @-Rn: the register is decremented first, then Rm is read (the new value when m = n).
u32 op_mov_b_predec(InterpCpu& c, u16 op) {
  // With R2 as both operands at 0x8C001000, the byte 0xFF (the low end of 0x8C000FFF) is stored at
  // 0x8C000FFF.
  rn(c, op) -= 1;
  store8(c, rn(c, op), rm(c, op));
  return kExecNext;
}
u32 op_mov_w_predec(InterpCpu& c, u16 op) {
  rn(c, op) -= 2;
  store16(c, rn(c, op), rm(c, op));
  return kExecNext;
}
u32 op_mov_l_predec(InterpCpu& c, u16 op) {
  // Rn changes in place before the store, unlike the FMOV pre-decrement, which updates it only
  // afterwards.
  rn(c, op) -= 4;
  store32(c, rn(c, op), rm(c, op));
  return kExecNext;
}

// @Rm+: with m = n the loaded value wins.
u32 op_mov_b_postinc(InterpCpu& c, u16 op) {
  const u32 v = load8(c, rm(c, op));
  // The increment applies only to a separate pointer. The value is held in v so that the register
  // can move first: R3 = 0x1000 loads from 0x1000 and then becomes 0x1001.
  if (sh4_m(op) != sh4_n(op)) rm(c, op) += 1;
  rn(c, op) = v;
  return kExecNext;
}
u32 op_mov_w_postinc(InterpCpu& c, u16 op) {
  const u32 v = load16(c, rm(c, op));
  if (sh4_m(op) != sh4_n(op)) rm(c, op) += 2;
  rn(c, op) = v;
  return kExecNext;
}
u32 op_mov_l_postinc(InterpCpu& c, u16 op) {
  const u32 v = load32(c, rm(c, op));
  if (sh4_m(op) != sh4_n(op)) rm(c, op) += 4;
  rn(c, op) = v;
  return kExecNext;
}

// @(disp,Rn)
u32 op_mov_b_store_disp(InterpCpu& c, u16 op) {
  // The byte and word forms have a single register field, in the m position even for the base of a
  // store, and their data register is fixed as R0. The displacement is unsigned, 0 to 15.
  store8(c, rm(c, op) + sh4_disp4(op), c.ctx->r[0]);
  return kExecNext;
}
u32 op_mov_w_store_disp(InterpCpu& c, u16 op) {
  // The displacement counts words: 0x8153 stores to R5 + 6, and the furthest reach is 30 bytes.
  store16(c, rm(c, op) + sh4_disp4(op) * 2, c.ctx->r[0]);
  return kExecNext;
}
u32 op_mov_l_store_disp(InterpCpu& c, u16 op) {
  // The long form has room for both fields, so any register can supply the data. Its displacement
  // reaches 60 bytes.
  store32(c, rn(c, op) + sh4_disp4(op) * 4, rm(c, op));
  return kExecNext;
}
u32 op_mov_b_load_disp(InterpCpu& c, u16 op) {
  // R0 may also be the base; the address is used before the load replaces it.
  c.ctx->r[0] = load8(c, rm(c, op) + sh4_disp4(op));
  return kExecNext;
}
u32 op_mov_w_load_disp(InterpCpu& c, u16 op) {
  c.ctx->r[0] = load16(c, rm(c, op) + sh4_disp4(op) * 2);
  return kExecNext;
}
u32 op_mov_l_load_disp(InterpCpu& c, u16 op) {
  rn(c, op) = load32(c, rm(c, op) + sh4_disp4(op) * 4);
  return kExecNext;
}

// @(R0,Rn)
// clang-format off
u32 op_mov_b_store_idx(InterpCpu& c, u16 op) { store8(c, rn(c, op) + c.ctx->r[0], rm(c, op)); return kExecNext; }
// R0 is added with wraparound, so it can act as a negative index: 0xFFFFFFFE addresses the word
// just before Rn.
u32 op_mov_w_store_idx(InterpCpu& c, u16 op) { store16(c, rn(c, op) + c.ctx->r[0], rm(c, op)); return kExecNext; }
u32 op_mov_l_store_idx(InterpCpu& c, u16 op) { store32(c, rn(c, op) + c.ctx->r[0], rm(c, op)); return kExecNext; }
u32 op_mov_b_load_idx(InterpCpu& c, u16 op) { rn(c, op) = load8(c, rm(c, op) + c.ctx->r[0]); return kExecNext; }
u32 op_mov_w_load_idx(InterpCpu& c, u16 op) { rn(c, op) = load16(c, rm(c, op) + c.ctx->r[0]); return kExecNext; }
u32 op_mov_l_load_idx(InterpCpu& c, u16 op) { rn(c, op) = load32(c, rm(c, op) + c.ctx->r[0]); return kExecNext; }
// clang-format on

// @(disp,GBR)
u32 op_mov_b_store_gbr(InterpCpu& c, u16 op) {
  // The 8-bit displacement is unsigned, so GBR has to point at the start of the area: bytes reach
  // 255 above it, words 510 and longs 1020.
  store8(c, c.ctx->gbr + sh4_imm8(op), c.ctx->r[0]);
  return kExecNext;
}
u32 op_mov_w_store_gbr(InterpCpu& c, u16 op) {
  store16(c, c.ctx->gbr + sh4_imm8(op) * 2, c.ctx->r[0]);
  return kExecNext;
}
u32 op_mov_l_store_gbr(InterpCpu& c, u16 op) {
  // Scaled by 4: 0xC203 stores R0 at GBR + 12.
  store32(c, c.ctx->gbr + sh4_imm8(op) * 4, c.ctx->r[0]);
  return kExecNext;
}
u32 op_mov_b_load_gbr(InterpCpu& c, u16 op) {
  c.ctx->r[0] = load8(c, c.ctx->gbr + sh4_imm8(op));
  return kExecNext;
}
u32 op_mov_w_load_gbr(InterpCpu& c, u16 op) {
  c.ctx->r[0] = load16(c, c.ctx->gbr + sh4_imm8(op) * 2);
  return kExecNext;
}
u32 op_mov_l_load_gbr(InterpCpu& c, u16 op) {
  c.ctx->r[0] = load32(c, c.ctx->gbr + sh4_imm8(op) * 4);
  return kExecNext;
}

// PC-relative: from the instruction's own address, read at execution time.
u32 op_mov_w_pc(InterpCpu& c, u16 op) {
  // A PC-relative access in a delay slot is only counted; the address is still built from c.pc as
  // usual.
  if (c.in_slot) c.st->stats.slot_pc_relative += 1;
  // The base is pc + 4 and the displacement counts words: 0x9302 at 0x8C010000 loads R3 from
  // 0x8C010008, sign-extended.
  rn(c, op) = load16(c, sh4_pc_word_address(c.pc, op));
  return kExecNext;
}
u32 op_mov_l_pc(InterpCpu& c, u16 op) {
  if (c.in_slot) c.st->stats.slot_pc_relative += 1;
  // For longs the PC is first rounded down to a multiple of 4, so at 0x8C010002 a displacement of
  // 1 still gives the aligned address 0x8C010008.
  rn(c, op) = load32(c, sh4_pc_long_address(c.pc, op));
  return kExecNext;
}
u32 op_mova(InterpCpu& c, u16 op) {
  if (c.in_slot) c.st->stats.slot_pc_relative += 1;
  // Uses the same address rule as the long load but reads no memory; R0 receives the address
  // itself.
  c.ctx->r[0] = sh4_pc_long_address(c.pc, op);
  return kExecNext;
}

u32 op_mac_w(InterpCpu& c, u16 op) {
  DCRuntime& rt = *c.rt;
  // Register numbers are passed rather than values because MAC also advances both pointers. The
  // reader returns the raw 16 bits, without load16's sign extension, so the sign is the helper's
  // business.
  sh4_mac_w(*c.ctx, sh4_n(op), sh4_m(op), [&](u32 a) { return dc_read16_fast(rt, a); });
  return kExecNext;
}
u32 op_mac_l(InterpCpu& c, u16 op) {
  DCRuntime& rt = *c.rt;
  // Same arrangement with full 32-bit operands, where no extension is needed.
  sh4_mac_l(*c.ctx, sh4_n(op), sh4_m(op), [&](u32 a) { return dc_read32_fast(rt, a); });
  return kExecNext;
}

u32 op_pref(InterpCpu& c, u16 op) {
  // PREF is more than a hint on SH-4: for store-queue addresses, 0xE0000000 to 0xE3FFFFFF, it
  // sends the queue to memory, so it cannot be dropped like the cache operations below.
  sh4_pref(*c.rt, rn(c, op), c.pc);
  return kExecNext;
}
// clang-format off
u32 op_ocbi(InterpCpu&, u16) { return kExecNext; }
// The cache instructions have nothing to write back or discard here, as the stores above go
// straight to the runtime's memory accessors.
u32 op_ocbp(InterpCpu&, u16) { return kExecNext; }
u32 op_ocbwb(InterpCpu&, u16) { return kExecNext; }
// Only the store of R0 remains of this instruction; its cache-line allocation has no counterpart
// here.
u32 op_movca_l(InterpCpu& c, u16 op) { store32(c, rn(c, op), c.ctx->r[0]); return kExecNext; }
// clang-format on

}  // namespace

// Pairs each operation with its handler by name; a new addressing form needs an entry here to be
// reachable.
const InterpHandlerEntry kInterpMemHandlers[] = {
    // clang-format off
    {SH4Op::MovBS, op_mov_b_store},         {SH4Op::MovWS, op_mov_w_store},
    {SH4Op::MovLS, op_mov_l_store},         {SH4Op::MovBL, op_mov_b_load},
    {SH4Op::MovWL, op_mov_w_load},          {SH4Op::MovLL, op_mov_l_load},
    {SH4Op::MovBM, op_mov_b_predec},        {SH4Op::MovWM, op_mov_w_predec},
    {SH4Op::MovLM, op_mov_l_predec},        {SH4Op::MovBP, op_mov_b_postinc},
    {SH4Op::MovWP, op_mov_w_postinc},       {SH4Op::MovLP, op_mov_l_postinc},
    {SH4Op::MovBS4, op_mov_b_store_disp},   {SH4Op::MovWS4, op_mov_w_store_disp},
    {SH4Op::MovLS4, op_mov_l_store_disp},   {SH4Op::MovBL4, op_mov_b_load_disp},
    {SH4Op::MovWL4, op_mov_w_load_disp},    {SH4Op::MovLL4, op_mov_l_load_disp},
    {SH4Op::MovBS0, op_mov_b_store_idx},    {SH4Op::MovWS0, op_mov_w_store_idx},
    {SH4Op::MovLS0, op_mov_l_store_idx},    {SH4Op::MovBL0, op_mov_b_load_idx},
    {SH4Op::MovWL0, op_mov_w_load_idx},     {SH4Op::MovLL0, op_mov_l_load_idx},
    {SH4Op::MovBSG, op_mov_b_store_gbr},    {SH4Op::MovWSG, op_mov_w_store_gbr},
    {SH4Op::MovLSG, op_mov_l_store_gbr},    {SH4Op::MovBLG, op_mov_b_load_gbr},
    {SH4Op::MovWLG, op_mov_w_load_gbr},     {SH4Op::MovLLG, op_mov_l_load_gbr},
    {SH4Op::MovWI, op_mov_w_pc},            {SH4Op::MovLI, op_mov_l_pc},
    {SH4Op::Mova, op_mova},                 {SH4Op::MacW, op_mac_w},
    {SH4Op::MacL, op_mac_l},                {SH4Op::Pref, op_pref},
    {SH4Op::Ocbi, op_ocbi},                 {SH4Op::Ocbp, op_ocbp},
    {SH4Op::Ocbwb, op_ocbwb},               {SH4Op::MovcaL, op_movca_l},
    // clang-format on
};
// Follows the array's size, so it stays right when entries are added or removed.
const std::size_t kInterpMemHandlerCount = sizeof(kInterpMemHandlers) / sizeof(kInterpMemHandlers[0]);

}  // namespace maltavane_generated
