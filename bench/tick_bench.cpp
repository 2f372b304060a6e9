// The tick when nothing is due: the accumulator below the quantum, and the
// full tick with every device idle, in each device-clock mode (with the
// virtual clock every tick runs its steps; host-paced device time raises a
// vblank interrupt that stays pending here, and from then on every tick runs
// its steps to offer it).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

std::unique_ptr<DCRuntime> idle_runtime() {
  auto rt = std::make_unique<DCRuntime>();
  rt->tick_quantum = 256;
  return rt;
}

SH4Context idle_context() {
  SH4Context ctx{};
  ctx.pc = 0x8C010000u;
  ctx.sr = 0x700000F0u;
  return ctx;
}

void BM_TickAccumulatorBelowQuantum(benchmark::State& state) {
  auto rt = idle_runtime();
  rt->tick_quantum = 0xFFFFFFFFu;
  SH4Context ctx = idle_context();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dc_runtime_tick(ctx, *rt, 1));
    if (rt->tick_cycles > 0x7FFFFFFFu) rt->tick_cycles = 0;
  }
}
BENCHMARK(BM_TickAccumulatorBelowQuantum);

// mode 0: device clock off, 1: virtual, 2: host-paced
void BM_TickFullNothingDue(benchmark::State& state) {
  auto rt = idle_runtime();
  if (state.range(0) > 0) dc_device_clock_enable(*rt, true, state.range(0) == 2);
  rt->host_sync_quantum = ~0ull >> 1;  // no host synchronisation falls due
  rt->host_next_sync = ~0ull >> 1;
  SH4Context ctx = idle_context();
  for (auto _ : state) benchmark::DoNotOptimize(dc_runtime_tick_full(ctx, *rt, 256));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickFullNothingDue)->Arg(0)->Arg(1)->Arg(2);

// The same idle machine with every step of the full tick run each time, as
// before the quiet deadline: what a tick costs once something is due.
void BM_TickFullEveryStep(benchmark::State& state) {
  auto rt = idle_runtime();
  rt->host_sync_quantum = ~0ull >> 1;
  rt->host_next_sync = ~0ull >> 1;
  SH4Context ctx = idle_context();
  for (auto _ : state) {
    rt->tick_quiet_until = 0;
    benchmark::DoNotOptimize(dc_runtime_tick_full(ctx, *rt, 256));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickFullEveryStep);

// The full tick while the guest's FPSCR rounds toward zero with denormals
// flushed (the commercial boot's mode): the tick's host work switches to the
// host's mode and back each time.
void BM_TickFullGuestRoundToZero(benchmark::State& state) {
  auto rt = idle_runtime();
  rt->host_sync_quantum = ~0ull >> 1;
  rt->host_next_sync = ~0ull >> 1;
  SH4Context ctx = idle_context();
  dc_write_fpscr(ctx, 0x00040001u);
  for (auto _ : state) benchmark::DoNotOptimize(dc_runtime_tick_full(ctx, *rt, 256));
  dc_write_fpscr(ctx, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickFullGuestRoundToZero);

void BM_TickFullThroughAccumulator(benchmark::State& state) {
  auto rt = idle_runtime();
  SH4Context ctx = idle_context();
  for (auto _ : state) benchmark::DoNotOptimize(dc_runtime_tick(ctx, *rt, 10));
}
BENCHMARK(BM_TickFullThroughAccumulator);

}  // namespace
