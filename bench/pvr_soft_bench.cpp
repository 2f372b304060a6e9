// Frames per second of the software renderer, from staged TA packets to the
// finished frame: about 5,000 textured triangles at 640x480 (a fifth
// translucent, overdraw about 3), single-threaded and in 2, 4 and 8 bands.
// Goal: at least 60 frames per second with 4 bands.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/ta/pvr_ta.h"

using namespace maltavane_generated;

namespace {

u32 fbits(float f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

using Packet = std::array<u32, 8>;

// 2,500 quads of 19 x 19 pixels (two triangles each) over the frame, textured
// with a 64 x 64 RGB565 texture; every fifth quad is translucent.
std::vector<Packet> make_scene() {
  std::vector<Packet> out;
  std::mt19937 g(1234);
  std::uniform_real_distribution<float> xs(-10.0f, 630.0f), ys(-10.0f, 470.0f), zs(0.2f, 8.0f);
  const u32 tcw = 1u << 27 | 1u << 26 | (0x100000u >> 3);               // RGB565, scan order
  const u32 tsp_opaque = 1u << 6 | 1u << 20 | 1u << 13 | 3u << 3 | 3u;  // modulate, alpha, bilinear, 64x64
  const u32 tsp_trans = tsp_opaque | 4u << 29 | 5u << 26;
  for (u32 list : {0u, 2u}) {
    const u32 pcw = 0x80000000u | list << 24 | 1u << 3 | 1u << 1;  // textured, Gouraud, packed colour, float UV
    out.push_back({pcw, 6u << 29, list == 2 ? tsp_trans : tsp_opaque, tcw, 0, 0, 0, 0});
    const int quads = list == 0 ? 2000 : 500;
    for (int q = 0; q < quads; ++q) {
      const float x = xs(g), y = ys(g), z = zs(g);
      const u32 colour = (list == 2 ? 0x80000000u : 0xFF000000u) | (g() & 0xFFFFFF);
      const float corner[4][4] = {{x, y, 0, 0}, {x + 19, y, 1, 0}, {x, y + 19, 0, 1}, {x + 19, y + 19, 1, 1}};
      for (int i = 0; i < 4; ++i) {
        const u32 w0 = i == 3 ? 0xF0000000u : 0xE0000000u;
        out.push_back({w0, fbits(corner[i][0]), fbits(corner[i][1]), fbits(z), fbits(corner[i][2]), fbits(corner[i][3]),
                       colour, 0});
      }
    }
    out.push_back({list << 24, 0, 0, 0, 0, 0, 0, 0});
  }
  return out;
}

std::unique_ptr<DCRuntime> machine(bool mt) {
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_mt = mt ? 1 : 0;
  dc_pvr_refresh_fastpaths(*rt);
  for (u32 i = 0; i < 64 * 64; ++i) {
    const u16 t = static_cast<u16>(i * 2654435761u >> 16);
    rt->vram[0x100000 + 2 * i] = static_cast<u8>(t);
    rt->vram[0x100000 + 2 * i + 1] = static_cast<u8>(t >> 8);
  }
  pvr_clear_targets(*rt);
  return rt;
}

void stage(DCRuntime& rt, const std::vector<Packet>& scene) {
  for (const Packet& p : scene) pvr_ta_fifo_write(rt, p.data(), 2, 0x8C001000u);
}

void BM_SoftFrameSingleThreaded(benchmark::State& state) {
  const std::vector<Packet> scene = make_scene();
  auto rt = machine(false);
  for (auto _ : state) {
    stage(*rt, scene);
    pvr_ta_replay_staged(*rt);
    pvr_finish_render_pass(*rt, false);
    benchmark::DoNotOptimize(rt->soft_fb[1].data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftFrameSingleThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoftFrameBands(benchmark::State& state) {
  const std::vector<Packet> scene = make_scene();
  auto rt = machine(true);
  const u32 bands = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    stage(*rt, scene);
    pvr_ta_replay_staged(*rt);
    pvr_soft_render_bands(*rt, bands);
    pvr_clear_targets(*rt);
    rt->ta_list_pending = 0;
    benchmark::DoNotOptimize(rt->soft_fb[0].data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The CPU column is the whole process's: on a shared machine, a wall time
// far above CPU time / bands means the band threads waited for a core.
BENCHMARK(BM_SoftFrameBands)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// One band of a frame drawn on the calling thread, so that the bands' shares
// of the work can be compared without the scheduler: arguments band, bands.
void BM_SoftBandOnCallingThread(benchmark::State& state) {
  const std::vector<Packet> scene = make_scene();
  auto rt = machine(true);
  const u32 band = static_cast<u32>(state.range(0)), bands = static_cast<u32>(state.range(1));
  stage(*rt, scene);
  pvr_ta_replay_staged(*rt);
  pvr_sort_translucent(rt->translucent_tris);
  const std::vector<u32> cleared_fb = rt->soft_fb[0];
  const std::vector<float> cleared_depth = rt->depth_buf;
  for (auto _ : state) {
    dc_pvr_band_worker(band, bands, *rt);
    benchmark::DoNotOptimize(rt->soft_fb[0].data());
    state.PauseTiming();
    rt->soft_fb[0] = cleared_fb;
    rt->depth_buf = cleared_depth;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SoftBandOnCallingThread)
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({2, 4})
    ->Args({3, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace
