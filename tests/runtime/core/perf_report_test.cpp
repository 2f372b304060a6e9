// The performance profile: its resets, the sampling stride through the full
// tick and the three report lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/sh4_regs.h"
#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::FakeClock;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// Walks past index newlines, then cuts up to the next one. The line must exist: with no further
// newline find returns npos, and npos + 1 wraps to 0, so the walk would start again at the first
// line.
std::string line_of(const std::string& report, int index) {
  std::size_t at = 0;
  for (int k = 0; k < index; ++k) at = report.find('\n', at) + 1;
  return report.substr(at, report.find('\n', at) - at);
}

}  // namespace

// Each counter gets a non-zero value first, so a field that the reset skips shows up as a leftover
// 5, 6 or 7.
TEST(PerfProfile, SetProfileResetsEverySumAndTheHotPcs) {
  FakeClock clock(42000000);
  auto rt = make_runtime();
  for (u64* v : {&rt->perf_samples, &rt->perf_tick_ns, &rt->perf_ui_ns, &rt->perf_tmu_gd_ns, &rt->perf_device_ns,
                 &rt->perf_pvr_clock_ns, &rt->perf_host_sync_ns, &rt->perf_irq_ns})
    *v = 5;
  for (u64& v : rt->pvr_perf_times) v = 6;
  for (u64& v : rt->pvr_gpu_perf_times) v = 7;
  rt->pvr_profile_sample = 1;
  rt->perf_hot_pcs[0x8C010000u] = 3;
  rt->pvr_frame_output_done = 1;  // the member after the sample flag stays

  // Turning the profile on clears the sums, loads the countdown from the effective stride and
  // takes the start time from the clock, here the fake 42,000,000 ns.
  dc_perf_set_profile(*rt, true, 0);
  EXPECT_EQ(rt->perf_enabled, 1);
  EXPECT_EQ(rt->perf_stride, 1u);  // stride 0 counts as 1
  EXPECT_EQ(rt->perf_countdown, 1u);
  EXPECT_EQ(rt->perf_start_ns, 42000000u);
  for (u64 v : {rt->perf_samples, rt->perf_tick_ns, rt->perf_ui_ns, rt->perf_tmu_gd_ns, rt->perf_device_ns,
                rt->perf_pvr_clock_ns, rt->perf_host_sync_ns, rt->perf_irq_ns})
    EXPECT_EQ(v, 0u);
  for (u64 v : rt->pvr_perf_times) EXPECT_EQ(v, 0u);
  for (u64 v : rt->pvr_gpu_perf_times) EXPECT_EQ(v, 0u);
  EXPECT_EQ(rt->pvr_profile_sample, 0);
  EXPECT_EQ(rt->pvr_frame_output_done, 1);
  EXPECT_TRUE(rt->perf_hot_pcs.empty());

  // Switching off still stores the stride but sets the start time to 0. The report then comes back
  // as an empty string, not as a line of zeros.
  dc_perf_set_profile(*rt, false, 64);
  EXPECT_EQ(rt->perf_enabled, 0);
  EXPECT_EQ(rt->perf_stride, 64u);
  EXPECT_EQ(rt->perf_start_ns, 0u);
  EXPECT_EQ(dc_perf_report(*rt, 99000000), "");  // off: nothing
}

TEST(PerfProfile, StrideThroughTheFullTick) {
  FakeClock clock(1000, 1);
  // The first sample falls on the tick that completes a stride, not on the first tick: with stride
  // 64, 63 ticks give none, 64 give one and 640 give ten. Stride 0 behaves as 1 and samples each
  // tick.
  struct Case {
    u32 stride;
    int ticks;
    u64 samples;
  } cases[] = {{0, 5, 5}, {1, 5, 5}, {64, 640, 10}, {64, 63, 0}, {64, 64, 1}};
  for (const Case& c : cases) {
    // A new runtime for each case keeps the samples and the countdown of one case out of the next.
    auto rt = make_runtime();
    SH4Context ctx = make_context(0x8C001000u);
    dc_perf_set_profile(*rt, true, c.stride);
    for (int k = 0; k < c.ticks; ++k) dc_runtime_tick_full(ctx, *rt, 16);
    EXPECT_EQ(rt->perf_samples, c.samples) << c.stride << "/" << c.ticks;
    // The samples of a case share one PC, so the map holds a single entry however many were taken,
    // and stays empty when there were none.
    EXPECT_EQ(rt->perf_hot_pcs.size(), c.samples ? 1u : 0u);
  }
}

