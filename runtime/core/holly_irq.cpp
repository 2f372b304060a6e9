// The SH-4 timer unit and the acceptance of Holly interrupts.
#include "runtime/core/holly_irq.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/time_math.h"

namespace maltavane_generated {
namespace {

// Counts one channel down by n, reloading from TCOR at every underflow. The
// underflows of a long slice are counted by division, so a TCOR of 0 costs
// the same as any other.
void tmu_count_down(SH4TMUChannel& ch, u64 n) {
  if (n <= ch.tcnt) {
    ch.tcnt -= static_cast<u32>(n);
    return;
  }
  n -= static_cast<u64>(ch.tcnt) + 1;
  const u64 period = static_cast<u64>(ch.tcor) + 1;
  ch.underflows += 1 + n / period;
  ch.tcr |= kTmuTcrUnf;
  ch.tcnt = ch.tcor - static_cast<u32>(n % period);
}

struct IrqLevel {
  u32 level;
  u32 row;
  u32 intevt;
};
// Highest level first.
constexpr IrqLevel kIrqLevels[] = {{6, 2, 0x320}, {4, 1, 0x360}, {2, 0, 0x3A0}};

}  // namespace

void tmu_advance(DCRuntime& rt, u64 cycles) {
  for (unsigned k = 0; k < 3; ++k) {
    if (!((rt.tmu_tstr >> k) & 1)) continue;
    SH4TMUChannel& ch = rt.tmu[k];
    const unsigned p = ch.tcr & 7;
    if (p > 4) continue;  // RTC and external clock inputs do not count
    const unsigned shift = 4 + 2 * p;
    const u128 t = static_cast<u128>(cycles) + ch.prescale_remainder;
    const u64 n = static_cast<u64>(t >> shift);
    ch.prescale_remainder = static_cast<u64>(t & ((u128{1} << shift) - 1));
    if (n == 0) continue;
    ch.counts += n;
    tmu_count_down(ch, n);
  }
}

bool sh4_try_holly_interrupt(SH4Context& ctx, DCRuntime& rt) {
  if (ctx.sr & kSrBL) return false;
  const u32 imask = (ctx.sr >> kSrImaskShift) & 0xF;
  for (const IrqLevel& lv : kIrqLevels) {
    if (lv.level <= imask) continue;
    const u32* m = &rt.holly_irq_masks[3 * lv.row];
    const bool pending = (rt.holly_irq_pending[0] & m[0]) | (rt.holly_irq_pending[1] & m[1]) |
                         (rt.holly_irq_pending[2] & m[2]);
    if (!pending) continue;
    rt.exception_taken = 1;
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
