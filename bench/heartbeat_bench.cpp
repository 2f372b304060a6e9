// The full tick while nothing is due, with the heartbeat off and with it on
// but not due: the heartbeat's share is its cycle count on every tick and a
// clock read once per 200,000 cycles (the goal: at most 1 ns over the tick
// without it).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

void tick_idle(benchmark::State& state, bool heartbeat) {
  auto rt = std::make_unique<DCRuntime>();
  rt->tick_quantum = 256;
  rt->host_sync_quantum = ~0ull >> 1;
  rt->host_next_sync = ~0ull >> 1;
  if (heartbeat) {
    dc_diag_heartbeat_enable(*rt, ~0ull);    // an interval no run reaches
    rt->heartbeat_last_ns = dc_steady_ns();  // as after the first line: never due again
  }
  SH4Context ctx{};
  ctx.pc = 0x8C010000u;
  ctx.sr = 0x700000F0u;
  for (auto _ : state) benchmark::DoNotOptimize(dc_runtime_tick_full(ctx, *rt, 256));
  if (heartbeat && rt->heartbeat_count != 0) state.SkipWithError("a heartbeat line was printed");
  state.SetItemsProcessed(state.iterations());
}

void BM_TickHeartbeatOff(benchmark::State& state) { tick_idle(state, false); }
BENCHMARK(BM_TickHeartbeatOff);

void BM_TickHeartbeatNotDue(benchmark::State& state) { tick_idle(state, true); }
BENCHMARK(BM_TickHeartbeatNotDue);

}  // namespace