// The inputs differ from each other so that two swapped fields change the text. Fields labelled
// "est" are sampled sums multiplied by the stride: 8 ms of tick time at stride 4 prints as 32.
TEST(PerfProfile, ReportFromDistinctCounters) {
  auto rt = make_runtime();
  rt->perf_enabled = 1;
  rt->perf_stride = 4;
  rt->perf_start_ns = 1000000000;
  rt->perf_samples = 17;
  rt->perf_tick_ns = 8000000;
  rt->perf_ui_ns = 1000000;
  rt->perf_tmu_gd_ns = 2000000;
  rt->perf_device_ns = 3000000;
  rt->perf_pvr_clock_ns = 4000000;
  rt->perf_host_sync_ns = 5000000;
  rt->perf_irq_ns = 6000000;
  // Raster thread time is printed unscaled: 9,000,000 ns gives pvr-mt-ms=9 in spite of stride 4.
  rt->pvr_raster.mt_ns = 9000000;
  // The first three entries are scaled by the stride (0.25, 0.5 and 0.75 ms become 1, 2 and 3).
  // Entry 3 is printed as plain milliseconds and entry 4 as the bare number after the @.
  rt->pvr_perf_times[0] = 250000;
  rt->pvr_perf_times[1] = 500000;
  rt->pvr_perf_times[2] = 750000;
  rt->pvr_perf_times[3] = 7000000;
  rt->pvr_perf_times[4] = 3;
  rt->pvr_gpu_perf_times[0] = 11000000;
  rt->pvr_gpu_perf_times[1] = 12000000;
  rt->pvr_gpu_perf_times[2] = 13000000;
  rt->pvr_gpu_perf_times[3] = 14000000;
  rt->pref_ta_counts[2] = 21;
  rt->ta_list_inits = 22;
  rt->dispatch_fast_hits = 31;
  rt->dispatch_inline_hits = 32;
  rt->dispatch_inline_misses = 33;
  rt->dispatch_hint_hits = 34;
  rt->dispatch_hint_misses = 35;
  rt->inline_dispatch_enabled = 0;
  rt->direct_link_enabled = 1;
  rt->dispatch_flag_updates = 36;
  rt->ticks = 37;
  // The budget line divides the scaled estimates by the frames: tick is 8 ms * 4 / 2 = 16.000.
  // gpu-render comes from pvr_perf_times[3] without scaling, so 7 / 2 = 3.500.
  rt->pvr_frames = 2;
  // Two PCs share the count 5, with the higher address listed first, so the expected 9, 5, 5 order
  // also proves that ties go by ascending PC.
  rt->perf_hot_pcs = {{0x8C000010u, 5}, {0x8C000020u, 9}, {0x8C000008u, 5}};

  // Wall time is now minus start in milliseconds: (3,500,000,000 - 1,000,000,000) / 1,000,000 =
  // 2500.
  const std::string report = dc_perf_report(*rt, 3500000000ull);
  EXPECT_EQ(line_of(report, 0),
            "[MLV PERF] wall-ms=2500 | stride=4 | samples=17 | tick-est-ms=32 | ui-est-ms=4 | tmu-gd-est-ms=8"
            " | device-est-ms=12 | pvr-clock-est-ms=16 | host-sync-est-ms=20 | irq-est-ms=24 | pvr-mt-ms=9"
            " | pvr-cpu-est-ms=1/2/3/7@3 | pvr-gcpu-ms=11/12/13/14 | pvr-vtx=packed28"
            " | pvr-ta-fast=cpp38c/indexscratch/capture1copy/ch2bulk/simdtag/homstrip/typed78/flystrip/latestrip" +
                dc_pvr_intake_labels(*rt) +
                " | dispatch-fast=31 | dispatch-inline=32/33 | dispatch-hint=34/35 | dispatch-ready=0/1/36"
                " | sh4-full=37");
  // The intake figures the report repeats are the heartbeat's, verbatim.
  const std::string intake = dc_pvr_intake_labels(*rt);
  // rfind with position 0 can match only at the start of the string, so this is a prefix test. The
  // 21 is pref_ta_counts[2] from above, and the 22 in the next check is ta_list_inits.
  EXPECT_EQ(intake.rfind(" | pvr-ta-native=21/0 | pvr-ta-flow=0/0/0/0 | pvr-ta-stage=", 0), 0u);
  EXPECT_NE(intake.find(" | pvr-ta-reg=22/0/0/0 | pvr-vdec="), std::string::npos);
  EXPECT_NE(dc_heartbeat_line(*rt, 0.0).find(intake), std::string::npos);
  EXPECT_EQ(line_of(report, 1),
            "[MLV PERF BUDGET] component-ms/frame | tick=16.000 | ui=2.000 | tmu-gd=4.000 | device=6.000"
            " | pvr-clock=8.000 | host-sync=10.000 | irq=12.000 | pvr-ta=0.500 | pvr-state=1.000 | pvr-geom=1.500"
            " | gpu-render=3.500 | frames=2 | note=subcomponents-overlap");
  EXPECT_EQ(line_of(report, 2), "[MLV PERF HOTPC] 0x8C000020=9 0x8C000008=5 0x8C000010=5");
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(rt->perf_hot_pcs.size(), 3u);  // the report sorts a copy
}

