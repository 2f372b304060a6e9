// The SH-4 timer unit.
#include "runtime/core/mmio/tmu.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/time/time_math.h"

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

}  // namespace maltavane_generated
