// The CPU benchmark guest program run translated and interpreted; the
// "guest_ips" counter gives guest instructions per second (the count of one
// run is the interpreter's own count of the instructions it executed). The
// translated module comes three times: with main-RAM accesses, literals and
// FR/DR accessors inline, and with them as runtime calls, both with the
// registers, T and the cycle countdown in host locals; and inline with the
// registers kept in the context. The comparison benchmark
// times, in the same run, the same program under qemu-sh4 and built natively.
#if defined(MLV_HAVE_TR_BENCH)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/interp.h"
#include "tr_bench_ctx_decls.h"
#include "tr_bench_decls.h"
#include "tr_bench_plain_decls.h"

using namespace maltavane_generated;

namespace {

struct BenchMachine {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  using Attach = bool (*)(DCRuntime*);
  explicit BenchMachine(Attach attach) {
    std::memcpy(rt->ram.data() + 0x10000, tr_bench::kImage, tr_bench::kImageSize);
    if (attach) attach(rt.get());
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
    BenchMachine m(nullptr);
    m.run();
    return dc_sh4_interp_stats(*m.rt).instructions;
  }();
  return n;
}

void run_bench(benchmark::State& state, BenchMachine::Attach attach) {
  BenchMachine m(attach);
  const u64 per_run = guest_instructions_per_run();
  u32 sum = 0;
  for (auto _ : state) {
    sum ^= m.run();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["guest_ips"] =
      benchmark::Counter(static_cast<double>(per_run) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GuestCpuTranslated(benchmark::State& state) { run_bench(state, &tr_bench::attach); }
void BM_GuestCpuTranslatedRuntimeCalls(benchmark::State& state) { run_bench(state, &tr_bench_plain::attach); }
void BM_GuestCpuTranslatedContextRegisters(benchmark::State& state) { run_bench(state, &tr_bench_ctx::attach); }
void BM_GuestCpuInterpreted(benchmark::State& state) { run_bench(state, nullptr); }

#if defined(MLV_BENCH_REFERENCE_DIR)
constexpr double kReferenceScale = 100;  // the reference programs run 100 times the module's rounds

struct Took {
  double wall = 0, cpu = 0;  // seconds; cpu: user and system time of the program
};

double child_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Took time_of(const std::string& cmd) {
  const double c0 = child_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system((cmd + " > /dev/null").c_str());
  (void)rc;
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), child_cpu_seconds() - c0};
}

// One reference program's time at a hundred times the rounds, less its empty run.
Took reference(const std::string& full, const std::string& empty) {
  const Took a = time_of(full), b = time_of(empty);
  return {(a.wall - b.wall) / kReferenceScale, (a.cpu - b.cpu) / kReferenceScale};
}

// Translated code with the launcher's options against qemu-sh4 and the host
// build of the same program, all timed in this run (the module with registers
// in locals and the one keeping them in the context).
void BM_GuestCpuAgainstQemuAndNative(benchmark::State& state, BenchMachine::Attach attach) {
  BenchMachine m(attach);
  u32 sum = 0;
  double translated = 0, translated_cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_seconds();
    sum ^= m.run();
    translated_cpu += thread_cpu_seconds() - c0;
    translated += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(sum);
  }
  translated /= static_cast<double>(state.iterations());
  translated_cpu /= static_cast<double>(state.iterations());
  const std::string qemu = std::string(MLV_QEMU_SH4) + " ";
  const Took q = reference(qemu + MLV_BENCH_REFERENCE_DIR "/bench_linux_4000.elf",
                           qemu + MLV_BENCH_REFERENCE_DIR "/bench_linux_0.elf");
  const Took n = reference(MLV_BENCH_REFERENCE_DIR "/bench_host_4000", MLV_BENCH_REFERENCE_DIR "/bench_host_0");
  state.counters["translated_ms"] = translated * 1e3;
  state.counters["qemu_ms"] = q.wall * 1e3;
  state.counters["native_ms"] = n.wall * 1e3;
  state.counters["over_qemu"] = q.wall > 0 ? translated / q.wall : 0;
  state.counters["over_native"] = n.wall > 0 ? translated / n.wall : 0;
  // The same from CPU time, which a loaded machine disturbs less than wall time.
  state.counters["over_qemu_cpu"] = q.cpu > 0 ? translated_cpu / q.cpu : 0;
  state.counters["over_native_cpu"] = n.cpu > 0 ? translated_cpu / n.cpu : 0;
}
#endif

}  // namespace

BENCHMARK(BM_GuestCpuTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuestCpuTranslatedRuntimeCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuestCpuTranslatedContextRegisters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuestCpuInterpreted)->Unit(benchmark::kMillisecond);
#if defined(MLV_BENCH_REFERENCE_DIR)
BENCHMARK_CAPTURE(BM_GuestCpuAgainstQemuAndNative, locals, &tr_bench::attach)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
BENCHMARK_CAPTURE(BM_GuestCpuAgainstQemuAndNative, context_registers, &tr_bench_ctx::attach)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
#endif
#endif
