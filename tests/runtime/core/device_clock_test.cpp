/*
 * Checks how guest SH-4 cycles and host time drive the emulated devices: AICA cycles, vertical
 * blanks, CD audio and the ARM7. With the clock on in virtual mode, everything follows the guest
 * cycles passed to the tick. In host mode vertical blanks still follow guest cycles, but the AICA
 * side and CD audio follow a fake host clock read at each sync. With the clock off, the ARM7 is
 * paced by a plain divider. Enabling the clock resets device time, so tests that preset a field do
 * it after that call unless the reset itself is under test.
 */
#include <gtest/gtest.h>

#include "runtime/core/time/arm7_view.h"
#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::FakeClock;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// The ARM7 must be both enabled and out of reset to run; a test that sets either field back stops
// it again.
void make_arm7_runnable(DCRuntime& rt) {
  rt.arm7_enabled = 1;
  rt.arm7_in_reset = 0;
}

}  // namespace

TEST(DeviceClock, VirtualConversionKeepsEveryFraction) {
  auto rt = make_runtime();
  dc_device_clock_enable(*rt, true, false);
  SH4Context ctx = make_context();
  // Each slice is worth 200000 * 22579200 / 200000000 = 22579.2 AICA cycles. Dropping the 0.2 each
  // time would lose 200 cycles over the 1000 slices, so the exact total shows that the remainder
  // is carried.
  for (int i = 0; i < 1000; ++i) dc_runtime_tick_full(ctx, *rt, 200000);
  EXPECT_EQ(rt->aica_cycles, 22579200u);
  EXPECT_EQ(rt->aica_cycle_carry, 0u);
  EXPECT_EQ(rt->device_sh4_cycles, 200000000u);

  auto one = make_runtime();
  dc_device_clock_enable(*one, true, false);
  dc_runtime_tick_full(ctx, *one, 200000000);
  EXPECT_EQ(one->aica_cycles, 22579200u);

  auto tiny = make_runtime();
  dc_device_clock_enable(*tiny, true, false);
  dc_runtime_tick_full(ctx, *tiny, 1);
  EXPECT_EQ(tiny->aica_cycles, 0u);
  // The carry is kept in units of 1 / sh4_clock_hz: one SH-4 cycle adds 22579200, still short of
  // the 200000000 that make a whole AICA cycle.
  EXPECT_EQ(tiny->aica_cycle_carry, 22579200u);
}

TEST(DeviceClock, VirtualVblankEveryFrame) {
  auto rt = make_runtime();
  dc_device_clock_enable(*rt, true, false);
  SH4Context ctx = make_context();
  // The first tick just schedules the blank, one frame after the device time it reaches, so the
  // 1000 cycles stay in the sums below.
  dc_runtime_tick_full(ctx, *rt, 1000);
  EXPECT_EQ(rt->device_vblank_scheduled, 1);
  EXPECT_EQ(rt->device_vblank_due, 1000u + 3342993);
  EXPECT_EQ(rt->device_vblanks, 0u);
  // This reaches 3343992, one cycle short of the deadline; the single cycle that follows raises
  // the blank.
  dc_runtime_tick_full(ctx, *rt, 3342992);
  EXPECT_EQ(rt->device_vblanks, 0u);
  dc_runtime_tick_full(ctx, *rt, 1);
  EXPECT_EQ(rt->device_vblanks, 1u);
  EXPECT_EQ(rt->pvr_clock_ticks, 1u);
  // The next deadline is counted from the previous one and not from the current time, so lateness
  // does not build up.
  EXPECT_EQ(rt->device_vblank_due, 1000u + 2 * 3342993);
  // a slice over several frames raises each of them
  dc_runtime_tick_full(ctx, *rt, 3 * 3342993);
  EXPECT_EQ(rt->device_vblanks, 4u);
  // a mode change takes effect at the next frame
  rt->mmio_regs[0x005F80D0u] = 0x10;
  dc_runtime_tick_full(ctx, *rt, 3342993);
  EXPECT_EQ(rt->device_vblanks, 5u);
  // The frame under way keeps its old deadline of 1000 + 5 * 3342993, and the new length of 6355 *
  // 263 = 1671365 cycles is added from there.
  EXPECT_EQ(rt->device_vblank_due, 1000u + 5 * 3342993 + 6355 * 263);
}

