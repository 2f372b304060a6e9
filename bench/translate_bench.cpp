// The CPU benchmark guest program run translated and interpreted; the
// "guest_ips" counter gives guest instructions per second (the count of one
// run is the interpreter's own count of the instructions it executed).
#if defined(MLV_HAVE_TR_BENCH)
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/interp.h"
#include "tr_bench_decls.h"

using namespace maltavane_generated;

namespace {

struct BenchMachine {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  explicit BenchMachine(bool translate) {
    std::memcpy(rt->ram.data() + 0x10000, tr_bench::kImage, tr_bench::kImageSize);
    if (translate) tr_bench::attach(rt.get());
    rt->tick_quantum = 256;
    rt->direct_dispatch_requested = rt->direct_link_enabled = 1;
    rt->fast_dispatch_requested = rt->inline_dispatch_enabled = 1;
  }
  u32 run() {
    ctx.r[15] = 0x8C0E0000u;
    ctx.r[4] = 0x8C0F0000u;
    ctx.sr = 0x400000F0u;
    dc_write_fpscr(ctx, 0x00040001u);
    ctx.pc = 0x8C010000u;
    ctx.pr = kHostSentinel;
    while (ctx.pc != kHostSentinel) {
      rt->exception_taken = 0;
      call_recompiled(ctx, *rt, ctx.pc);
    }
    return ctx.r[0];
  }
};

u64 guest_instructions_per_run() {
  static const u64 n = [] {
    BenchMachine m(false);
    m.run();
    return dc_sh4_interp_stats(*m.rt).instructions;
  }();
  return n;
}

void run_bench(benchmark::State& state, bool translate) {
  BenchMachine m(translate);
  const u64 per_run = guest_instructions_per_run();
  u32 sum = 0;
  for (auto _ : state) {
    sum ^= m.run();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["guest_ips"] =
      benchmark::Counter(static_cast<double>(per_run) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GuestCpuTranslated(benchmark::State& state) { run_bench(state, true); }
void BM_GuestCpuInterpreted(benchmark::State& state) { run_bench(state, false); }

}  // namespace

BENCHMARK(BM_GuestCpuTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuestCpuInterpreted)->Unit(benchmark::kMillisecond);
#endif
