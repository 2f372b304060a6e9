// The Holly interrupt controller: raising pending bits and offering them to
// the CPU.
#include "runtime/core/mmio/holly_irq.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/sh4_regs.h"

namespace maltavane_generated {
namespace {

// One CPU priority level, the mask row that routes sources to it, and the event code reported to
// the guest.
struct IrqLevel {
  u32 level;
  u32 row;
  u32 intevt;
};
// Highest level first.
constexpr IrqLevel kIrqLevels[] = {{6, 2, 0x320}, {4, 1, 0x360}, {2, 0, 0x3A0}};

}  // namespace

// Only records the request; the CPU sees it when sh4_try_holly_interrupt runs. Raising a bit that
// is already pending merges with it, yet still counts.
void holly_raise(DCRuntime& rt, u32 normal_bits) {
  rt.holly_irq_pending[0] |= normal_bits;
  rt.holly_irq_raises += 1;
}

void holly_set_pending(DCRuntime& rt, HollyWord word, u32 bits) {
  rt.holly_irq_pending[static_cast<unsigned>(word)] |= bits;
}

void holly_clear_pending(DCRuntime& rt, HollyWord word, u32 bits) {
  rt.holly_irq_pending[static_cast<unsigned>(word)] &= ~bits;
}

bool sh4_try_holly_interrupt(SH4Context& ctx, DCRuntime& rt) {
  if (ctx.sr & kSrBL) return false;
  const u32 imask = (ctx.sr >> kSrImaskShift) & 0xF;
  for (const IrqLevel& lv : kIrqLevels) {
    // A level must exceed IMASK: with IMASK 4, only level 6 can be accepted.
    if (lv.level <= imask) continue;
    // Row 2 selects mask words 6 to 8, paired with the normal, external and error pending words.
    const u32* m = &rt.holly_irq_masks[3 * lv.row];
    const bool pending =
        (rt.holly_irq_pending[0] & m[0]) | (rt.holly_irq_pending[1] & m[1]) | (rt.holly_irq_pending[2] & m[2]);
    if (!pending) continue;
    rt.exception_taken = 1;
    // SR must be saved before dc_write_sr sets MD, RB and BL. BL then blocks further acceptance
    // until it is cleared, which matters because the pending bits are left set here.
    ctx.ssr = ctx.sr;
    ctx.spc = ctx.pc;
    ctx.sgr = ctx.r[15];
    dc_write_sr(ctx, ctx.sr | kSrMD | kSrRB | kSrBL);
    rt.holly_irq_last = lv.intevt;
    rt.mmio_regs[kIntevtRegister] = lv.intevt;
    ctx.pc = ctx.vbr + 0x600;
    rt.holly_irq_accepts += 1;
    rt.cur_block_pc = ctx.pc;
    return true;
  }
  return false;
}

}  // namespace maltavane_generated
