// The patch loader's check at the start of every dispatch, after the first.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/env.h"
#include "runtime/dispatch/native_patches.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

static void BM_PatchLoadCheckAfterFirst(benchmark::State& state) {
  platform::unset_env("MLV_SH4_INCREMENTAL_DIR");
  auto rt = std::make_unique<DCRuntime>();
  dc_sh4_native_patches_load(*rt);
  for (auto _ : state) {
    dc_sh4_native_patches_load(*rt);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PatchLoadCheckAfterFirst);
