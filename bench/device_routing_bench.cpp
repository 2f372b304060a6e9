// Device routing on its hot paths: a modem byte and a Maple register access
// after a scan that found no plug-in (the per-thread binding cache answers,
// as in a run), and a
// user-data read of whole sectors from a disc image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

// A runtime whose plug-in scan is done, as the runner leaves it.
std::unique_ptr<DCRuntime> scanned() {
  auto rt = std::make_unique<DCRuntime>();
  dc_plugins_load_default(*rt, "mlv_bench_no_plugin_folder");
  return rt;
}

void BM_ModemRead8NoPlugin(benchmark::State& state) {
  auto rt = scanned();
  u32 sum = 0;
  for (auto _ : state) sum += dc_modem_read8(*rt, 0xA0600010u);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  dc_plugins_shutdown(*rt);
}
BENCHMARK(BM_ModemRead8NoPlugin);

// A status register read through the memory map, as a guest polls the
// built-in modem (goal: 40 ns or less).
void BM_ModemStatusRead8(benchmark::State& state) {
  auto rt = scanned();
  u32 sum = 0;
  for (auto _ : state) sum += dc_read8(*rt, 0xA060043Cu);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  dc_plugins_shutdown(*rt);
}
BENCHMARK(BM_ModemStatusRead8);

void BM_MapleRead32NoPlugin(benchmark::State& state) {
  auto rt = scanned();
  u32 v = 0;
  u64 handled = 0;
  for (auto _ : state) handled += dc_maple_read32(*rt, 0x005F6C04u, v);
  benchmark::DoNotOptimize(handled);
  state.SetItemsProcessed(state.iterations());
  dc_plugins_shutdown(*rt);
}
BENCHMARK(BM_MapleRead32NoPlugin);

void BM_ReadUserDataSectors(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "mlv_bench_disc";
  fs::create_directories(dir);
  const std::string image = (dir / "disc.img").string();
  const std::string map = (dir / "disc.map").string();
  const u32 sectors = 512;
  {
    std::ofstream f(image, std::ios::binary);
    std::string sector(2048, '\x5A');
    for (u32 i = 0; i < sectors; ++i) f << sector;
    std::ofstream m(map, std::ios::binary);
    m << "MLV_DISC_MAP_V1\nimage=" << image << "\n";
  }
  auto rt = std::make_unique<DCRuntime>();
  dc_gdrom_load_disc_map(*rt, map);
  const u32 count = static_cast<u32>(state.range(0));
  for (auto _ : state) gd_read_user_data(*rt, 150, 0, count * 2048, 0x8C100000u);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * 2048);
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadUserDataSectors)->Arg(1)->Arg(32);

}  // namespace
