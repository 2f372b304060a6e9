// The sound CPU beside qemu-arm on the same work: our ARM7 oracle program's
// routines on the interpreter (bare, on a flat 2 MiB bus) and the same
// routines as a Linux user program under qemu-arm, in the same run. qemu's
// time includes its start-up, so the ratio favours the interpreter for a
// program this short; both times are recorded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/aica/arm7_byte_bus.h"
#include "runtime/aica/arm7_core.h"

namespace {

constexpr std::uint32_t kRamSize = 0x200000;

// Words read straight from RAM when aligned; everything else by its bytes.
class RamBus final : public arm7_test::ByteBus {
 public:
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize);
  std::uint32_t read8(std::uint32_t a) override { return ram[a & (kRamSize - 1)]; }
  std::uint32_t read32(std::uint32_t a) override {
    a &= kRamSize - 1;
    if ((a & 3) == 0) return ram[a] | ram[a + 1] << 8 | ram[a + 2] << 16 | std::uint32_t{ram[a + 3]} << 24;
    return ByteBus::read32(a);
  }
  void write8(std::uint32_t a, std::uint8_t v) override { ram[a & (kRamSize - 1)] = v; }
};

double qemu_seconds_per_run(int runs) {
  const std::string cmd =
      std::string(MLV_QEMU_ARM) + " -cpu ti925t " + MLV_ARM7_OUT + "/oracle_linux_O2.elf > /dev/null";
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (std::system(cmd.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void BM_Arm7OracleBesideQemu(benchmark::State& state) {
  std::vector<std::uint8_t> image;
  {
    std::ifstream in(std::string(MLV_ARM7_OUT) + "/oracle_O2.bin", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (image.empty()) {
    state.SkipWithError("no oracle image");
    return;
  }
  RamBus bus;
  std::uint64_t steps = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::copy(image.begin(), image.end(), bus.ram.begin());
    maltavane::ARM7Context cpu;
    maltavane::arm7_reset(cpu, 0);
    const auto t0 = std::chrono::steady_clock::now();
    steps += maltavane::arm7_run(cpu, bus, 100000000, nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double interp_run = seconds / static_cast<double>(state.iterations());
  const double qemu_run = qemu_seconds_per_run(10);
  state.counters["instr_per_run"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["interp_instr_per_s"] = static_cast<double>(steps) / seconds;
  state.counters["interp_ms_per_run"] = interp_run * 1000;
  state.counters["qemu_ms_per_run"] = qemu_run * 1000;
  state.counters["qemu_over_interp"] = interp_run > 0 ? qemu_run / interp_run : 0;
}
BENCHMARK(BM_Arm7OracleBesideQemu)->Unit(benchmark::kMillisecond);

}  // namespace