TEST(DeviceClock, SpgDoesNothingWithTheClockOff) {
  auto rt = make_runtime();
  // This is more than two frames of cycles, so blanks would be due if the clock were on.
  rt->device_sh4_cycles = 10000000;
  device_clock_run_spg(*rt);
  EXPECT_EQ(rt->device_vblank_scheduled, 0);
  EXPECT_EQ(rt->device_vblanks, 0u);
}

TEST(DeviceClock, EnableResetsDeviceTime) {
  FakeClock clock(123456789);
  auto rt = make_runtime();
  // Each field starts with a nonzero value, so a zero after the call proves a reset and not just
  // an untouched default.
  rt->device_sh4_cycles = 5;
  rt->aica_cycles = 6;
  rt->aica_cycle_carry = 7;
  rt->device_vblanks = 8;
  rt->host_syncs = 9;
  rt->host_aica_dropped = 10;
  rt->pvr_clock_ticks = 11;
  rt->sh4_cycles = 12;
  rt->spg_base_cycles = 13;
  rt->spg_last[2] = 14;
  rt->spg_rebases = 15;
  rt->sh4_aica_writes = 42;
  rt->audio_play = 1;
  rt->host_audio_sync_counts[1] = 3;
  dc_device_clock_enable(*rt, true, true);
  EXPECT_EQ(rt->device_clock_enabled, 1);
  EXPECT_EQ(rt->device_clock_host, 1);
  for (u64 v : {rt->device_sh4_cycles, rt->aica_cycles, rt->aica_cycle_carry, rt->device_vblanks, rt->host_syncs,
                rt->host_aica_dropped, rt->pvr_clock_ticks, rt->sh4_cycles, rt->spg_base_cycles, rt->spg_rebases,
                rt->host_audio_sync_counts[1]})
    EXPECT_EQ(v, 0u);
  EXPECT_EQ(rt->spg_last[2], 0u);
  EXPECT_EQ(rt->host_last_ns, 123456789u);
  EXPECT_EQ(rt->host_next_sync, 262144u);
  // Writes made before the enable become the baseline, so they do not count as new ones at the
  // first sync.
  EXPECT_EQ(rt->host_aica_writes_seen, 42u);
  EXPECT_EQ(rt->audio_clock_host, 1);
  EXPECT_EQ(rt->host_audio_clock[0], 123456789u);

  dc_device_clock_enable(*rt, true, false);
  EXPECT_EQ(rt->device_clock_host, 0);
  EXPECT_EQ(rt->host_last_ns, 0u);
  EXPECT_EQ(rt->host_next_sync, 0u);
  EXPECT_EQ(rt->audio_clock_host, 0);
  EXPECT_EQ(rt->host_audio_clock[0], 0u);

  dc_device_clock_enable(*rt, false, true);  // host pacing needs the clock on
  EXPECT_EQ(rt->device_clock_enabled, 0);
  EXPECT_EQ(rt->device_clock_host, 0);
}

TEST(DeviceClock, SetRatesClampsAndReschedules) {
  auto rt = make_runtime();
  rt->device_sh4_cycles = 5000;
  rt->device_vblank_scheduled = 1;
  // The carry is a remainder in units of the old SH-4 rate and would mean nothing under a new one,
  // so changing the rates drops it. A rate of 0 becomes 1, which keeps it usable as a divisor.
  rt->aica_cycle_carry = 99;
  dc_device_clock_set_rates(*rt, 0, 0);
  EXPECT_EQ(rt->sh4_clock_hz, 1u);
  EXPECT_EQ(rt->aica_clock_hz, 1u);
  EXPECT_EQ(rt->aica_cycle_carry, 0u);
  EXPECT_EQ(rt->device_vblank_scheduled, 0);
  EXPECT_EQ(rt->device_vblank_due, 5000u);
}

