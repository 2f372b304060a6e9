/*
 * Checks how guest cycles turn into ticks and what a tick does with them. dc_runtime_tick gathers
 * the cycles of blocks until the quantum is reached, while dc_runtime_tick_full takes one slice at
 * once and moves the clock, window pump, timers, disc audio, render deadline and interrupts on by
 * it. Most tests call the full tick with slices chosen so that the counts can be worked out by
 * hand. Tests that depend on host time install a fake clock. The last one runs two machines side
 * by side to show that skipping idle steps changes nothing.
 */
#include <gtest/gtest.h>

#include <random>

#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/time/device_clock.h"
#include "runtime/pvr/pvr_services.h"
#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::FakeClock;
using time_test::make_context;
using time_test::make_runtime;

// With a quantum of 0 or 1 each 10-cycle block is a tick of its own, so nothing is left in
// tick_cycles between calls.
TEST(Tick, QuantumZeroBehavesAsOne) {
  for (u32 quantum : {0u, 1u}) {
    auto rt = make_runtime();
    rt->tick_quantum = quantum;
    SH4Context ctx = make_context();
    for (int i = 1; i <= 5; ++i) {
      EXPECT_FALSE(dc_runtime_tick(ctx, *rt, 10));
      EXPECT_EQ(rt->ticks, static_cast<u64>(i)) << "quantum " << quantum;
      EXPECT_EQ(rt->sh4_cycles, 10u * i);
      EXPECT_EQ(rt->tick_cycles, 0u);
      EXPECT_EQ(rt->blocks_entered, static_cast<u64>(i));
    }
  }
}

TEST(Tick, Quantum256WithTenCycleBlocks) {
  auto rt = make_runtime();
  rt->tick_quantum = 256;
  SH4Context ctx = make_context();
  // 25 blocks make 250 cycles, still below 256. Until the quantum is reached they wait in
  // tick_cycles and sh4_cycles does not move, so it can lag behind the blocks entered.
  for (int i = 1; i <= 25; ++i) {
    EXPECT_FALSE(dc_runtime_tick(ctx, *rt, 10));
    ASSERT_EQ(rt->ticks, 0u) << "block " << i;
  }
  EXPECT_EQ(rt->tick_cycles, 250u);
  EXPECT_EQ(rt->sh4_cycles, 0u);
  EXPECT_FALSE(dc_runtime_tick(ctx, *rt, 10));
  EXPECT_EQ(rt->ticks, 1u);
  EXPECT_EQ(rt->sh4_cycles, 260u);  // the whole accumulated slice, beyond the quantum
  EXPECT_EQ(rt->tick_cycles, 0u);
  EXPECT_EQ(rt->blocks_entered, 26u);
}

TEST(Tick, RecordsContextAndBlockPc) {
  auto rt = make_runtime();
  SH4Context ctx = make_context(0x8C0ABCDEu);
  dc_runtime_tick_full(ctx, *rt, 5);
  // The tick records the address of the caller's context, not a copy.
  EXPECT_EQ(dc_current_tick_context(), &ctx);
  EXPECT_EQ(rt->cur_block_pc, 0x8C0ABCDEu);
  dc_set_current_tick_context(nullptr);
  EXPECT_EQ(dc_current_tick_context(), nullptr);
}

// Sets up a running timer, playing disc audio, a render completion and a pending interrupt, then
// ticks by zero cycles. What counts cycles must stand still; what only compares or tests for
// pending work must still run.
TEST(Tick, ZeroCycleSliceAdvancesNoClockButOffersInterrupts) {
  auto rt = make_runtime();
  rt->tmu_tstr = 1;
  rt->tmu[0].tcnt = 5;
  rt->gd.cdda_playing = 1;
  rt->gd.cdda_end_fad = 1000000;
  const u32 fad = rt->gd.current_fad;
  rt->pvr_render_done_pending = 1;
  // A deadline of 0 is already reached while sh4_cycles is 0.
  rt->pvr_render_done_due = 0;
  rt->holly_irq_pending[0] = 0x80000;
  rt->holly_irq_masks[0] = 0x80000;  // level 2
  SH4Context ctx = make_context();
  // make_context starts with BL and the full interrupt mask set, which hold interrupts back;
  // clearing SR lets the pending one in.
  ctx.sr = 0;
  ctx.vbr = 0x8C000000u;

  EXPECT_TRUE(dc_runtime_tick_full(ctx, *rt, 0));
  EXPECT_EQ(rt->sh4_cycles, 0u);
  EXPECT_EQ(rt->tmu[0].tcnt, 5u);
  EXPECT_EQ(rt->tmu[0].counts, 0u);
  EXPECT_EQ(rt->gd.current_fad, fad);
  EXPECT_EQ(rt->pvr_render_done_ticks, 1u);  // the deadline was still checked
  // Interrupts enter at VBR + 0x600, here 0x8C000000 + 0x600.
  EXPECT_EQ(ctx.pc, 0x8C000600u);
  EXPECT_EQ(rt->exception_taken, 1);
}

