// The run-time tick. The accumulator charges block cycles against the tick
// quantum; the full tick advances every time-driven device by the slice and
// finally offers pending Holly interrupts to the CPU.
#include "runtime/core/time/tick.h"

#include <algorithm>
#include <stdexcept>

#include "platform/fpu.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/host_stack.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/mmio/tmu.h"
#include "runtime/core/time/arm7_view.h"
#include "runtime/core/time/cdda_clock.h"
#include "runtime/core/time/device_clock.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/core/time/tick_gate.h"
#include "runtime/devices/device_services.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

thread_local SH4Context* t_current_tick_context = nullptr;

u64 since(u64 from, u64 to) { return to > from ? to - from : 0; }

// Sampling gate of the performance profile: true when this tick is timed.
bool perf_gate(DCRuntime& rt) {
  if (!rt.perf_enabled) return false;
  if (rt.perf_countdown > 1) {
    rt.perf_countdown -= 1;
    return false;
  }
  rt.perf_countdown = rt.perf_stride == 0 ? 1 : rt.perf_stride;
  rt.perf_samples += 1;
  rt.perf_hot_pcs[rt.cur_block_pc] += 1;
  return true;
}

void render_completion_step(DCRuntime& rt) {
  if (!rt.pvr_render_done_pending) return;
  const u64 now = rt.sh4_cycles + rt.tick_cycles;
  if (now < rt.pvr_render_done_due) return;
  rt.pvr_render_done_ticks += 1;
  rt.pvr_render_done_late_cycles += now - rt.pvr_render_done_due;
  pvr_complete_render(rt);
}

void window_pump_step(DCRuntime& rt, u64 cycles) {
  rt.ui_pump_cycles += cycles;
  const u64 interval = rt.ui_pump_interval == 0 ? 1 : rt.ui_pump_interval;
  if (rt.ui_pump_cycles < interval) return;
  rt.ui_pump_cycles %= interval;
  pvr_pump_window_messages(rt, false);
}

// The heartbeat's own bookkeeping (cycle gate, interval, line count and
// time) lives here; the line itself and the hot-PC report are printed by
// their owners.
void heartbeat_step(DCRuntime& rt, u64 cycles) {
  if (!rt.heartbeat_enabled) return;
  rt.heartbeat_cycles += cycles;
  if (rt.heartbeat_cycles < kHeartbeatCheckCycles) return;
  rt.heartbeat_cycles = 0;
  const u64 now = dc_steady_ns();
  if (rt.heartbeat_last_ns != 0 && since(rt.heartbeat_last_ns, now) < rt.heartbeat_interval_ns) return;
  rt.heartbeat_count += 1;
  rt.heartbeat_last_ns = now;
  dc_heartbeat_print_line(rt, now);
  dc_hotpc_report_if_due(rt);
}

bool holly_pending(const DCRuntime& rt) {
  return (rt.holly_irq_pending[0] | rt.holly_irq_pending[1] | rt.holly_irq_pending[2]) != 0;
}

// The sh4_cycles value up to which every step of the full tick but the
// counting is known to do nothing, or 0 when some step must run every tick.
// Each source that can fall due is either a deadline here or a reason for 0;
// what can change a source between ticks (a register write, a plug-in load,
// an option) clears rt.tick_quiet_until; Holly's pending words and the timer
// start register are tested at the gate itself.
u64 quiet_until(DCRuntime& rt) {
  if (rt.tmu_tstr != 0 || rt.pvr_render_done_pending || rt.host_status_window || rt.perf_enabled) return 0;
  if (dc_ipbin_guard_armed(rt) || dc_hotpc_sampling(rt)) return 0;
  u64 until = dc_modem_quiet_until(rt);
  if (rt.device_clock_enabled) {
    // Host-paced: device time counts with the slices up to the next vblank
    // and the next host synchronisation (which runs the sound CPU and the
    // CD-DA player; the gate tests it). The virtual clock runs the sound CPU
    // every tick.
    if (!rt.device_clock_host || !rt.device_vblank_scheduled) return 0;
    if (rt.device_sh4_cycles >= rt.device_vblank_due) return 0;
    until = std::min(until, rt.sh4_cycles + (rt.device_vblank_due - rt.device_sh4_cycles));
  } else {
    if (rt.gd.cdda_playing && !rt.gd.cdda_paused) return 0;
    if (arm7_can_run(rt)) return 0;
  }
  const u64 interval = rt.ui_pump_interval == 0 ? 1 : rt.ui_pump_interval;
  if (rt.ui_pump_cycles >= interval) return 0;
  until = std::min(until, rt.sh4_cycles + (interval - rt.ui_pump_cycles));
  if (rt.heartbeat_enabled) {
    if (rt.heartbeat_cycles >= kHeartbeatCheckCycles) return 0;
    until = std::min(until, rt.sh4_cycles + (kHeartbeatCheckCycles - rt.heartbeat_cycles));
  }
  return until;
}

}  // namespace

SH4Context* dc_current_tick_context() { return t_current_tick_context; }
void dc_set_current_tick_context(SH4Context* ctx) { t_current_tick_context = ctx; }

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

namespace {

// Every step of the full tick, in order.
[[gnu::noinline]] bool tick_full_steps(SH4Context& ctx, DCRuntime& rt, u64 cycles) {
  rt.tick_quiet_until = 0;  // stays 0 when a step throws

  // Everything below is host work: devices, reports and the interrupt offer
  // compute in the host's own floating-point mode, not the guest's.
  platform::HostFpuDefaultScope host_fpu;
  t_current_tick_context = &ctx;
  rt.cur_block_pc = ctx.pc;
  dc_ipbin_guard_tick(ctx, rt);
  rt.sh4_cycles += cycles;
  dc_modem_tick(rt);
  render_completion_step(rt);
  dc_hotpc_sample(ctx, rt);

  const bool timed = perf_gate(rt);
  const u64 t0 = timed ? dc_steady_ns() : 0;
  u64 mark = t0;
  auto lap = [&](u64& sum) {
    const u64 now = dc_steady_ns();
    sum += since(mark, now);
    mark = now;
  };

  window_pump_step(rt, cycles);
  if (timed) lap(rt.perf_ui_ns);

  if (rt.tmu_tstr != 0) tmu_advance(rt, cycles);
  dc_gdrom_tick(rt, cycles);
  if (timed) lap(rt.perf_tmu_gd_ns);

  if (rt.host_status_window && dc_host_status_closed_by_user())
    throw std::runtime_error("Host status window closed by user");
  heartbeat_step(rt, cycles);

  dc_device_clock_tick(rt, cycles, timed);
  if (timed) mark = dc_steady_ns();

  const bool taken = holly_pending(rt) && sh4_try_holly_interrupt(ctx, rt);
  if (timed) {
    lap(rt.perf_irq_ns);
    rt.perf_tick_ns += since(t0, mark);
  }
  rt.tick_quiet_until = quiet_until(rt);
  return taken;
}

}  // namespace

bool dc_runtime_tick_full(SH4Context& ctx, DCRuntime& rt, u64 cycles) {
  // Nothing due: the same counting as the steps below would do, and the
  // host stack check, which no deadline can stand for.
  if (dc_tick_nothing_due(rt, cycles)) [[likely]] {
    t_current_tick_context = &ctx;
    rt.cur_block_pc = ctx.pc;
    dc_host_stack_check(ctx);
    dc_tick_count_quiet(rt, cycles);
    return false;
  }
  return tick_full_steps(ctx, rt, cycles);
}

}  // namespace maltavane_generated