// The multiplier is the quantum divided by 262144, rounded up and held between 1 and 16: 262145
// gives 2, and 8388608 would give 32 but is cut to 16. The largest quantum must not wrap while
// rounding up, a catch-up of 0 still yields a budget of 1, and a product too large for 64 bits
// stays at the maximum.
TEST(DeviceClock, HostSyncBudgetMultiplier) {
  struct Case {
    u64 quantum, max_catchup, budget;
  } cases[] = {{262144, 4096, 4096},   {262145, 4096, 8192},     {8388608, 4096, 16 * 4096},
               {524288, 4096, 8192},   {65536, 4096, 4096},      {0, 4096, 4096},
               {262144, 0, 1},         {~0ull, 4096, 16 * 4096}, {262144, ~0ull, ~0ull},
               {8388608, ~0ull, ~0ull}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    rt->host_sync_quantum = c.quantum;
    rt->host_max_catchup = c.max_catchup;
    EXPECT_EQ(dc_host_sync_budget(*rt), c.budget) << c.quantum << " " << c.max_catchup;
  }
}

TEST(DeviceClock, FirstHostSyncOnlyRecordsTheTime) {
  FakeClock clock(5000000);
  auto rt = make_runtime();
  dc_device_clock_enable(*rt, true, true);
  // A last time of 0 stands for a host clock that has not started, so this sync does no work and
  // is not counted.
  rt->host_last_ns = 0;
  rt->sh4_aica_writes = 7;
  dc_device_clock_sync_host(*rt);
  EXPECT_EQ(rt->host_syncs, 0u);
  EXPECT_EQ(rt->host_last_ns, 5000000u);
  EXPECT_EQ(rt->host_aica_writes_seen, 7u);
  EXPECT_EQ(rt->host_next_sync, 262144u);
}

TEST(DeviceClock, HostSyncRunsWithinTheBudget) {
  FakeClock clock(1000000000);
  auto rt = make_runtime();
  make_arm7_runnable(*rt);
  dc_device_clock_enable(*rt, true, true);
  clock.advance(1000000);  // 1 ms: 22,579 AICA cycles due
  dc_device_clock_sync_host(*rt);
  EXPECT_EQ(rt->host_syncs, 1u);
  EXPECT_EQ(rt->host_firmware_runs, 1u);
  EXPECT_EQ(rt->host_aica_exec_cycles, 4096u);
  EXPECT_EQ(rt->aica_cycles, 4096u);
  // What exceeds the budget is dropped and not owed: the last host time still moves up to now, so
  // the 18483 cycles left over do not come back at the next sync.
  EXPECT_EQ(rt->host_aica_dropped, 22579u - 4096);
  EXPECT_EQ(rt->host_last_ns, 1001000000u);

  clock.advance(1000000);  // an ARM7 that cannot run gives the whole second due up
  rt->arm7_in_reset = 1;
  dc_device_clock_sync_host(*rt);
  EXPECT_EQ(rt->host_syncs, 2u);
  EXPECT_EQ(rt->host_firmware_runs, 1u);
  EXPECT_EQ(rt->host_aica_dropped, 22579u - 4096 + 22579);

  dc_device_clock_sync_host(*rt);  // no host time passed: nothing due
  EXPECT_EQ(rt->host_syncs, 3u);
  EXPECT_EQ(rt->host_aica_dropped, 22579u - 4096 + 22579);
}

