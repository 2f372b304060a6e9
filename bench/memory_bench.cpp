// Guest memory access as translated code and the interpreter make it: the
// hot 32-bit paths on main RAM and the generic byte paths.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kSpan = 64 * 1024;  // a working set that stays in cache, as a game's hot data does

std::unique_ptr<DCRuntime> machine() { return std::make_unique<DCRuntime>(); }

// What any call into the runtime library costs here: an exported function that
// only returns a counter. The hot paths below pay this call and little more.
void BM_ExportedCallFloor(benchmark::State& state) {
  u64 sum = 0;
  for (auto _ : state) sum += bios_rom_write_count();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExportedCallFloor);

void BM_Read32HotMainRam(benchmark::State& state) {
  auto rt = machine();
  u32 addr = 0;
  u32 sum = 0;
  for (auto _ : state) {
    sum += dc_read32_hot(*rt, 0x8C000000u + addr);
    addr = (addr + 4) & (kSpan - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Read32HotMainRam);

void BM_Write32HotMainRam(benchmark::State& state) {
  auto rt = machine();
  u32 addr = 0;
  u32 value = 0;
  for (auto _ : state) {
    dc_write32_hot(*rt, 0x8C000000u + addr, value++);
    addr = (addr + 4) & (kSpan - 1);
  }
  benchmark::DoNotOptimize(rt->ram.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Write32HotMainRam);

void BM_Write32HotStoreQueue(benchmark::State& state) {
  auto rt = machine();
  u32 addr = 0;
  u32 value = 0;
  for (auto _ : state) {
    dc_write32_hot(*rt, 0xE0000000u + addr, value++);
    addr = (addr + 4) & 0x3F;
  }
  benchmark::DoNotOptimize(rt->sq);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Write32HotStoreQueue);

void BM_Read8MainRam(benchmark::State& state) {
  auto rt = machine();
  u32 addr = 0;
  u32 sum = 0;
  for (auto _ : state) {
    sum += dc_read8(*rt, 0x8C000000u + addr);
    addr = (addr + 1) & (kSpan - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Read8MainRam);

void BM_Write8MainRam(benchmark::State& state) {
  auto rt = machine();
  u32 addr = 0;
  u8 value = 0;
  for (auto _ : state) {
    dc_write8(*rt, 0x8C000000u + addr, value++);
    addr = (addr + 1) & (kSpan - 1);
  }
  benchmark::DoNotOptimize(rt->ram.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Write8MainRam);

void BM_Read8VideoRam(benchmark::State& state) {
  auto rt = machine();
  u32 addr = 0;
  u32 sum = 0;
  for (auto _ : state) {
    sum += dc_read8(*rt, 0xA5000000u + addr);
    addr = (addr + 1) & (kSpan - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Read8VideoRam);

void BM_Read8Register(benchmark::State& state) {
  auto rt = machine();
  u32 sum = 0;
  for (auto _ : state) sum += dc_read8(*rt, 0xA05F8000u);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Read8Register);

}  // namespace
