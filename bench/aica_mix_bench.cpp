// The native mixer's speed: one emulated second (44,100 frames) of 64 looping
// channels, PCM16 and ADPCM, with interpolation at a pitch that is not 1.0.
// The real-time factor is one second over the time taken.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kFramesPerSecond = 44100;

std::unique_ptr<DCRuntime> all_channels(u32 format) {
  auto rt = std::make_unique<DCRuntime>();
  dc_aica_enable_arm7(*rt, true, 128);
  aica_reg_write(*rt, 0x2800, 0x000F);
  for (u32 i = 0; i < 0x40000; ++i) rt->aica_ram[i] = static_cast<u8>(i * 131 + (i >> 7));
  for (u32 ch = 0; ch < 64; ++ch) {
    const u32 base = ch * 0x80;
    const u32 start = ch * 0x1000;
    aica_reg_write(*rt, base + 0x04, start & 0xFFFF);
    aica_reg_write(*rt, base + 0x08, 100);
    aica_reg_write(*rt, base + 0x0C, 4000 + ch);
    aica_reg_write(*rt, base + 0x18, 0x0800 | (ch * 13));  // OCT 1: about two samples a frame
    aica_reg_write(*rt, base + 0x24, 0x0F00 | (ch & 0x1F));
    aica_reg_write(*rt, base + 0x28, 0x1000);
    aica_reg_write(*rt, base + 0x00, 0x4000 | 0x200 | (format << 7) | ((start >> 16) & 0x7F));
  }
  aica_reg_write(*rt, 0x00, rt->aica_slots[0].word0 | 0x8000);  // key them all on
  return rt;
}

void mix_second(benchmark::State& state, u32 format) {
  auto rt = all_channels(format);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (u32 f = 0; f < kFramesPerSecond; ++f) aica_mix_native_frame(*rt);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (__builtin_popcountll(rt->aica_active_mask) != 64) state.SkipWithError("a channel stopped");
  state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFramesPerSecond);
}

void BM_AicaMix64Pcm16(benchmark::State& state) { mix_second(state, 0); }
BENCHMARK(BM_AicaMix64Pcm16)->Unit(benchmark::kMillisecond);

void BM_AicaMix64Adpcm(benchmark::State& state) { mix_second(state, 2); }
BENCHMARK(BM_AicaMix64Adpcm)->Unit(benchmark::kMillisecond);

}  // namespace
