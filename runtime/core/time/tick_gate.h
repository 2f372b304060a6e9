// The full tick's gate: whether a slice has anything due, and the counting
// the tick does for a slice that has nothing due. Shared by the tick itself
// and by translated routines, which take the quiet case without a call.
#pragma once
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// True when a slice of the given cycles ending now has nothing due: every step
// of the full tick but the counting and the host stack check would do nothing.
// Pending interrupts, started timers and the host synchronisation point are
// tested here: devices raise the first and the timer registers start the
// second at any access, and the third moves with host-side synchronisations;
// every other source is folded into tick_quiet_until.
inline bool dc_tick_nothing_due(const DCRuntime& rt, u64 cycles) {
  return rt.sh4_cycles + cycles < rt.tick_quiet_until &&
         (rt.holly_irq_pending[0] | rt.holly_irq_pending[1] | rt.holly_irq_pending[2]) == 0 && rt.tmu_tstr == 0 &&
         (!rt.device_clock_enabled || rt.device_sh4_cycles + cycles < rt.host_next_sync);
}

// The counting of such a slice, as the steps would count it.
inline void dc_tick_count_quiet(DCRuntime& rt, u64 cycles) {
  rt.sh4_cycles += cycles;
  rt.ui_pump_cycles += cycles;
  if (rt.heartbeat_enabled) rt.heartbeat_cycles += cycles;
  if (rt.device_clock_enabled) rt.device_sh4_cycles += cycles;
}

}  // namespace maltavane_generated
