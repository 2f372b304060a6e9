// Replay of one staged frame of 30,000 packets, mostly type-7 and type-8
// strips, into the deferred lists of the multi-threaded software path. Goal:
// at most 1.67 ms per frame, a tenth of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"

using namespace maltavane_generated;

namespace {

u32 fbits(float f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

struct Frame {
  std::vector<DCRuntime::PVRTAStreamRaw> packets;
  std::vector<u8> tags;
};

// Headers of types 7 and 8 in turn, each followed by strips of 18 vertices,
// with a few packed-colour (type 3) objects between them.
Frame make_frame(std::size_t target) {
  Frame f;
  auto push = [&](std::initializer_list<u32> w, u8 source) {
    DCRuntime::PVRTAStreamRaw r{};
    std::memcpy(r.bytes, w.begin(), 32);
    u8 tag = source;
    if ((*w.begin() >> 29) == 7) tag |= 0x40 | ((*w.begin() >> 28 & 1) ? 0x80 : 0);
    f.packets.push_back(r);
    f.tags.push_back(tag);
  };
  u32 object = 0;
  while (f.packets.size() + 80 < target) {
    const u32 kind = object++ % 10;
    const bool typed = kind != 9;
    const u32 pcw = typed ? (0x80000000u | 2u << 4 | 1u << 3 | (kind & 1)) : (0x80000000u | 1u << 3);
    push({pcw, 0, 0x28u, 0, fbits(1), fbits(0.8f), fbits(0.6f), fbits(0.4f)}, 1);
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 18; ++k) {
        const u32 w0 = 0xE0000000u | (k == 17 ? 1u << 28 : 0);
        push({w0, fbits(float(k * 16)), fbits(float(s * 40 + (k & 1) * 20)), fbits(0.5f), fbits(0.25f), fbits(0.5f),
              fbits(0.75f), fbits(0.5f)},
             static_cast<u8>(1 + (k & 1)));
      }
  }
  while (f.packets.size() < target) push({0x40000000u, 0, 0, 0, 0, 0, 0, 0}, 1);
  return f;
}

void BM_TaReplayFrame(benchmark::State& state) {
  const Frame frame = make_frame(static_cast<std::size_t>(state.range(0)));
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_mt_fast_path = 1;
  for (auto _ : state) {
    state.PauseTiming();
    pvr_drop_frame_lists(*rt);
    pvr_ta_list_reset(*rt, true);
    rt->ta_stream = frame.packets;
    rt->ta_stream_tags = frame.tags;
    state.ResumeTiming();
    pvr_ta_replay_staged(*rt);
    benchmark::DoNotOptimize(rt->soft_indices.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["indices"] = static_cast<double>(rt->soft_indices.size());
}
BENCHMARK(BM_TaReplayFrame)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace
