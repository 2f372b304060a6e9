// Channel-2 DMA into the tile accelerator: a frame fed by many small
// transfers. Staging must cost linear time in the packets of the frame, not
// the square of the transfers (2,000 transfers of 4 KiB once took 10 s).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

void BM_Ch2TaManySmallTransfers(benchmark::State& state) {
  const u32 transfers = static_cast<u32>(state.range(0));
  constexpr u32 kLen = 4096;
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = std::make_unique<DCRuntime>();
    for (u32 i = 0; i < kLen; i += 32) {
      const u32 w = 0xE0000000u;  // vertex parameters: staged, no list state change
      std::memcpy(&rt->ram[0x100000 + i], &w, 4);
    }
    state.ResumeTiming();
    for (u32 n = 0; n < transfers; ++n) {
      rt->dmac_ch2[0] = 0x8C100000u;
      rt->holly_ch2[0] = 0x10000000u;
      rt->holly_ch2[1] = kLen;
      rt->holly_ch2[2] = 1;
      ch2_dma_execute(*rt);
    }
    benchmark::DoNotOptimize(rt->ta_stream.data());
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * transfers);
  state.SetBytesProcessed(state.iterations() * transfers * static_cast<int64_t>(kLen));
}
BENCHMARK(BM_Ch2TaManySmallTransfers)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