// The same open masks and SR serve both halves. Only the pending bit set in between makes the
// second tick return true, which is how a tick reports a taken interrupt.
TEST(Tick, NoPendingWordMeansNoInterruptWhateverTheMasks) {
  auto rt = make_runtime();
  for (u32& m : rt->holly_irq_masks) m = 0xFFFFFFFFu;
  SH4Context ctx = make_context();
  ctx.sr = 0;
  EXPECT_FALSE(dc_runtime_tick_full(ctx, *rt, 100));
  EXPECT_EQ(rt->exception_taken, 0);
  EXPECT_EQ(rt->holly_irq_accepts, 0u);
  rt->holly_irq_pending[1] = 1;
  EXPECT_TRUE(dc_runtime_tick_full(ctx, *rt, 100));
  EXPECT_EQ(rt->holly_irq_accepts, 1u);
}

TEST(Tick, CddaGuestClock) {
  // At 75 sectors a second and 200 MHz a sector lasts 2,666,666.67 cycles, which is no whole
  // number. So 75 times the cycles is added up, each 200,000,000 is a sector and the rest is
  // carried: 5,333,334 cycles give 400,000,050, which is 2 sectors and 50 left.
  struct Case {
    u64 cycles;
    u32 sectors;
    u64 remainder;
  } cases[] = {
      {2666667, 1, 25},         // 75 x 2,666,667 = 200,000,025
      {2666666, 0, 199999950},  // just short of a sector
      {5333334, 2, 50},
      {200000000, 75, 0},
  };
  for (const Case& c : cases) {
    auto rt = make_runtime();
    rt->gd.cdda_playing = 1;
    // The end lies far ahead, so playback cannot finish inside the slice and cut the count short.
    rt->gd.cdda_end_fad = 1000000;
    const u32 fad = rt->gd.current_fad;
    SH4Context ctx = make_context();
    dc_runtime_tick_full(ctx, *rt, c.cycles);
    EXPECT_EQ(rt->gd.current_fad - fad, c.sectors) << c.cycles;
    EXPECT_EQ(rt->gd.cdda_guest_remainder, c.remainder) << c.cycles;
  }
}

TEST(Tick, CddaGuestClockGates) {
  enum Setup { Paused, Stopped, HostPaced, VirtualClock, ZeroRate };
  struct Case {
    Setup setup;
    u32 sectors;
  } cases[] = {{Paused, 0}, {Stopped, 0}, {HostPaced, 0}, {VirtualClock, 1}, {ZeroRate, 1}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    rt->gd.cdda_playing = c.setup == Stopped ? 0 : 1;
    rt->gd.cdda_paused = c.setup == Paused ? 1 : 0;
    rt->gd.cdda_end_fad = 1000000;
    if (c.setup == HostPaced) {
      rt->device_clock_enabled = 1;
      rt->device_clock_host = 1;
    }
    if (c.setup == VirtualClock) rt->device_clock_enabled = 1;
    if (c.setup == ZeroRate) rt->sh4_clock_hz = 0;  // counts as 200 MHz
    const u32 fad = rt->gd.current_fad;
    SH4Context ctx = make_context();
    dc_runtime_tick_full(ctx, *rt, 2666667);
    EXPECT_EQ(rt->gd.current_fad - fad, c.sectors) << "setup " << c.setup;
  }
}

// Completion is noticed only at the end of a slice. The second one ends at 900 + 250 = 1150, so
// the deadline of 1000 is reported 150 cycles late.
TEST(Tick, RenderDeadlineInsideTheSliceCompletesAtItsEnd) {
  auto rt = make_runtime();
  rt->pvr_render_done_pending = 1;
  rt->pvr_render_done_due = 1000;
  SH4Context ctx = make_context();
  dc_runtime_tick_full(ctx, *rt, 900);
  EXPECT_EQ(rt->pvr_render_done_ticks, 0u);
  EXPECT_EQ(rt->pvr_render_done_pending, 1);
  dc_runtime_tick_full(ctx, *rt, 250);  // the deadline falls 100 cycles into this slice
  EXPECT_EQ(rt->pvr_render_done_ticks, 1u);
  EXPECT_EQ(rt->pvr_render_done_late_cycles, 150u);
  EXPECT_EQ(rt->pvr_render_done_pending, 0);
}