TEST(DeviceClock, HostStallDoesNotWrapTheCyclesDue) {
  // The clock starts at 1 because a host time of 0 would be taken as not started.
  FakeClock clock(1);
  auto rt = make_runtime();
  dc_device_clock_enable(*rt, true, true);
  clock.advance(1000ull * 1000000000ull);  // 1,000 s: the product passes 2^64
  dc_device_clock_sync_host(*rt);
  // The ARM7 was not made runnable, so all of the 1000 * 22579200 cycles due land in the dropped
  // count, where a wrapped product would show.
  EXPECT_EQ(rt->host_aica_dropped, 22579200000ull);

  auto back = make_runtime();
  dc_device_clock_enable(*back, true, true);
  clock.set(0);  // time that goes backwards produces no work
  dc_device_clock_sync_host(*back);
  EXPECT_EQ(back->host_aica_dropped, 0u);
  EXPECT_EQ(back->host_syncs, 1u);
}

TEST(DeviceClock, HostPacedTickSynchronisesEveryQuantum) {
  FakeClock clock(1000);
  auto rt = make_runtime();
  dc_device_clock_enable(*rt, true, true);
  SH4Context ctx = make_context();
  // One cycle short of the quantum no sync happens, although the tick still schedules the vertical
  // blank from guest cycles.
  dc_runtime_tick_full(ctx, *rt, 262143);
  EXPECT_EQ(rt->host_syncs, 0u);
  EXPECT_EQ(rt->device_sh4_cycles, 262143u);
  EXPECT_EQ(rt->device_vblank_scheduled, 1);
  dc_runtime_tick_full(ctx, *rt, 1);
  EXPECT_EQ(rt->host_syncs, 1u);
  EXPECT_EQ(rt->host_next_sync, 2u * 262144);
  EXPECT_EQ(rt->aica_cycles, 0u);  // the ARM7 follows host time only

  rt->host_next_sync = 0;  // an unset deadline is set one quantum ahead
  dc_runtime_tick_full(ctx, *rt, 10);
  EXPECT_EQ(rt->host_next_sync, 262144u + 10 + 262144);
}

TEST(DeviceClock, HostCddaClock) {
  FakeClock clock(1000000000);
  auto rt = make_runtime();
  dc_device_clock_enable(*rt, true, true);
  rt->gd.cdda_playing = 1;
  // The end is put far away so that playback cannot finish during the test.
  rt->gd.cdda_end_fad = 1000000;
  const u32 fad = rt->gd.current_fad;
  dc_device_clock_sync_host(*rt);
  EXPECT_EQ(rt->gd.cdda_host_last_ns, 1000000000u);  // the first sync only starts the clock
  EXPECT_EQ(rt->gd.current_fad, fad);
  clock.advance(1000000000 + 10000000);  // 1.01 s
  dc_device_clock_sync_host(*rt);
  // CD audio plays 75 sectors per second, so 1.01 s is 75.75 sectors. The 0.75 is kept as 10000000
  // ns * 75 = 750000000, out of 1000000000 for a whole sector.
  EXPECT_EQ(rt->gd.current_fad, fad + 75);
  EXPECT_EQ(rt->gd.cdda_host_remainder, 750000000u);

  rt->gd.cdda_paused = 1;
  clock.advance(60ull * 1000000000ull);
  dc_device_clock_sync_host(*rt);
  EXPECT_EQ(rt->gd.current_fad, fad + 75);
  // The clock keeps following host time during the pause, so the 60 seconds are not played back on
  // resume.
  EXPECT_EQ(rt->gd.cdda_host_last_ns, clock.now());
  rt->gd.cdda_paused = 0;
  clock.advance(4000000);  // resumes without a jump: 0.3 + 0.75 sectors
  dc_device_clock_sync_host(*rt);
  EXPECT_EQ(rt->gd.current_fad, fad + 76);

  // in host-paced mode the guest-time clock stays still
  SH4Context ctx = make_context();
  // One second of guest time would be worth 75 sectors, but the host clock has not moved since the
  // last sync.
  dc_runtime_tick_full(ctx, *rt, 200000000);
  EXPECT_EQ(rt->gd.current_fad, fad + 76);
}

