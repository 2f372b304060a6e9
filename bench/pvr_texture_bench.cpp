// Texture decoding and video RAM write tracking. Goals: a 256x256 texture of
// any format decodes at 50 M texels/s or more; a guest 32-bit store into video
// RAM, notification included, with 128 cached textures costs 10 ns or less.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/orsomar.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/texture_test_util.h"

using namespace maltavane_generated;
using pvr_texture_test::tex;

namespace {

// format 0-6 twiddled; 8 = RGB565 scan order, 9 = RGB565 VQ, 10 = YUV422.
void BM_DecodeTexture256(benchmark::State& state) {
  auto rt = std::make_unique<DCRuntime>();
  const int kind = static_cast<int>(state.range(0));
  PVRTextureState s = tex(256, 256, static_cast<u8>(kind <= 6 ? kind : (kind == 10 ? 3 : 1)), 0x100000, 1);
  s.scan_order = kind == 8 || kind == 10;
  s.vq = kind == 9;
  for (u32 i = 0; i < 0x30000; ++i) rt->vram[0x100000 + i] = static_cast<u8>(i * 7 + (i >> 8));
  for (auto _ : state) {
    pvr_note_vram_write(*rt, 0x100000, 4);  // makes the slot stale: the lookup decodes again
    pvr_texture_cache_lookup(*rt, s);
  }
  benchmark::DoNotOptimize(rt->tex_cache_decodes);
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_DecodeTexture256)->DenseRange(0, 10);

void BM_GuestVramStoreWith128Textures(benchmark::State& state) {
  auto rt = std::make_unique<DCRuntime>();
  for (u32 i = 0; i < 1024; ++i) pvr_texture_cache_lookup(*rt, tex(32, 32, 1, i * 0x800, 1));
  u32 valid = 0;
  for (const PVRTextureCacheEntry& e : rt->tex_cache) valid += e.valid;
  state.counters["cached"] = valid;
  u32 addr = 0;
  for (auto _ : state) {
    dc_write32(*rt, 0xA5000000u + addr, addr);
    addr = (addr + 4) & 0x3FFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuestVramStoreWith128Textures);

}  // namespace

namespace {

// The same store with an empty cache: the cost of the store path itself.
void BM_GuestVramStoreNoTextures(benchmark::State& state) {
  auto rt = std::make_unique<DCRuntime>();
  u32 addr = 0;
  for (auto _ : state) {
    dc_write32(*rt, 0xA5000000u + addr, addr);
    addr = (addr + 4) & 0x3FFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuestVramStoreNoTextures);

}  // namespace
