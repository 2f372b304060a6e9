// The per-frame audio top-up's arithmetic, with a stand-in sound CPU whose
// cycles turn into mixer frames through the sample divider.
#include "runtime/aica/aica_pvr_sync.h"

#include <gtest/gtest.h>

#include "runtime/core/time_test_util.h"

using namespace maltavane_generated;
using time_test::make_runtime;

namespace {

// The counters are shared by all tests here, so a test that checks the call count clears it first,
// usually after priming.
u64 g_calls = 0;
u64 g_last_budget = 0;

// Runs every cycle asked for: the sample clock advances by the budget.
u64 fake_run(DCRuntime& rt, u64 budget) {
  g_calls += 1;
  g_last_budget = budget;
  // A divider of 0 counts as 1, which also keeps the division below defined.
  const u64 div = rt.aica_sample_div == 0 ? 1 : rt.aica_sample_div;
  rt.aica_sample_accum += budget;
  rt.aica_frames += rt.aica_sample_accum / div;
  // Cycles short of a whole sample stay in the accumulator. With a divider of 512, 100 cycles
  // already held plus a budget of 376,220 make exactly 735 frames and leave 0.
  rt.aica_sample_accum %= div;
  return budget;
}

// Runs nothing, as a core that cannot step does.
u64 idle_run(DCRuntime&, u64) {
  g_calls += 1;
  // Reporting 0 cycles tells the top-up that asking again is pointless.
  return 0;
}

// Sets every condition the top-up needs, so a test can switch off a single one and know that it
// alone is the cause.
std::unique_ptr<DCRuntime> ready_runtime(u32 fps) {
  auto rt = make_runtime();
  rt->aica_pvr_sync = 1;
  rt->video_output.frame_sync = 1;
  rt->video_output.frame_rate = fps;
  rt->arm7_enabled = 1;
  rt->arm7_in_reset = 0;
  rt->arm7.halted = false;
  return rt;
}

}  // namespace

TEST(AicaPvrSync, FirstFrameOnlyPrimes) {
  auto rt = ready_runtime(60);
  rt->aica_frames = 1000;
  // A leftover remainder has to be cleared by priming, or it would shift the first frames.
  rt->aica_pvr_sync_rem = 17;
  g_calls = 0;
  aica_pvr_sync_topup_with(*rt, fake_run);
  EXPECT_EQ(rt->aica_pvr_sync_primed, 1);
  // Priming takes the current frame count as the target, so audio mixed before the sync began is
  // not made up for.
  EXPECT_EQ(rt->aica_pvr_sync_target, 1000u);
  EXPECT_EQ(rt->aica_pvr_sync_rem, 0u);
  EXPECT_EQ(g_calls, 0u);
  EXPECT_EQ(rt->aica_frames, 1000u);
  aica_pvr_sync_topup_with(*rt, fake_run);
  // At 60 fps each video frame adds 44100 / 60 = 735 audio frames to the target: 1000 + 735 =
  // 1735.
  EXPECT_EQ(rt->aica_frames, 1735u);
  EXPECT_EQ(rt->aica_pvr_sync_target, 1735u);
  EXPECT_EQ(rt->aica_pvr_sync_topups, 1u);
  EXPECT_EQ(rt->aica_pvr_sync_frames, 735u);
  EXPECT_EQ(g_last_budget, 735u * 512u);
}

TEST(AicaPvrSync, OneSecondOfAudioPerFpsFrames) {
  struct Case {
    u32 fps;
    // This is 44100 / fps rounded down; the rest is carried over. At 240 fps the share is 183.75,
    // so the first frame gets 183 and the carried quarters add up to whole frames later.
    u64 first_gain;  // the first frame after priming
  } cases[] = {{60, 735}, {50, 882}, {240, 183}, {1, 44100}, {0, 44100}, {7, 6300}, {59, 747}};
  for (const Case& c : cases) {
    auto rt = ready_runtime(c.fps);
    aica_pvr_sync_topup_with(*rt, fake_run);  // primes
    aica_pvr_sync_topup_with(*rt, fake_run);
    EXPECT_EQ(rt->aica_frames, c.first_gain) << c.fps;
    const u64 frames = c.fps == 0 ? 1 : c.fps;  // a rate of 0 counts as 1
    // The first gain is already in, so fps - 1 further calls complete the second; at 1 fps the
    // loop does not run.
    for (u64 i = 1; i < frames; ++i) aica_pvr_sync_topup_with(*rt, fake_run);
    EXPECT_EQ(rt->aica_frames, 44100u) << c.fps;  // no drift after a second
    EXPECT_EQ(rt->aica_pvr_sync_frames, 44100u) << c.fps;
    EXPECT_EQ(rt->aica_pvr_sync_topups, frames) << c.fps;
    EXPECT_EQ(rt->aica_pvr_sync_rem, 0u) << c.fps;
  }
}