TEST(DeviceClock, ClockOffArm7Pacing) {
  auto rt = make_runtime();
  make_arm7_runnable(*rt);
  aica_tick_arm7(*rt, 10);
  // The divider is 4 here, so 10 SH-4 cycles make 2 ARM7 cycles and leave 2 over.
  EXPECT_EQ(rt->aica_sh4_div_carry, 2u);

  rt->aica_sh4_div_carry = 0;
  rt->aica_sh4_div = 0;  // counts as 1
  aica_tick_arm7(*rt, 10);
  EXPECT_EQ(rt->aica_sh4_div_carry, 0u);
}

TEST(DeviceClock, ClockOffIdleArm7SkipsToTheTimerEvent) {
  auto rt = make_runtime();
  make_arm7_runnable(*rt);
  rt->sh4_aica_writes = 3;
  arm7_set_idle(*rt, 3);
  aica_tick_arm7(*rt, 4000);  // no AICA timer enabled: the whole slice is skipped
  // 4000 / 4 = 1000 ARM7 cycles, all skipped in one go because no timer event cuts the slice
  // short.
  EXPECT_EQ(rt->arm7_idle_skipped, 1000u);
  EXPECT_TRUE(rt->arm7_idle_flag);

  rt->sh4_aica_writes = 4;  // a write into the AICA wakes it
  aica_tick_arm7(*rt, 4000);
  // The skipped count is a running total; staying at 1000 shows that the second slice was not
  // skipped.
  EXPECT_EQ(rt->arm7_idle_skipped, 1000u);
  EXPECT_FALSE(rt->arm7_idle_flag);
  EXPECT_EQ(rt->arm7_idle_loop_pc, -1);
}

TEST(DeviceClock, AdvanceMs) {
  {
    auto rt = make_runtime();  // clock off: the ARM7 side only
    dc_device_clock_advance_ms(*rt, 1);
    EXPECT_EQ(rt->aica_cycles, 22579u);
    EXPECT_EQ(rt->device_ms_cycles, 0u);
  }
  {
    auto rt = make_runtime();
    dc_device_clock_enable(*rt, true, false);
    dc_device_clock_advance_ms(*rt, 1);
    EXPECT_EQ(rt->device_ms_cycles, 200000u);
    EXPECT_EQ(rt->device_sh4_cycles, 200000u);
    EXPECT_EQ(rt->aica_cycles, 22579u);
    // The millisecond is worth 22579.2 AICA cycles, and the 0.2 stays in the carry as 0.2 *
    // 200000000.
    EXPECT_EQ(rt->aica_cycle_carry, 40000000u);
    EXPECT_EQ(rt->device_vblank_scheduled, 1);
    dc_device_clock_advance_ms(*rt, 0);  // nothing in virtual mode
    EXPECT_EQ(rt->device_sh4_cycles, 200000u);
  }
  {
    auto rt = make_runtime();
    // At this rate a millisecond is not a whole number of cycles. The remainders are multiplied
    // before dividing, so 3 * 567 / 1000 adds 1 to 3702, where three separate roundings would lose
    // it.
    dc_device_clock_set_rates(*rt, 1234567, 22579200);
    dc_device_clock_enable(*rt, true, false);
    dc_device_clock_advance_ms(*rt, 3);  // 3 x 1234 + 3 x 567 / 1000
    EXPECT_EQ(rt->device_ms_cycles, 3703u);
  }
  {
    FakeClock clock(1000);
    auto rt = make_runtime();
    dc_device_clock_enable(*rt, true, true);
    // In host mode even 0 ms forces a sync, unlike in virtual mode.
    dc_device_clock_advance_ms(*rt, 0);
    EXPECT_EQ(rt->host_syncs, 1u);
    dc_device_clock_advance_ms(*rt, 1);
    EXPECT_EQ(rt->device_sh4_cycles, 200000u);
    EXPECT_EQ(rt->device_ms_cycles, 200000u);
    // The sync comes after 200000 cycles, before the quantum of 262144 is used up, and the next
    // deadline is counted from there.
    EXPECT_EQ(rt->host_syncs, 2u);
    EXPECT_EQ(rt->host_next_sync, 200000u + 262144);
  }
}
