// Placeholder tick: the accumulator and the interrupt offer only. The time
// work replaces this file.
#include "runtime/core/tick.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/holly_irq.h"

namespace maltavane_generated {
namespace {
thread_local SH4Context* t_current_tick_context = nullptr;
}

SH4Context* dc_current_tick_context() { return t_current_tick_context; }
void dc_set_current_tick_context(SH4Context* ctx) { t_current_tick_context = ctx; }

// Returns false while the charged cycles stay below the quantum. The whole sum goes to the full
// tick, with no remainder kept: at a quantum of 100, blocks of 60 and 70 pass on 130 and restart
// from 0.
bool dc_runtime_tick(SH4Context& ctx, DCRuntime& rt, u64 cycles) {
  rt.blocks_entered += 1;
  rt.tick_cycles += cycles;
  const u64 q = rt.tick_quantum == 0 ? 1 : rt.tick_quantum;
  if (rt.tick_cycles < q) return false;
  const u64 n = rt.tick_cycles;
  rt.tick_cycles = 0;
  rt.ticks += 1;
  return dc_runtime_tick_full(ctx, rt, n);
}

bool dc_runtime_tick_full(SH4Context& ctx, DCRuntime& rt, u64 cycles) {
  // Set before the interrupt offer, so code reached from there can get this context through
  // dc_current_tick_context.
  t_current_tick_context = &ctx;
  rt.sh4_cycles += cycles;
  if (rt.holly_irq_pending[0] | rt.holly_irq_pending[1] | rt.holly_irq_pending[2])
    return sh4_try_holly_interrupt(ctx, rt);
  return false;
}

}  // namespace maltavane_generated
