// Frames per second of the Direct3D 11 back end on the host's device against
// the software renderer, on the same frame lists: the Direct3D 11 road's
// equality scene and 10,000 small blended triangles, in runs of one state
// or changing state from each triangle to the next. Under Wine it needs a
// display (xvfb-run). Google Benchmark is not built for the Windows
// toolchain, so this program times batches of frames itself and prints the
// median batch:
//   xvfb-run -a bash scripts/wine-run build/windows/bin/mlv_wine_d3d11.exe
// GPU frames are drawn and handed over to the display texture ("draw"), or
// also read back into the frame buffer ("read-back", which waits for the
// GPU); the back end runs with the test texts (the product's pixel program
// without its discards, which Wine's compiler refuses).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "pvr_d3d11_scenes.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/soft/pvr_soft.h"

using namespace maltavane_generated;

namespace {

constexpr int kBatches = 5;
constexpr int kFrames = 20;

// Median milliseconds per frame over the batches; 0 when a frame failed.
double time_frames(const std::function<bool()>& frame) {
  if (!frame()) return 0;  // warm up: state objects, buffers, the first compile of each pipeline
  std::vector<double> ms;
  for (int b = 0; b < kBatches; ++b) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      if (!frame()) return 0;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kFrames);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void report(const char* scene, const char* mode, double ms, double draws = 0) {
  if (ms <= 0) {
    std::printf("[bench] %-22s %-18s failed\n", scene, mode);
  } else if (draws > 0) {
    std::printf("[bench] %-22s %-18s %7.2f ms/frame %7.1f frames/s (%.0f draw calls a frame)\n", scene, mode, ms,
                1000.0 / ms, draws);
  } else {
    std::printf("[bench] %-22s %-18s %7.2f ms/frame %7.1f frames/s\n", scene, mode, ms, 1000.0 / ms);
  }
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (pvr_d3d11_host_device() == nullptr) {
    std::printf("[bench] no Direct3D 11 device on this host\n");
    return 1;
  }
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  if (!d3d11_scenes::set_up_with_test_texts(*rt)) {
    std::printf("[bench] the device gives no renderer here: %s\n", rt->pvr_gpu_error.c_str());
    return 1;
  }
  const struct {
    const char* name;
    d3d11_scenes::Lists lists;
  } scenes[] = {{"equality scene", d3d11_scenes::scene()},
                {"10,000 blended, runs", d3d11_scenes::small_blended_scene(false)},
                {"10,000 blended, mixed", d3d11_scenes::small_blended_scene(true)}};
  for (const auto& s : scenes) {
    const auto gpu = [&](bool readback) {
      return [&, readback] {
        rt->pvr_gpu_readback = readback ? 1 : 0;
        pvr_clear_targets(*rt);
        d3d11_scenes::put(*rt, s.lists);
        rt->pvr_gpu_frame_pending = 1;
        return pvr_gpu_render_frame(*rt);
      };
    };
    const auto soft = [&](u32 bands) {
      return [&, bands] {
        pvr_clear_targets(*rt);
        d3d11_scenes::put(*rt, s.lists);
        pvr_soft_render_bands(*rt, bands);
        return true;
      };
    };
    for (const bool readback : {false, true}) {
      const u64 draws = rt->pvr_gpu_draws, frames = rt->pvr_gpu_frames;
      const double ms = time_frames(gpu(readback));
      const u64 drawn = rt->pvr_gpu_frames - frames;
      report(s.name, readback ? "gpu read-back" : "gpu draw", ms,
             drawn ? static_cast<double>(rt->pvr_gpu_draws - draws) / static_cast<double>(drawn) : 0.0);
    }
    report(s.name, "software 1 band", time_frames(soft(1)));
    report(s.name, "software 4 bands", time_frames(soft(4)));
  }
  pvr_gpu_release_state();
  return 0;
}
