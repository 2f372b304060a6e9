// A vblank that latches a frame and presents it through the in-memory
// stand-in window at 1920x1080, letterboxed to 1440x1080. Goal: at most 2 ms.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "platform/env.h"
#include "runtime/orsomar.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/present/pvr_window.h"

using namespace maltavane_generated;

namespace {

void BM_VblankPresent1080pLetterboxed(benchmark::State& state) {
  // Read once per process: set before anything asks for the settings.
  platform::set_env("MLV_VIDEO_RESOLUTION", "1080p");
  platform::set_env("MLV_VIDEO_OUTPUT_BACKEND", "gdi");
  if (video_output_config().width != 1920 || !use_gdi_presentation()) {
    state.SkipWithError("the video settings were read before this benchmark set them");
    return;
  }
  auto rt = std::make_unique<DCRuntime>();
  for (auto& fb : rt->soft_fb) {
    fb.resize(640 * 480);
    for (std::size_t i = 0; i < fb.size(); ++i) fb[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u);
  }
  dc_pvr_set_frame_sync(*rt, true);
  std::ostringstream quiet;
  std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
  dc_pvr_enable_window(*rt, "bench", 1, 256, 0, 60);
  std::cout.rdbuf(out);
  for (auto _ : state) {
    rt->pvr_vblank_sync = 1;
    pvr_vblank(*rt);
  }
  int w = 0, h = 0;
  benchmark::DoNotOptimize(pvr_window_client_pixels(*rt, w, h));
  if (w != 1920 || h != 1080) state.SkipWithError("the window is not 1920x1080");
  state.counters["flips"] = static_cast<double>(rt->pvr_flips);
}
BENCHMARK(BM_VblankPresent1080pLetterboxed)->Unit(benchmark::kMicrosecond);

}  // namespace
