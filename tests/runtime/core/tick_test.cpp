#include <gtest/gtest.h>

#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::FakeClock;
using time_test::make_context;
using time_test::make_runtime;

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
  EXPECT_EQ(dc_current_tick_context(), &ctx);
  EXPECT_EQ(rt->cur_block_pc, 0x8C0ABCDEu);
  dc_set_current_tick_context(nullptr);
  EXPECT_EQ(dc_current_tick_context(), nullptr);
}

TEST(Tick, ZeroCycleSliceAdvancesNoClockButOffersInterrupts) {
  auto rt = make_runtime();
  rt->tmu_tstr = 1;
  rt->tmu[0].tcnt = 5;
  rt->gd.cdda_playing = 1;
  rt->gd.cdda_end_fad = 1000000;
  const u32 fad = rt->gd.current_fad;
  rt->pvr_render_done_pending = 1;
  rt->pvr_render_done_due = 0;
  rt->holly_irq_pending[0] = 0x80000;
  rt->holly_irq_masks[0] = 0x80000;  // level 2
  SH4Context ctx = make_context();
  ctx.sr = 0;
  ctx.vbr = 0x8C000000u;

  EXPECT_TRUE(dc_runtime_tick_full(ctx, *rt, 0));
  EXPECT_EQ(rt->sh4_cycles, 0u);
  EXPECT_EQ(rt->tmu[0].tcnt, 5u);
  EXPECT_EQ(rt->tmu[0].counts, 0u);
  EXPECT_EQ(rt->gd.current_fad, fad);
  EXPECT_EQ(rt->pvr_render_done_ticks, 1u);  // the deadline was still checked
  EXPECT_EQ(ctx.pc, 0x8C000600u);
  EXPECT_EQ(rt->exception_taken, 1);
}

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
  dc_runtime_tick_full(ctx, *rt, 160);
  EXPECT_EQ(rt->tmu[0].tcnt, 90u);
}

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
    EXPECT_EQ(rt->perf_hot_pcs.count(0x8C001234u), c.samples ? 1u : 0u);
    if (c.samples) {
      EXPECT_EQ(rt->perf_hot_pcs.at(0x8C001234u), c.samples);
    }
  }
}

TEST(Tick, TimedTickChargesEachStep) {
  FakeClock clock(1000, 10);  // every clock read moves time on by 10 ns
  struct Case {
    bool device_clock, host_paced;
    u64 pvr_clock, host_sync;
  } cases[] = {{false, false, 0, 0}, {true, false, 10, 0}, {true, true, 10, 0}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    if (c.device_clock) dc_device_clock_enable(*rt, true, c.host_paced);
    rt->perf_enabled = 1;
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

TEST(Tick, UntimedTicksReadNoClock) {
  FakeClock clock(5000, 1);
  auto rt = make_runtime();
  SH4Context ctx = make_context();
  for (int i = 0; i < 100; ++i) dc_runtime_tick_full(ctx, *rt, 256);
  EXPECT_EQ(clock.now(), 5000u);
}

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
  EXPECT_EQ(rt->heartbeat_cycles, 0u);
}

TEST(Tick, ClockOffRunsTheArm7ThroughTheDivider) {
  auto rt = make_runtime();
  rt->arm7_enabled = 1;
  rt->arm7_in_reset = 0;
  SH4Context ctx = make_context();
  dc_runtime_tick_full(ctx, *rt, 10);  // divider 4: 2 ARM7 cycles, carry 2
  EXPECT_EQ(rt->aica_sh4_div_carry, 2u);
  dc_runtime_tick_full(ctx, *rt, 7);
  EXPECT_EQ(rt->aica_sh4_div_carry, 1u);
  EXPECT_EQ(rt->aica_cycles, 0u);  // not counted with the clock off
}
