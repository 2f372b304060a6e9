// call_recompiled on a dispatch-cache hit (inline dispatch on and off) and
// on a miss (two registered addresses fighting over one slot).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

// Measures the cost of call_recompiled around a target that does almost nothing: it only copies pr
// to pc, as a return would. Each benchmark builds its own runtime with two registered targets,
// then checks the runtime's counters after the loop to prove that the intended path was the one
// timed.
void leaf(SH4Context& ctx, DCRuntime&) { ctx.pc = ctx.pr; }

std::unique_ptr<DCRuntime> make_runtime(bool fast) {
  auto rt = std::make_unique<DCRuntime>();
  rt->register_target(0x8C010000u, &leaf);
  rt->register_target(0x8C012000u, &leaf);  // same slot as 0x8C010000
  // The request must be set before the update call, which takes the runtime as its only input.
  rt->fast_dispatch_requested = fast ? 1 : 0;
  dc_dispatch_update_flags(*rt);
  return rt;
}

void BM_DispatchHitFast(benchmark::State& state) {
  auto rt = make_runtime(true);
  SH4Context ctx{};
  ctx.pr = 0x8C000100u;
  // An untimed first call fills the cache slot, so the first timed call already hits.
  call_recompiled(ctx, *rt, 0x8C010000u);
  for (auto _ : state) {
    call_recompiled(ctx, *rt, 0x8C010000u);
    benchmark::DoNotOptimize(ctx.pc);
  }
  if (rt->dispatch_fast_hits < static_cast<u64>(state.iterations())) state.SkipWithError("fast path not taken");
}
BENCHMARK(BM_DispatchHitFast);

void BM_DispatchHitSlow(benchmark::State& state) {
  auto rt = make_runtime(false);
  SH4Context ctx{};
  ctx.pr = 0x8C000100u;
  call_recompiled(ctx, *rt, 0x8C010000u);
  for (auto _ : state) {
    call_recompiled(ctx, *rt, 0x8C010000u);
    benchmark::DoNotOptimize(ctx.pc);
  }
  // Same calls as the fast case, but judged by the cache-hit counter, since inline dispatch was
  // not requested.
  if (rt->dispatch_cache_hits < static_cast<u64>(state.iterations())) state.SkipWithError("cache not hit");
}
BENCHMARK(BM_DispatchHitSlow);

void BM_DispatchMiss(benchmark::State& state) {
  auto rt = make_runtime(true);
  SH4Context ctx{};
  ctx.pr = 0x8C000100u;
  u32 target = 0x8C010000u;
  for (auto _ : state) {
    call_recompiled(ctx, *rt, target);
    // Flips between 0x8C010000 and 0x8C012000, so no call finds its own address left in the shared
    // slot.
    target ^= 0x2000u;  // evicts the other
    benchmark::DoNotOptimize(ctx.pc);
  }
  if (rt->dispatch_cache_misses < static_cast<u64>(state.iterations())) state.SkipWithError("cache hit unexpectedly");
}
BENCHMARK(BM_DispatchMiss);

}  // namespace
