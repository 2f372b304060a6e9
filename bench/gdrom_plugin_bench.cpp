// User-data reads of 1 MiB into main RAM through the disc plug-in, loaded
// from bin/plugins/ as the runner loads it, against the built-in drive in the
// same run. Goals: at least 100 MB/s through the plug-in (plugin_MBps), and
// vs_builtin (the plug-in's time over the built-in's) at most 1.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_wrappers.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kSectors = 4096;  // an 8 MiB image
constexpr u32 kReadBytes = 1 << 20;
constexpr u32 kDest = 0x8C100000u;

struct Drive {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  bool loaded = false;
  Drive(const std::string& plugins, const std::string& map) {
    std::ostringstream sink;
    auto* old = std::cout.rdbuf(sink.rdbuf());
    dc_plugins_load_default(*rt, plugins);
    try {
      dc_gdrom_load_disc_map(*rt, map);
      loaded = true;
    } catch (const std::exception&) {
    }
    std::cout.rdbuf(old);
  }
  ~Drive() { dc_plugins_shutdown(*rt); }
  void read(u32 i) { gd_read_user_data(*rt, 150 + (i * 512) % (kSectors - 512), 0, kReadBytes, kDest); }
};

void BM_GdromPluginRead1MiB(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mlv_gdrom_plugin_bench";
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "disc.iso").string();
  {
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    std::string sector(2048, '\0');
    for (u32 s = 0; s < kSectors; ++s) {
      for (u32 b = 0; b < 2048; ++b) sector[b] = static_cast<char>(s * 7 + b);
      f << sector;
    }
  }
  const std::string map = (dir / "disc.map").string();
  std::ofstream(map, std::ios::binary | std::ios::trunc) << "MLV_DISC_MAP_V1\nimage=" << image << "\n";
  Drive plugin(platform::executable_dir() + "/plugins", map);
  Drive builtin((dir / "no_plugins").string(), map);
  if (!plugin.loaded || !builtin.loaded || !dc_plugin_kind_loaded(*plugin.rt, PLUGIN_KIND_GDROM)) {
    state.SkipWithError("the plug-in did not take the disc (is bin/plugins/mlv_gdrom built?)");
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration in_plugin{}, in_builtin{};
  u32 i = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    plugin.read(i);
    const auto t1 = clock::now();
    builtin.read(i);
    in_plugin += t1 - t0;
    in_builtin += clock::now() - t1;
    ++i;
  }
  if (dc_read8(*plugin.rt, kDest + 5) != dc_read8(*builtin.rt, kDest + 5)) state.SkipWithError("the roads differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBytes);
  const double p = std::chrono::duration<double>(in_plugin).count();
  const double b = std::chrono::duration<double>(in_builtin).count();
  const double mb = static_cast<double>(state.iterations()) * kReadBytes / 1e6;
  state.counters["vs_builtin"] = b > 0 ? p / b : 0;
  state.counters["plugin_MBps"] = p > 0 ? mb / p : 0;
  state.counters["builtin_MBps"] = b > 0 ? mb / b : 0;
}
BENCHMARK(BM_GdromPluginRead1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