// The pump subtracts from its counter and does not clear it. Five slices of 900,000 reach
// 2,700,000 at the third, keep 700,000, and reach 2,500,000 at the fifth, leaving 500,000;
// clearing would leave 1,800,000. With an interval of 0 nothing is counted.
TEST(Tick, WindowPumpKeepsTheRemainder) {
  struct Case {
    u64 interval;
    u64 slice;
    int slices;
    u64 remainder;
  } cases[] = {
      {2000000, 500000, 3, 1500000}, {2000000, 2500000, 1, 500000}, {2000000, 900000, 5, 500000}, {0, 7, 3, 0}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    rt->ui_pump_interval = c.interval;
    SH4Context ctx = make_context();
    for (int i = 0; i < c.slices; ++i) dc_runtime_tick_full(ctx, *rt, c.slice);
    EXPECT_EQ(rt->ui_pump_cycles, c.remainder) << c.slice;
  }
}

TEST(Tick, TimersRunOnlyWhileStarted) {
  auto rt = make_runtime();
  SH4Context ctx = make_context();
  rt->tmu[0].tcnt = 100;
  dc_runtime_tick_full(ctx, *rt, 160);
  EXPECT_EQ(rt->tmu[0].tcnt, 100u);
  rt->tmu_tstr = 1;
  // One count takes 16 cycles at the reset prescaler, so 160 cycles lower the counter by 10. The
  // 160 cycles that passed while it was stopped are not made up.
  dc_runtime_tick_full(ctx, *rt, 160);
  EXPECT_EQ(rt->tmu[0].tcnt, 90u);
}

// A countdown from the stride picks every stride-th tick: 640 ticks at 64 give 10 samples and 63
// give none. A stride of 0 samples each tick, as 1 does.
TEST(Tick, PerfSamplingStride) {
  struct Case {
    u32 stride;
    int ticks;
    u64 samples;
  } cases[] = {{64, 640, 10}, {64, 63, 0}, {1, 7, 7}, {0, 7, 7}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    rt->perf_enabled = 1;
    rt->perf_stride = c.stride;
    rt->perf_countdown = c.stride;
    SH4Context ctx = make_context(0x8C001234u);
    for (int i = 0; i < c.ticks; ++i) dc_runtime_tick_full(ctx, *rt, 10);
    EXPECT_EQ(rt->perf_samples, c.samples) << c.stride;
    // A PC enters the table only with a sample, so a run without samples must leave no entry with
    // a count of zero.
    EXPECT_EQ(rt->perf_hot_pcs.count(0x8C001234u), c.samples ? 1u : 0u);
    if (c.samples) {
      EXPECT_EQ(rt->perf_hot_pcs.at(0x8C001234u), c.samples);
    }
  }
}

TEST(Tick, TimedTickChargesEachStep) {
  // The time between two neighbouring reads is always 10, so each charged step shows 10 and an
  // extra or lost clock read changes a total.
  FakeClock clock(1000, 10);  // every clock read moves time on by 10 ns
  struct Case {
    bool device_clock, host_paced;
    u64 pvr_clock, host_sync;
  } cases[] = {{false, false, 0, 0}, {true, false, 10, 0}, {true, true, 10, 0}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    if (c.device_clock) dc_device_clock_enable(*rt, true, c.host_paced);
    rt->perf_enabled = 1;
    // A countdown of 1 makes the very first tick the sampled one, and only sampled ticks are timed
    // here.
    rt->perf_stride = rt->perf_countdown = 1;
    SH4Context ctx = make_context();
    dc_runtime_tick_full(ctx, *rt, 100);
    EXPECT_EQ(rt->perf_samples, 1u);
    EXPECT_EQ(rt->perf_ui_ns, 10u);
    EXPECT_EQ(rt->perf_tmu_gd_ns, 10u);
    EXPECT_EQ(rt->perf_device_ns, 10u);
    EXPECT_EQ(rt->perf_pvr_clock_ns, c.pvr_clock);
    EXPECT_EQ(rt->perf_host_sync_ns, c.host_sync);
    EXPECT_EQ(rt->perf_irq_ns, 10u);
    // gate, pump, timers, device start, device end, irq start, irq end: six steps of 10 ns
    EXPECT_EQ(rt->perf_tick_ns, 60u);
  }
}

// The fake clock steps by 1 on each read, so a value still at 5000 after 100 ticks proves that no
// tick read it.
TEST(Tick, UntimedTicksReadNoClock) {
  FakeClock clock(5000, 1);
  auto rt = make_runtime();
  SH4Context ctx = make_context();
  for (int i = 0; i < 100; ++i) dc_runtime_tick_full(ctx, *rt, 256);
  EXPECT_EQ(clock.now(), 5000u);
}

