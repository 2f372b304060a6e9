// The sound CPU's speed: the interpreter on a flat bus, a busy program through
// the machine's run loop, and an idle polling program over one emulated second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/aica/arm7_core.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

// A busy loop: arithmetic, a load and a store per pass, a counted branch.
const std::vector<std::uint32_t> kBusy = {
    0xE3A01A01u,  // MOV R1, #0x1000
    0xE3A00000u,  // MOV R0, #0
    0xE2800001u,  // loop: ADD R0, R0, #1
    0xE0823000u,  // ADD R3, R2, R0
    0xE5813000u,  // STR R3, [R1]
    0xE5914000u,  // LDR R4, [R1]
    0xE0244003u,  // EOR R4, R4, R3
    0xE1A02103u,  // MOV R2, R3, LSL #2
    0xE3500000u,  // CMP R0, #0
    0x1AFFFFF7u,  // BNE loop
};

// 64 KiB of little-endian memory, wrapping; the host is little-endian too.
class FlatBus final : public maltavane::ARM7Bus {
 public:
  FlatBus() : mem(0x10000, 0) {}
  std::uint32_t read8(std::uint32_t a) override { return mem[a & 0xFFFF]; }
  std::uint32_t read16(std::uint32_t a) override { return read8(a) | (read8(a + 1) << 8); }
  std::uint32_t read32(std::uint32_t a) override {
    if ((a & 3) == 0) {
      std::uint32_t v;
      std::memcpy(&v, &mem[a & 0xFFFC], 4);
      return v;
    }
    return read16(a) | (read16(a + 2) << 16);
  }
  void write8(std::uint32_t a, std::uint8_t v) override { mem[a & 0xFFFF] = v; }
  void write16(std::uint32_t a, std::uint16_t v) override {
    write8(a, static_cast<std::uint8_t>(v));
    write8(a + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void write32(std::uint32_t a, std::uint32_t v) override {
    if ((a & 3) == 0) {
      std::memcpy(&mem[a & 0xFFFC], &v, 4);
      return;
    }
    write16(a, static_cast<std::uint16_t>(v));
    write16(a + 2, static_cast<std::uint16_t>(v >> 16));
  }
  std::vector<std::uint8_t> mem;
};

template <class Mem>
void put(Mem& mem, std::uint32_t at, const std::vector<std::uint32_t>& words) {
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) mem[at + i] = static_cast<std::uint8_t>(w >> (8 * i));
    at += 4;
  }
}

std::unique_ptr<DCRuntime> runtime_with(const std::vector<std::uint32_t>& program) {
  auto rt = std::make_unique<DCRuntime>();
  dc_aica_enable_arm7(*rt, true, 128);
  put(rt->aica_ram, 0, program);
  arm7_reset(rt->arm7, 0);
  rt->arm7_in_reset = 0;
  return rt;
}

void BM_Arm7RunFlatBus(benchmark::State& state) {
  FlatBus bus;
  put(bus.mem, 0, kBusy);
  maltavane::ARM7Context cpu;
  maltavane::arm7_reset(cpu, 0);
  constexpr std::uint64_t kSteps = 1 << 20;
  for (auto _ : state) benchmark::DoNotOptimize(maltavane::arm7_run(cpu, bus, kSteps, nullptr));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSteps));
}
BENCHMARK(BM_Arm7RunFlatBus);

void BM_AicaRunArm7Busy(benchmark::State& state) {
  auto rt = runtime_with(kBusy);
  aica_reg_write(*rt, 0x2890, 0);  // timer A counting, not enabled
  constexpr std::uint64_t kSteps = 1 << 20;
  for (auto _ : state) benchmark::DoNotOptimize(aica_run_arm7(*rt, kSteps));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSteps));
}
BENCHMARK(BM_AicaRunArm7Busy);

// One emulated second of a polling loop woken by timer A; the FIQ handler
// acknowledges the timer and returns.
void BM_AicaIdleEmulatedSecond(benchmark::State& state) {
  std::vector<std::uint32_t> program(0x40 / 4, 0);
  program[0] = 0xEA00000Eu;  // B 0x40
  const std::uint32_t handler[] = {0xE2855001u, 0xE3A06502u, 0xE2866B0Au, 0xE3A07040u, 0xE58670A4u, 0xE25EF004u};
  for (int i = 0; i < 6; ++i) program[0x1C / 4 + i] = handler[i];
  for (std::uint32_t w : {0xE321F013u, 0xE3A01A01u, 0xE3A02000u, 0xE5910000u, 0xE1500002u, 0x0AFFFFFCu})
    program.push_back(w);
  auto rt = runtime_with(program);
  aica_reg_write(*rt, 0x2890, 0);
  aica_reg_write(*rt, 0x289C, 0x40);
  for (auto _ : state) device_clock_run_arm7(*rt, 22579200);
  state.counters["fiq_per_s"] =
      benchmark::Counter(static_cast<double>(rt->arm7.fiq_entries) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AicaIdleEmulatedSecond)->Unit(benchmark::kMillisecond);

}  // namespace
