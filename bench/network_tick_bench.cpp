// The full tick with the network plug-in's modem CONNECTED and nothing due,
// beside the same tick without plug-ins, in one run. A plug-in with a tick
// slot makes every tick a full one, so both run every step.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kReg = 0xA0600400u;

std::unique_ptr<DCRuntime> idle_runtime() {
  auto rt = std::make_unique<DCRuntime>();
  rt->tick_quantum = 256;
  rt->host_sync_quantum = ~0ull >> 1;
  rt->host_next_sync = ~0ull >> 1;
  return rt;
}

void run_for(DCRuntime& rt, u64 cycles) {
  rt.sh4_cycles += cycles;
  dc_modem_tick(rt);
}

// Reset, self-test, dial, DTR, handshake: CONNECTED in asynchronous mode.
bool connect(DCRuntime& rt) {
  auto wr = [&](u8 reg, u8 v) { dc_modem_write8(rt, kReg + 4u * reg, v); };
  dc_modem_write8(rt, 0x00600480u, 0);
  dc_modem_write8(rt, 0x00600480u, 1);
  run_for(rt, 10000000);
  run_for(rt, 10000000);
  wr(0x08, 0x81);
  wr(0x10, 0);
  run_for(rt, 200000000);
  wr(0x09, 0x25);
  run_for(rt, 200000);
  run_for(rt, 100000000);
  run_for(rt, 1);  // the first service: every deadline lies ahead now
  return rt.modem_substate == 5;
}

void tick_every_step(benchmark::State& state, DCRuntime& rt) {
  SH4Context ctx{};
  ctx.pc = 0x8C010000u;
  ctx.sr = 0x700000F0u;
  const u64 now = rt.sh4_cycles;
  for (auto _ : state) {
    rt.sh4_cycles = now;  // time stands: nothing falls due
    rt.tick_quiet_until = 0;
    benchmark::DoNotOptimize(dc_runtime_tick_full(ctx, rt, 256));
  }
}

void BM_TickEveryStepWithoutPlugins(benchmark::State& state) {
  auto rt = idle_runtime();
  rt->sh4_cycles = 400000000;
  tick_every_step(state, *rt);
}
BENCHMARK(BM_TickEveryStepWithoutPlugins);

void BM_TickEveryStepNetworkConnected(benchmark::State& state) {
  auto rt = idle_runtime();
  const std::string dir = std::filesystem::path(MLV_NETWORK_PLUGIN).parent_path().string();
  if (!dc_plugins_load_default(*rt, dir) || !connect(*rt)) {
    state.SkipWithError("the network plug-in did not load or connect");
    return;
  }
  tick_every_step(state, *rt);
  dc_plugins_shutdown(*rt);
}
BENCHMARK(BM_TickEveryStepNetworkConnected);

}  // namespace