TEST(PerfProfile, EdgesOfTheReport) {
  auto rt = make_runtime();
  rt->perf_enabled = 1;
  rt->perf_stride = 1;
  rt->perf_start_ns = 0;  // no start time: wall 0
  rt->perf_tick_ns = 3000000;
  std::string report = dc_perf_report(*rt, 5000000000ull);
  EXPECT_EQ(report.rfind("[MLV PERF] wall-ms=0 | ", 0), 0u);
  EXPECT_NE(report.find(" | tick=3.000 | "), std::string::npos);  // no frame: divided by 1
  EXPECT_NE(report.find(" | frames=1 | note="), std::string::npos);
  EXPECT_EQ(report.find("[MLV PERF HOTPC]"), std::string::npos);  // no samples: two lines
  rt->perf_start_ns = 6000000000ull;                              // later than now
  // A start time later than now must clamp to 0, since an unsigned subtraction would wrap to a
  // huge wall time.
  EXPECT_EQ(dc_perf_report(*rt, 5000000000ull).rfind("[MLV PERF] wall-ms=0 | ", 0), 0u);

  // Five PCs get 100 samples and twenty get 7. The list holds twenty, so the five hottest are
  // followed by the fifteen lowest addresses among the ties, and k = 20 to 24 drop out.
  for (u32 k = 0; k < 25; ++k) rt->perf_hot_pcs[0x8C100000u + 4 * k] = k < 5 ? 100 : 7;
  report = dc_perf_report(*rt, 0);
  const std::string hot = line_of(report, 2);
  std::string want = "[MLV PERF HOTPC]";
  for (u32 k = 0; k < 20; ++k) {
    char entry[32];
    std::snprintf(entry, sizeof entry, " 0x%X=%u", 0x8C100000u + 4 * k, k < 5 ? 100u : 7u);
    want += entry;
  }
  EXPECT_EQ(hot, want);  // 20 of 25, ties in ascending PC order
}

TEST(PerfProfile, PrintGoesToStandardOutputOnlyWhileOn) {
  FakeClock clock(10000000);
  auto rt = make_runtime();
  testing::internal::CaptureStdout();
  dc_perf_print_stats(*rt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  dc_perf_set_profile(*rt, true, 64);
  // The profile started at 10 ms, so moving the clock to 30 ms gives wall-ms=20. No tick ran in
  // between, hence samples=0.
  clock.set(30000000);
  testing::internal::CaptureStdout();
  dc_perf_print_stats(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("[MLV PERF] wall-ms=20 | stride=64 | samples=0 | ", 0), 0u) << out;
  EXPECT_NE(out.find("\n[MLV PERF BUDGET] component-ms/frame | "), std::string::npos);
}

TEST(PerfProfile, BudgetInTheHostsRoundingModeWhateverTheGuestSet) {
  auto rt = make_runtime();
  rt->perf_enabled = 1;
  rt->perf_stride = 1;
  rt->perf_tick_ns = 2000;  // 0.002 ms over 3 frames: 0.000666...
  rt->pvr_frames = 3;
  // The value 0.000666... is chosen because three decimals tell the modes apart: rounding to
  // nearest prints 0.001, rounding toward zero prints 0.000.
  SH4Context ctx = make_context();
  dc_write_fpscr(ctx, 0x00040001u);  // round to zero
  const std::string report = dc_perf_report(*rt, 0);
  // Goes back to round to nearest before the check, so the mode set here does not outlast the
  // report call.
  dc_write_fpscr(ctx, 0);
  EXPECT_NE(report.find("component-ms/frame | tick=0.001 | "), std::string::npos) << report;
}
