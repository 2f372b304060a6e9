// The SH-4 interpreter on our benchmark guest program, and the same program
// under qemu-sh4 in the same run: guest instructions per second for both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/env.h"
#include "runtime/orsomar.h"
#include "tests/guest/guest_image.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kIterations = 400;  // as t_bench runs it

double qemu_seconds(u32 iterations) {
  const std::string cmd =
      std::string(MLV_QEMU_SH4) + " " + MLV_GUEST_OUT + "/bench_linux.elf " + std::to_string(iterations);
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  (void)rc;  // the exit code is the checksum's low byte
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_InterpreterGuestProgram(benchmark::State& state) {
  platform::set_env("MLV_BOOT_ROM", "no-such-dir/dc_boot.bin");
  auto rt = std::make_unique<DCRuntime>();
  rt->tick_quantum = static_cast<u32>(state.range(0));
  const guest_test::GuestImage image = guest_test::load_guest_image(MLV_GUEST_OUT, "bench");
  const u32 routine = image.symbols.at("t_bench");
  u64 instructions = 0;
  double seconds = 0;
  for (auto _ : state) {
    const u64 before = dc_sh4_interp_stats(*rt).instructions;
    const auto t0 = std::chrono::steady_clock::now();
    auto words = guest_test::run_guest_routine(*rt, image, routine);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(words);
    instructions += dc_sh4_interp_stats(*rt).instructions - before;
  }
  const double interp_ips = instructions / seconds;
  // qemu: a hundred times the work (its translation cache warms up), less
  // the cost of starting an empty run; the instruction count scales with it.
  const u64 per_run = instructions / state.iterations();
  const double q = qemu_seconds(kIterations * 100) - qemu_seconds(0);
  const double qemu_ips = q > 0 ? 100.0 * static_cast<double>(per_run) / q : 0;
  state.counters["guest_instr_per_s"] = interp_ips;
  state.counters["qemu_instr_per_s"] = qemu_ips;
  state.counters["interp_over_qemu"] = qemu_ips > 0 ? interp_ips / qemu_ips : 0;
  state.counters["guest_instr_per_run"] = static_cast<double>(per_run);
}

}  // namespace

BENCHMARK(BM_InterpreterGuestProgram)->Arg(1)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);
