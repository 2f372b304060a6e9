// One tick of the controller set-up window's 33 ms timer on fake readers:
// the mapping, the diagnostics text and, as the state changes every tick, the
// preview's drawing operations. Goal: at most 0.1 ms a tick.
#include <benchmark/benchmark.h>

#include <memory>

#include "launcher/core/controller_preview.h"
#include "launcher/core/controller_setup.h"
#include "launcher/fake_host_input.h"

namespace {

class NoPlugins final : public launcher::PluginLoader {
 public:
  bool exists(const std::string&) override { return false; }
  std::unique_ptr<launcher::PluginLibrary> load(const std::string&) override { return nullptr; }
};

// Stands in for the window: it remembers the selected device, so that comboSelection gives back
// what fillCombo last set, and reports entry 0 for the other combos.
class CountingView final : public launcher::ControllerView {
 public:
  int device = 0;
  std::size_t written = 0;
  int invalidated = 0;
  void fillCombo(int id, const std::vector<std::string>&, int selected) override {
    if (id == launcher::ctl_id::Device) device = selected;
  }
  int comboSelection(int id) override { return id == launcher::ctl_id::Device ? device : 0; }
  void setStatusText(const std::string& text) override { written += text.size(); }
  void enableRumble(bool) override {}
  void invalidatePreview() override { ++invalidated; }
};

void BM_ControllerWindowTick(benchmark::State& state) {
  launcher::Settings settings;
  launcher::normalizeSettings(settings);
  // Port 0 takes its input from the keyboard, so the keys the loop sets on the fake reader can
  // reach the controller state.
  settings.MaplePorts[0].Device = "keyboard_mouse";
  launcher_test::FakeHostInput input;
  NoPlugins loader;
  launcher::RumbleStopper stopper([](const std::string&) {});
  CountingView view;
  launcher::ControllerSetup setup({settings.MaplePorts, input, loader, {"a", "b", "c"}, stopper});
  setup.opened(view);
  bool held = false;
  std::size_t ops = 0;
  for (auto _ : state) {
    // Starts false, so the first tick presses W, J and Q together, the second releases them, and
    // so on.
    held = !held;
    input.keys.held.set('W', held);
    input.keys.held.set('J', held);
    input.keys.held.set('Q', held);
    setup.updateCtlStatus();
    const launcher::DCVisualState s = setup.previewState();
    // The view only counts invalidations and paints nothing, so the drawing list is built here to
    // bring its cost into the timed tick.
    const auto drawn = launcher::drawDreamcastController(871, 370, setup.port(), s, s.Backend);
    ops += drawn.size();
    benchmark::DoNotOptimize(drawn.data());
  }
  // A total over the whole run, not a rate per tick, so it grows with the iteration count.
  state.counters["invalidations"] = view.invalidated;
  benchmark::DoNotOptimize(ops);
}
BENCHMARK(BM_ControllerWindowTick);

}  // namespace
