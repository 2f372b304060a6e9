// The device clock: virtual and host-paced device time, vblank events, and
// the bounded catch-up of the sound processor at host synchronisations.
#include "runtime/core/time/device_clock.h"

#include <algorithm>

#include "platform/clock.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/time/arm7_view.h"
#include "runtime/core/time/cdda_clock.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/core/time/time_math.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/video_timing.h"

namespace maltavane_generated {
namespace {

constexpr u64 kNsPerSecond = 1000000000;
constexpr u64 kNsPerMs = 1000000;
constexpr u64 kFirstPhaseBatch = 256;
constexpr u64 kFirstPhaseBatchAfterWrites = 1024;
constexpr u64 kCatchUpRun = 1024;

// Kept at 1 or more so that the vblank due time moves forward on each pass of the loop in
// device_clock_run_spg.
u64 frame_period(DCRuntime& rt) { return at_least_1(pvr_spg_status(rt, rt.sh4_cycles).cycles_per_frame); }

// An unscheduled vblank counts as due, because device_clock_run_spg is also what schedules the
// first one.
bool vblank_check_due(const DCRuntime& rt) {
  return !rt.device_vblank_scheduled || rt.device_sh4_cycles >= rt.device_vblank_due;
}

u64 elapsed_ns(u64 from, u64 to) { return to > from ? to - from : 0; }

// Steps 11.1 of a synchronisation: skips idle time to the AICA timer events
// while no interrupt line is up. Returns true when nothing is due any more.
bool fast_forward_to_timer_events(DCRuntime& rt, u64& due) {
  // With 1000 cycles due and an event 300 away, the timers move by 300, one event is counted and
  // 700 stay due. If that event raised a line, the result is false and the 700 are left for the
  // ARM7 to run.
  for (;;) {
    aica_update_fiq(rt);
    if (arm7_line_raised(rt.arm7) || arm7_in_interrupt_mode(rt.arm7)) return false;
    const u64 e = aica_cycles_to_timer_event(rt);
    // No timer event is coming, so there is nothing to skip towards and the caller must run the
    // processor instead.
    if (e == kU64Max) return false;
    const u64 m = std::min(e, due);
    if (m > 0) aica_host_fast_forward_timers(rt, m);
    due -= m;
    if (m == e) rt.host_aica_ff_events += 1;
    if (due == 0) return true;
    aica_update_fiq(rt);
    if (arm7_line_raised(rt.arm7)) return false;
  }
}

// Catch-up of a synchronisation after its first phase; what it cannot run
// within the budget is given up and counted.
void catch_up(DCRuntime& rt, u64 due, u64 budget) {
  // Each round first skips idle time, then runs the ARM7 for a short stretch, so an interrupt
  // raised by a timer is served before more time is skipped. Only the breaks reach the dropped
  // count below; the returns mean nothing is left due.
  for (;;) {
    if (fast_forward_to_timer_events(rt, due)) return;
    if (budget == 0 || !arm7_can_run(rt)) break;
    const u64 s2 = std::min({due, budget, kCatchUpRun});
    const u64 t0 = dc_steady_ns();
    // Progress is read from the change in aica_cycles, since a run may not match the cycles asked
    // for. The subtractions below are clamped for the same reason: a run past the request must not
    // wrap due or budget.
    const u64 before = rt.aica_cycles;
    if (s2 > 0) device_clock_run_arm7(rt, s2);
    const u64 r = rt.aica_cycles - before;
    const u64 t1 = dc_steady_ns();
    rt.host_aica_exec_cycles += r;
    rt.host_aica_ns += elapsed_ns(t0, t1);
    // A run without progress would repeat forever, so it ends the catch-up.
    if (s2 == 0 || r == 0) break;
    due -= std::min(r, due);
    aica_host_mixer_pace(rt, t1);
    budget -= std::min(r, budget);
    if (due == 0) return;
  }
  rt.host_aica_dropped += due;
}

}  // namespace

// Restarts device time from zero in the chosen mode. The SH-4 cycle count and the SPG base go back
// to zero together with it, and host_paced has no effect unless enabled is set.
void dc_device_clock_enable(DCRuntime& rt, bool enabled, bool host_paced) {
  const bool host = enabled && host_paced;
  const u64 now = dc_steady_ns();
  rt.device_clock_enabled = enabled ? 1 : 0;
  rt.device_clock_host = host ? 1 : 0;
  rt.tick_quiet_until = 0;
  rt.device_sh4_cycles = 0;
  rt.aica_cycle_carry = 0;
  rt.aica_cycles = 0;
  rt.device_vblank_due = 0;
  rt.device_vblank_scheduled = 0;
  rt.device_vblanks = 0;
  rt.device_ms_cycles = 0;
  rt.host_syncs = 0;
  rt.host_aica_exec_cycles = 0;
  rt.host_aica_ns = 0;
  rt.host_aica_dropped = 0;
  rt.host_aica_ff_cycles = 0;
  rt.host_aica_ff_events = 0;
  rt.host_firmware_runs = 0;
  rt.pvr_clock_ticks = 0;
  rt.host_last_ns = host ? now : 0;
  // Device time was just set to 0, so one quantum is the first synchronisation point.
  rt.host_next_sync = host ? at_least_1(rt.host_sync_quantum) : 0;
  // Writes made before this point do not count as new at the first synchronisation.
  rt.host_aica_writes_seen = arm7_sh4_write_count(rt);
  rt.sh4_cycles = 0;
  rt.spg_base_cycles = 0;
  for (u32& v : rt.spg_last) v = 0;
  rt.spg_rebases = 0;
  // host audio clock: start time and remainder, then its three counters
  const bool host_audio = host && rt.audio_play;
  rt.audio_clock_host = host_audio ? 1 : 0;
  rt.host_audio_clock[0] = host_audio ? now : 0;
  rt.host_audio_clock[1] = 0;
  for (u64& c : rt.host_audio_sync_counts) c = 0;
}

void dc_device_clock_set_rates(DCRuntime& rt, u64 sh4_hz, u64 aica_hz) {
  rt.sh4_clock_hz = at_least_1(sh4_hz);
  rt.aica_clock_hz = at_least_1(aica_hz);
  rt.aica_cycle_carry = 0;
  // The pending vblank and the carry belong to the old rates; the next device_clock_run_spg
  // schedules a whole frame from the current device time.
  rt.device_vblank_scheduled = 0;
  rt.device_vblank_due = rt.device_sh4_cycles;
  rt.tick_quiet_until = 0;
}

// Zero milliseconds only synchronises, and only when host-paced. With the clock off, just the ARM7
// runs for the span.
void dc_device_clock_advance_ms(DCRuntime& rt, u64 ms) {
  rt.tick_quiet_until = 0;
  if (ms == 0) {
    if (rt.device_clock_enabled && rt.device_clock_host) dc_device_clock_sync_host(rt);
    return;
  }
  if (!rt.device_clock_enabled) {
    device_clock_run_arm7(rt, mul_div(ms, at_least_1(rt.aica_clock_hz), 1000));
    return;
  }
  const u64 hz = at_least_1(rt.sh4_clock_hz);
  // Whole and leftover thousands of the rate are multiplied apart, with the same result as ms * hz
  // / 1000: 3 ms at 1500 Hz give 3 + 1 = 4 cycles.
  const u64 c = sat_add(sat_mul(ms, hz / 1000), mul_div(ms, hz % 1000, 1000));
  rt.device_ms_cycles += c;
  if (rt.device_clock_host) {
    rt.device_sh4_cycles += c;
    device_clock_run_spg(rt);
    // The sleep lets host time pass by the same span, so the synchronisation after it finds sound
    // cycles due.
    platform::sleep_ns(sat_mul(ms, kNsPerMs));
    dc_device_clock_sync_host(rt);
  } else {
    device_clock_advance_arm7(rt, c);
    device_clock_run_spg(rt);
  }
}

void device_clock_run_spg(DCRuntime& rt) {
  if (!rt.device_clock_enabled) return;
  if (!rt.device_vblank_scheduled) {
    rt.device_vblank_scheduled = 1;
    rt.device_vblank_due = sat_add(rt.device_sh4_cycles, frame_period(rt));
  }
  // Raises one vblank for each frame passed. With a due time and period of 1000 and device time at
  // 2500, two are raised and the next is due at 3000. The due time moves on before pvr_vblank is
  // called.
  while (rt.device_sh4_cycles >= rt.device_vblank_due) {
    const u64 next = sat_add(rt.device_vblank_due, frame_period(rt));
    if (next == rt.device_vblank_due) break;  // device time at the end of the u64 range
    rt.device_vblank_due = next;
    rt.device_vblanks += 1;
    rt.pvr_clock_ticks += 1;
    pvr_vblank(rt);
  }
}

u64 dc_host_sync_budget(const DCRuntime& rt) {
  const u64 q = at_least_1(rt.host_sync_quantum);
  // Rounds the quantum up to whole steps: 262144 cycles give 1 step, 300000 give 2, and the count
  // stops at 16. A longer quantum thus gets a larger catch-up budget.
  const u64 steps =
      std::clamp<u64>(q / kHostSyncBudgetStep + (q % kHostSyncBudgetStep != 0), 1, kHostSyncBudgetMaxSteps);
  return sat_mul(at_least_1(rt.host_max_catchup), steps);
}

void dc_device_clock_sync_host(DCRuntime& rt) {
  if (!rt.device_clock_enabled || !rt.device_clock_host) return;
  // Set before the early return below, so every host-paced call moves the next point on.
  rt.host_next_sync = sat_add(rt.device_sh4_cycles, at_least_1(rt.host_sync_quantum));
  const u64 now = dc_steady_ns();
  dc_gdrom_sync_host(rt, now);
  aica_host_mixer_pace(rt, now);
  dc_audio_probe_periodic_flush(rt, now);
  // Without an earlier host time there is no span to catch up, so this call only records the
  // starting point.
  if (rt.host_last_ns == 0) {
    rt.host_aica_writes_seen = arm7_sh4_write_count(rt);
    rt.host_last_ns = now;
    return;
  }
  // 128-bit product: a long host stall must not wrap the cycles due.
  u64 due = mul_div(at_least_1(rt.aica_clock_hz), elapsed_ns(rt.host_last_ns, now), kNsPerSecond);
  rt.host_last_ns = now;
  if (due != 0) {
    u64 budget = dc_host_sync_budget(rt);
    if (arm7_can_run(rt)) {
      const u64 writes = arm7_sh4_write_count(rt);
      // New SH-4 writes to sound RAM since the last synchronisation earn the firmware a longer
      // first run.
      const u64 batch = writes != rt.host_aica_writes_seen ? kFirstPhaseBatchAfterWrites : kFirstPhaseBatch;
      const u64 t0 = dc_steady_ns();
      const u64 r = aica_host_execute_firmware(rt, std::min({due, budget, batch}));
      const u64 t1 = dc_steady_ns();
      rt.host_aica_ns += elapsed_ns(t0, t1);
      rt.host_aica_writes_seen = arm7_sh4_write_count(rt);
      rt.host_firmware_runs += 1;
      due -= std::min(r, due);
      aica_host_mixer_pace(rt, t1);
      budget -= std::min(r, budget);
    }
    if (due != 0) catch_up(rt, due, budget);
  }
  rt.host_syncs += 1;
}

void dc_device_clock_tick(DCRuntime& rt, u64 cycles, bool timed) {
  const u64 t0 = timed ? dc_steady_ns() : 0;
  if (!rt.device_clock_enabled) {
    aica_tick_arm7(rt, cycles);
    if (timed) rt.perf_device_ns += elapsed_ns(t0, dc_steady_ns());
    return;
  }
  // Virtual time runs the ARM7 with every non-empty slice; host-paced time below only counts the
  // slice and leaves the ARM7 to the synchronisation.
  if (!rt.device_clock_host) {
    if (cycles != 0) device_clock_advance_arm7(rt, cycles);
    if (vblank_check_due(rt)) device_clock_run_spg(rt);
    if (timed) {
      const u64 spent = elapsed_ns(t0, dc_steady_ns());
      rt.perf_pvr_clock_ns += spent;
      rt.perf_device_ns += spent;
    }
    return;
  }
  rt.device_sh4_cycles += cycles;
  if (vblank_check_due(rt)) device_clock_run_spg(rt);
  // Zero means no synchronisation point is set yet.
  if (rt.host_next_sync == 0) rt.host_next_sync = sat_add(rt.device_sh4_cycles, at_least_1(rt.host_sync_quantum));
  // Splits the timed span: vblank work before t1, synchronisation after it, and both parts go into
  // perf_device_ns.
  const u64 t1 = timed ? dc_steady_ns() : 0;
  if (timed) {
    rt.perf_pvr_clock_ns += elapsed_ns(t0, t1);
    rt.perf_device_ns += elapsed_ns(t0, t1);
  }
  if (rt.device_sh4_cycles >= rt.host_next_sync) {
    dc_device_clock_sync_host(rt);
    if (timed) {
      const u64 spent = elapsed_ns(t1, dc_steady_ns());
      rt.perf_host_sync_ns += spent;
      rt.perf_device_ns += spent;
    }
  }
}

}  // namespace maltavane_generated