// Two gates stand before a heartbeat: first 200,000 guest cycles, then one second of host time.
// The clock is read only after the first gate, which keeps most ticks cheap.
TEST(Tick, HeartbeatChecksTheClockEvery200000Cycles) {
  FakeClock clock(7000000000ull);
  auto rt = make_runtime();
  rt->heartbeat_enabled = 1;
  SH4Context ctx = make_context();
  dc_runtime_tick_full(ctx, *rt, 199999);
  EXPECT_EQ(rt->heartbeat_count, 0u);
  EXPECT_EQ(rt->heartbeat_cycles, 199999u);
  dc_runtime_tick_full(ctx, *rt, 1);  // the first check prints at once
  EXPECT_EQ(rt->heartbeat_count, 1u);
  EXPECT_EQ(rt->heartbeat_last_ns, 7000000000ull);
  EXPECT_EQ(rt->heartbeat_cycles, 0u);

  clock.advance(999999999);  // interval not yet passed
  // The cycle gate opens but the clock is 1 ns short of a second, so nothing is printed. The cycle
  // count starts again all the same, and the next check needs another 200,000 cycles.
  dc_runtime_tick_full(ctx, *rt, 300000);
  EXPECT_EQ(rt->heartbeat_count, 1u);
  EXPECT_EQ(rt->heartbeat_cycles, 0u);
  clock.advance(1);
  dc_runtime_tick_full(ctx, *rt, 100000);
  EXPECT_EQ(rt->heartbeat_count, 1u);  // below 200,000 cycles: no check
  dc_runtime_tick_full(ctx, *rt, 100000);
  EXPECT_EQ(rt->heartbeat_count, 2u);
  EXPECT_EQ(rt->heartbeat_last_ns, 8000000000ull);

  rt->heartbeat_enabled = 0;
  dc_runtime_tick_full(ctx, *rt, 500000);
  // While the heartbeat is off, cycles are not gathered, so turning it on later does not start
  // with old ones.
  EXPECT_EQ(rt->heartbeat_cycles, 0u);
}

TEST(Tick, ClockOffRunsTheArm7ThroughTheDivider) {
  auto rt = make_runtime();
  rt->arm7_enabled = 1;
  rt->arm7_in_reset = 0;
  SH4Context ctx = make_context();
  dc_runtime_tick_full(ctx, *rt, 10);  // divider 4: 2 ARM7 cycles, carry 2
  EXPECT_EQ(rt->aica_sh4_div_carry, 2u);
  // The carry joins the next slice: 2 + 7 = 9 gives 2 ARM7 cycles and leaves 1. Dropping it would
  // leave 3 and slowly lose ARM7 time.
  dc_runtime_tick_full(ctx, *rt, 7);
  EXPECT_EQ(rt->aica_sh4_div_carry, 1u);
  EXPECT_EQ(rt->aica_cycles, 0u);  // not counted with the clock off
}

// The full tick skips its steps while nothing is due. Two machines get the
// same seeded schedule of slices and events (timer starts, interrupts, render
// completions, modem accesses and dialling, interrupt returns, with and
// without host-paced device time); the second
// one's every tick runs all its steps. After every tick both agree on every
// counter, clock, device and CPU field the steps touch.
namespace {

// The defaulted comparison covers each member, so a field added here is checked without further
// code.
struct TickState {
  u64 sh4_cycles, ui_pump_cycles, heartbeat_cycles, heartbeat_count, render_ticks, render_late, accepts;
  u32 pending, pc, sr, spc, cur_block_pc, tcnt, modem_state, modem_substate;
  u64 tmu_counts, tmu_underflows, tmu_remainder, device_sh4_cycles, device_vblanks, host_syncs;
  u8 exception_taken, modem_reg_0e;
  bool operator==(const TickState&) const = default;
};

TickState state_of(const DCRuntime& rt, const SH4Context& ctx) {
  // Values are matched to members by position. Two of the same type in the wrong order would still
  // compile and only make a failure point at the wrong field.
  return TickState{rt.sh4_cycles,
                   rt.ui_pump_cycles,
                   rt.heartbeat_cycles,
                   rt.heartbeat_count,
                   rt.pvr_render_done_ticks,
                   rt.pvr_render_done_late_cycles,
                   rt.holly_irq_accepts,
                   rt.holly_irq_pending[0],
                   ctx.pc,
                   ctx.sr,
                   ctx.spc,
                   rt.cur_block_pc,
                   rt.tmu[1].tcnt,
                   rt.modem_state,
                   rt.modem_substate,
                   rt.tmu[1].counts,
                   rt.tmu[1].underflows,
                   rt.tmu[1].prescale_remainder,
                   rt.device_sh4_cycles,
                   rt.device_vblanks,
                   rt.host_syncs,
                   rt.exception_taken,
                   rt.modem_regs[0x0E]};
}

}  // namespace

