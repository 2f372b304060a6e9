// The benchmark kinds (guest/bench/kinds, bench/kinds): each kind of a game's
// code translated with the launcher's options, against the same source built
// for the host and run in this process, and against qemu-sh4 running it as a
// Linux user program, all timed in one run. Every comparison first checks that
// the three give the same result words (qemu-sh4 where it has a reference).
#if defined(MLV_HAVE_BENCH_KINDS)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "bench_kinds.h"
#include "runtime/core/sh4_regs.h"

using namespace bench_kinds;

namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double child_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of one qemu-sh4 run of the program; negative when it failed.
double qemu_seconds(const std::string& program) {
  const double c0 = child_cpu_seconds();
  const int rc = std::system((qemu_command() + " " + program + " > /dev/null").c_str());
  return rc == 0 ? child_cpu_seconds() - c0 : -1;
}

// qemu-sh4's CPU time for the module's rounds: a hundred times them less none.
double qemu_run_seconds(const Kind& k) {
  if (qemu_command().empty()) return 0;
  const double full = qemu_seconds(qemu_program(k, "100x")), empty = qemu_seconds(qemu_program(k, "0"));
  return full < 0 || empty < 0 ? -1 : (full - empty) / 100;
}

// The host's default floating-point mode for the host build's runs (the
// guest's FPSCR sets this thread's mode).
void host_mode() { dc_sync_host_fpu_mode(0); }

bool agree(benchmark::State& state, const Kind& k, Machine& m) {
  m.run();
  const std::vector<u32> tr = m.results();
  host_mode();
  if (native_results(k) != tr) {
    state.SkipWithError("translated and host results differ");
    return false;
  }
  const std::vector<u32> q = qemu_results(k);
  if (!q.empty() && q != tr) {
    state.SkipWithError("translated and qemu-sh4 results differ");
    return false;
  }
  return true;
}

void BM_KindTranslated(benchmark::State& state, const Kind* k) {
  Machine m(*k);
  if (!agree(state, *k, m)) return;
  for (auto _ : state) m.run();
}

void BM_KindNative(benchmark::State& state, const Kind* k) {
  host_mode();
  std::vector<u32> r(kWords);
  for (auto _ : state) {
    k->native(r.data());
    benchmark::DoNotOptimize(r.data());
  }
}

// Translated, host and qemu-sh4 CPU time of one run of the kind, in one
// benchmark; "mix" (k == nullptr) sums every kind at the level.
void BM_KindAgainstQemuAndNative(benchmark::State& state, const Kind* k, int level) {
  std::vector<const Kind*> set;
  for (const Kind& x : kinds())
    if (k ? &x == k : x.level == level) set.push_back(&x);
  std::vector<std::unique_ptr<Machine>> machines;
  for (const Kind* x : set) {
    machines.push_back(std::make_unique<Machine>(*x));
    if (!agree(state, *x, *machines.back())) return;
  }
  double translated = 0, native = 0;
  std::vector<u32> r(kWords);
  for (auto _ : state) {
    for (std::size_t i = 0; i < set.size(); ++i) {
      const double t0 = thread_cpu_seconds();
      machines[i]->run();
      const double t1 = thread_cpu_seconds();
      host_mode();
      set[i]->native(r.data());
      benchmark::DoNotOptimize(r.data());
      native += thread_cpu_seconds() - t1;
      translated += t1 - t0;
    }
  }
  const double n = static_cast<double>(state.iterations());
  translated /= n;
  native /= n;
  double qemu = 0;
  for (const Kind* x : set) {
    const double q = qemu_run_seconds(*x);
    if (q < 0) {
      state.SkipWithError("qemu-sh4 run failed");
      return;
    }
    qemu += q;
  }
  state.counters["translated_ms"] = translated * 1e3;
  state.counters["native_ms"] = native * 1e3;
  state.counters["qemu_ms"] = qemu * 1e3;
  state.counters["over_native"] = native > 0 ? translated / native : 0;
  state.counters["over_qemu"] = qemu > 0 ? translated / qemu : 0;
}

const bool registered = [] {
  for (const Kind& k : kinds()) {
    const std::string id = std::string(k.name) + "/O" + std::to_string(k.level);
    benchmark::RegisterBenchmark(("BM_KindTranslated/" + id).c_str(), BM_KindTranslated, &k)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_KindNative/" + id).c_str(), BM_KindNative, &k)->Unit(benchmark::kMillisecond);
  }
  for (const Kind& k : kinds()) {
    const std::string id = std::string(k.name) + "/O" + std::to_string(k.level);
    benchmark::RegisterBenchmark(("BM_KindAgainstQemuAndNative/" + id).c_str(), BM_KindAgainstQemuAndNative, &k,
                                 k.level)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
  }
  for (int level : {1, 2})
    benchmark::RegisterBenchmark(("BM_KindAgainstQemuAndNative/mix/O" + std::to_string(level)).c_str(),
                                 BM_KindAgainstQemuAndNative, nullptr, level)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
  return true;
}();

}  // namespace
#endif
