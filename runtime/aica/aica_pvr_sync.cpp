// The per-frame audio top-up: the sample target grows by 44,100 / fps per
// video frame with the remainder carried, so no drift builds up.
#include "runtime/aica/aica_pvr_sync.h"

#include <algorithm>

#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {
constexpr u64 kSampleRate = 44100;
// A frame rate of 0 counts as 1: a whole second of audio per frame.
constexpr u64 kFpsForZero = 1;

bool can_run(const DCRuntime& rt) { return rt.arm7_enabled && !rt.arm7_in_reset && !rt.arm7.halted; }
}  // namespace

void aica_pvr_sync_topup_with(DCRuntime& rt, AicaRunFn run) {
  if (!rt.aica_pvr_sync || !rt.video_output.frame_sync || !can_run(rt)) return;
  if (!rt.aica_pvr_sync_primed) {
    rt.aica_pvr_sync_primed = 1;
    rt.aica_pvr_sync_target = rt.aica_frames;
    rt.aica_pvr_sync_rem = 0;
    return;
  }
  const u64 fps = rt.video_output.frame_rate == 0 ? kFpsForZero : rt.video_output.frame_rate;
  rt.aica_pvr_sync_rem += kSampleRate;
  rt.aica_pvr_sync_target += rt.aica_pvr_sync_rem / fps;
  rt.aica_pvr_sync_rem %= fps;

  const u64 before = rt.aica_frames;
  const u64 div = std::max<u64>(rt.aica_sample_div, 1);
  while (rt.aica_frames < rt.aica_pvr_sync_target && !rt.arm7.halted) {
    u64 budget = (rt.aica_pvr_sync_target - rt.aica_frames) * div;
    if (rt.aica_sample_accum != 0) {
      const u64 done = std::min(rt.aica_sample_accum, div - 1);
      budget = budget > done ? budget - done : 1;
    }
    if (run(rt, budget) == 0) break;
  }
  if (rt.aica_frames > before) {
    rt.aica_pvr_sync_topups += 1;
    rt.aica_pvr_sync_frames += rt.aica_frames - before;
  }
}

void aica_pvr_sync_topup(DCRuntime& rt) { aica_pvr_sync_topup_with(rt, aica_run_arm7); }

}  // namespace maltavane_generated