TEST(Tick, SkippingWhileNothingIsDueChangesNoOutcome) {
  FakeClock clock(5'000'000'000ull);  // host time stands still: heartbeat lines are the same in both
  // The seed also picks the setup: odd seeds turn the heartbeat on and multiples of 3 the
  // host-paced device clock. So 3 has both, 6 only the device clock, 1 only the heartbeat and 2
  // neither.
  for (u32 seed : {1u, 2u, 3u, 6u, 17u, 1234u, 99991u}) {
    std::mt19937 rng(seed);
    auto gated = make_runtime();
    auto full = make_runtime();
    SH4Context gctx = make_context();
    SH4Context fctx = make_context();
    for (DCRuntime* rt : {gated.get(), full.get()}) {
      // A short interval makes the pump fall due often, as the slices stay below 4000 cycles.
      rt->ui_pump_interval = 7000;
      rt->pvr_render_done_scheduled = 1;
      rt->holly_irq_masks[0] = 0xFFFFFFFFu;  // every normal interrupt at level 2
      rt->tmu[1].tcnt = rt->tmu[1].tcor = 3000;
      if (seed % 2) dc_diag_heartbeat_enable(*rt, 1000);
      if (seed % 3 == 0) {  // host-paced device time: vblanks and host synchronisations
        dc_device_clock_enable(*rt, true, true);
        rt->host_sync_quantum = 50000;
      }
    }
    // Interrupts are open from the start: MD is set while BL and the interrupt mask are clear.
    gctx.sr = fctx.sr = 0x40000000u;
    u64 fast_ticks = 0;
    for (int step = 0; step < 4000; ++step) {
      // Both numbers are drawn once per step, before the loop over the two machines, so each gets
      // the same event. Values 0 to 6 are events; the other 17 of 24 are ticks.
      const u32 what = rng() % 24;
      const u32 arg = rng();
      bool taken[2] = {false, false};
      for (int side = 0; side < 2; ++side) {
        DCRuntime& rt = side == 0 ? *gated : *full;
        SH4Context& ctx = side == 0 ? gctx : fctx;
        switch (what) {
          case 0: dc_write8(rt, 0xFFD80004u, static_cast<u8>(arg & 2u)); break;  // TSTR: channel 1 on or off
          case 1: holly_set_pending(rt, HollyWord::Normal, 1u << (arg % 22)); break;
          case 2: rt.holly_irq_pending[0] = 0; break;
          // Nothing in the schedule runs a real handler, so this event stands for its return and
          // opens SR for the next interrupt.
          case 3:  // back from the handler
            ctx.sr = 0x40000000u;
            rt.exception_taken = 0;
            break;
          case 4: pvr_begin_render_completion(rt, false); break;
          case 5: dc_write8(rt, 0x00600400u + 4u * (arg % 0x20u), static_cast<u8>(arg >> 8)); break;
          case 6:  // now and then dialling starts with a register write
            if (arg % 16 != 0) break;
            dc_write8(rt, 0x00600424u, 0);
            rt.modem_substate = 1;
            rt.modem_deadline = rt.sh4_cycles + (arg % 30000u);
            break;
          default: {
            // Clearing the planned end before each tick keeps this machine from skipping; the
            // other keeps its plan and may skip.
            if (side == 1) rt.tick_quiet_until = 0;  // every step runs
            // About one slice in seven is empty, so ticks that offer interrupts without moving
            // time are compared too.
            taken[side] = dc_runtime_tick_full(ctx, rt, (arg % 7 == 0) ? 0 : arg % 4000u);
            break;
          }
        }
      }
      if (gated->tick_quiet_until != 0) fast_ticks += 1;  // a quiet stretch is planned
      // The assertions stop at the first step that differs, since later differences would only
      // follow from it. Seed and step are enough to repeat it.
      ASSERT_EQ(taken[0], taken[1]) << "seed " << seed << " step " << step;
      ASSERT_EQ(state_of(*gated, gctx), state_of(*full, fctx)) << "seed " << seed << " step " << step;
    }
    // Without enough planned quiet stretches both machines would run all their steps, and their
    // agreement would prove nothing about skipping.
    EXPECT_GT(fast_ticks, 100u) << "seed " << seed << ": the schedule never left a quiet stretch";
  }
}