TEST(AicaPvrSync, PartialSampleShortensTheBudget) {
  struct Case {
    u64 div, accum;
    // The budget is the missing frames times the divider, less the cycles already in the
    // accumulator.
    u64 budget;
  } cases[] = {{512, 0, 735 * 512}, {512, 100, 735 * 512 - 100}, {512, 511, 735 * 512 - 511}, {1, 0, 735}, {0, 0, 735}};
  for (const Case& c : cases) {
    auto rt = ready_runtime(60);
    rt->aica_sample_div = c.div;
    aica_pvr_sync_topup_with(*rt, fake_run);
    // The partial sample is set after priming, so it affects only the measured call.
    rt->aica_sample_accum = c.accum;
    g_calls = 0;
    aica_pvr_sync_topup_with(*rt, fake_run);
    EXPECT_EQ(g_calls, 1u) << c.div << "/" << c.accum;
    EXPECT_EQ(g_last_budget, c.budget) << c.div << "/" << c.accum;
    EXPECT_EQ(rt->aica_frames, 735u) << c.div << "/" << c.accum;
  }
}

TEST(AicaPvrSync, OneSampleShortRunsOneCycle) {
  // The budget is never larger than the partial sample: one cycle at a time.
  auto rt = ready_runtime(44100);
  // With 4 cycles per sample and 3 already held, the one missing frame needs 1 * 4 - 3 = 1 cycle.
  rt->aica_sample_div = 4;
  aica_pvr_sync_topup_with(*rt, fake_run);
  rt->aica_sample_accum = 3;
  g_calls = 0;
  aica_pvr_sync_topup_with(*rt, fake_run);  // 44,100 / 44,100: one sample
  EXPECT_EQ(g_calls, 1u);
  EXPECT_EQ(g_last_budget, 1u);
  EXPECT_EQ(rt->aica_frames, 1u);
}

TEST(AicaPvrSync, NothingRunsWhenASwitchIsOff) {
  struct Case {
    const char* what;
    void (*change)(DCRuntime&);
  } cases[] = {
      {"audio sync off", [](DCRuntime& rt) { rt.aica_pvr_sync = 0; }},
      {"frame sync off", [](DCRuntime& rt) { rt.video_output.frame_sync = 0; }},
      {"ARM7 disabled", [](DCRuntime& rt) { rt.arm7_enabled = 0; }},
      {"ARM7 in reset", [](DCRuntime& rt) { rt.arm7_in_reset = 1; }},
      {"ARM7 halted", [](DCRuntime& rt) { rt.arm7.halted = true; }},
  };
  for (const Case& c : cases) {
    auto rt = ready_runtime(60);
    c.change(*rt);
    g_calls = 0;
    aica_pvr_sync_topup_with(*rt, fake_run);
    // The second call matters: after a wrongly accepted first call, which would only prime, this
    // one would run the CPU.
    aica_pvr_sync_topup_with(*rt, fake_run);
    EXPECT_EQ(rt->aica_pvr_sync_primed, 0) << c.what;
    EXPECT_EQ(g_calls, 0u) << c.what;
    EXPECT_EQ(rt->aica_frames, 0u) << c.what;
  }
}

TEST(AicaPvrSync, StopsWhenNothingRan) {
  auto rt = ready_runtime(60);
  aica_pvr_sync_topup_with(*rt, idle_run);
  g_calls = 0;
  aica_pvr_sync_topup_with(*rt, idle_run);
  // With no progress the frame count can never reach the target, so the top-up has to give up
  // after one attempt or loop forever.
  EXPECT_EQ(g_calls, 1u);
  // A call that ran nothing is not counted as a top-up.
  EXPECT_EQ(rt->aica_pvr_sync_topups, 0u);
  EXPECT_EQ(rt->aica_pvr_sync_frames, 0u);
  EXPECT_EQ(rt->aica_pvr_sync_target, 735u);  // the target still moves on
}
