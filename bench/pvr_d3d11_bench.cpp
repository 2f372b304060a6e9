// Preparing a frame for the Direct3D 11 back end on the recording device:
// about 5,000 triangles (4,000 opaque in runs over 40 states, 1,000
// translucent over 10 states), from the deferred lists to the last draw call
// (sort, index and run building, upload, binds and draws). The device only
// records, so this is the back end's own CPU cost. Goal: at most 0.5 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/d3d11/pvr_d3d11_fake.h"

using namespace maltavane_generated;

namespace {

struct Scene {
  std::vector<PVRSoftVertex> vertices;
  std::vector<u32> indices;
  std::vector<PVRDeferredOpaqueRun> runs;
  std::vector<PVRDeferredTriangle> translucent;
  std::vector<PVRDeferredState> states;
};

Scene make_scene() {
  Scene s;
  std::mt19937 g(99);
  std::uniform_real_distribution<float> xs(0.0f, 640.0f), ys(0.0f, 480.0f), zs(0.1f, 4.0f);
  for (int i = 0; i < 15000; ++i) {
    PVRSoftVertex v;
    v.x = xs(g);
    v.y = ys(g);
    v.z = zs(g);
    v.colour = 0xFF000000u | (g() & 0xFFFFFF);
    s.vertices.push_back(v);
  }
  for (u32 k = 0; k < 50; ++k) {
    PVRDeferredState st;
    st.list_type = k < 40 ? 0 : 2;
    st.depth_mode = static_cast<u8>(k % 8);
    st.z_write = 1;
    st.src_alpha = k < 40 ? 1 : 4;
    st.dst_alpha = k < 40 ? 0 : 5;
    st.gouraud = k & 1;
    st.cull_mode = static_cast<u8>(k % 4);
    st.sequence = k;
    s.states.push_back(st);
  }
  // 40 runs of 100 opaque triangles each.
  for (u32 r = 0; r < 40; ++r) {
    const u32 first = static_cast<u32>(s.indices.size());
    for (u32 t = 0; t < 100; ++t) {
      const u32 base = (r * 100 + t) * 3;
      s.indices.insert(s.indices.end(), {base, base + 1, base + 2});
    }
    s.runs.push_back({r, first, 300, 0});
  }
  for (u32 t = 0; t < 1000; ++t) {
    const u32 base = 12000 + t * 3;
    s.translucent.push_back({base, base + 1, base + 2, 40 + t % 10, zs(g) * 3.0f, t});
  }
  return s;
}

void BM_D3D11PrepareFrame(benchmark::State& state) {
  test::FakeD3D11Device dev;
  dev.move_pixels = false;
  PVRD3D11Device* before = pvr_d3d11_install_device(&dev);
  pvr_gpu_set_shader_texts("vs", "ps", "cs");
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  const Scene scene = make_scene();
  u64 frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rt->soft_vertices = scene.vertices;
    rt->soft_indices = scene.indices;
    rt->opaque_runs = scene.runs;
    rt->translucent_tris = scene.translucent;
    rt->deferred_states = scene.states;
    rt->pvr_gpu_frame_pending = 1;
    dev.calls.clear();
    state.ResumeTiming();
    if (!pvr_gpu_render_frame(*rt)) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
    frames += 1;
  }
  state.counters["draws/frame"] = frames ? static_cast<double>(rt->pvr_gpu_draws) / frames : 0.0;
  pvr_gpu_release_state();
  pvr_d3d11_install_device(before);
  pvr_gpu_set_shader_texts("", "", "");
}
BENCHMARK(BM_D3D11PrepareFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
