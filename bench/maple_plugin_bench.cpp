// One frame's Maple transfer through the controller plug-in, loaded from
// bin/plugins/ as the runner loads it, against the built-in bus in the same
// run. The counter vs_builtin is the plug-in's time per transfer over the
// built-in's; the goal is at most 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/process.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

// The same list as the built-in bench: the port-A condition, three frames to
// empty ports, and a block read from the card.
void write_list(DCRuntime& rt, u32 list) {
  // clang-format off
  const u32 words[] = {
      1,          0x8C020000u, 0x01002009u, 0x01000000u,
      0,          0x8C020100u, 0x01004009u,
      0,          0x8C020200u, 0x01008009u,
      0,          0x8C020300u, 0x0100C009u,
      0x80000002, 0x8C020400u, 0x0201010Bu, 0x02000000u, 0x05000000u,
  };
  // clang-format on
  for (u32 i = 0; i < sizeof words / 4; ++i) dc_write32(rt, list + 4 * i, words[i]);
}

struct Bus {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  Bus(const std::string& plugins, const std::filesystem::path& dir) {
    rt->vmu_path = (dir / "builtin_card.bin").string();
    dc_plugins_load_default(*rt, plugins);
    write_list(*rt, 0x8C010000u);
    dc_write32(*rt, 0xA05F6C04u, 0x8C010000u);
    dc_write32(*rt, 0xA05F6C14u, 1);
    transfer();  // loads (or makes) the card once, outside the timing
  }
  ~Bus() { dc_plugins_shutdown(*rt); }
  void transfer() {
    dc_write32(*rt, 0xA05F6C18u, 1);
    rt->holly_irq_pending[0] = 0;
  }
};

void BM_MaplePluginFrameTransfer(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mlv_maple_plugin_bench";
  std::filesystem::create_directories(dir);
  platform::set_env("MLV_SYSTEM_DATA_DIR", dir.string());
  platform::set_env("MLV_MAPLE_PORT_A_SLOT2", "empty");
  Bus plugin(platform::executable_dir() + "/plugins", dir);
  Bus builtin((dir / "no_plugins").string(), dir);
  if (plugin.rt->maple_dma_frames != 0 || builtin.rt->maple_dma_frames != 5) {
    state.SkipWithError("the plug-in did not take the bus (is bin/plugins/mlv_maple built?)");
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration in_plugin{}, in_builtin{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    plugin.transfer();
    const auto t1 = clock::now();
    builtin.transfer();
    in_plugin += t1 - t0;
    in_builtin += clock::now() - t1;
  }
  state.SetItemsProcessed(state.iterations());
  const double p = std::chrono::duration<double>(in_plugin).count();
  const double b = std::chrono::duration<double>(in_builtin).count();
  state.counters["vs_builtin"] = b > 0 ? p / b : 0;
  state.counters["plugin_ns"] = p * 1e9 / static_cast<double>(state.iterations());
  state.counters["builtin_ns"] = b * 1e9 / static_cast<double>(state.iterations());
  platform::unset_env("MLV_MAPLE_PORT_A_SLOT2");
  platform::unset_env("MLV_SYSTEM_DATA_DIR");
}
BENCHMARK(BM_MaplePluginFrameTransfer);

}  // namespace
