// The Maple bus as a game drives it each frame, and one host poll.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "runtime/devices/maple_builtin.h"
#include "runtime/orsomar.h"
#include "shared/devices/maple/host_poll.h"

using namespace maltavane_generated;

namespace {

// One frame's list: the port-A condition, three frames to empty ports, and a
// block read from the card.
void write_frame_list(DCRuntime& rt, u32 list) {
  const u32 words[] = {
      1,          0x8C020000u, 0x01002009u, 0x01000000u,               // port A condition
      0,          0x8C020100u, 0x01004009u,                            // port B
      0,          0x8C020200u, 0x01008009u,                            // port C
      0,          0x8C020300u, 0x0100C009u,                            // port D
      0x80000002, 0x8C020400u, 0x0201010Bu, 0x02000000u, 0x05000000u,  // block 5 of the card, last
  };
  for (u32 i = 0; i < sizeof words / 4; ++i) dc_write32(rt, list + 4 * i, words[i]);
}

void BM_MapleFrameTransfer(benchmark::State& state) {
  auto rt = std::make_unique<DCRuntime>();
  dc_plugins_load_default(*rt, "mlv_bench_no_plugin_folder");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mlv_maple_bench";
  std::filesystem::create_directories(dir);
  rt->vmu_path = (dir / "card.bin").string();
  const u32 list = 0x8C010000u;
  write_frame_list(*rt, list);
  dc_write32(*rt, 0xA05F6C04u, list);
  dc_write32(*rt, 0xA05F6C14u, 1);
  dc_write32(*rt, 0xA05F6C18u, 1);  // loads (or makes) the card once, outside the timing
  for (auto _ : state) {
    dc_write32(*rt, 0xA05F6C18u, 1);
    rt->holly_irq_pending[0] = 0;
  }
  if (rt->maple_dma_frames != 5 * static_cast<u64>(state.iterations() + 1)) state.SkipWithError("frames went missing");
  state.SetItemsProcessed(state.iterations());
  dc_plugins_shutdown(*rt);
}
BENCHMARK(BM_MapleFrameTransfer);

// A host that is in front with a pad on XInput user 0 and a key held.
struct FakeInput : platform::InputBackend {
  bool window_has_focus(const char*) override { return true; }
  platform::KeyboardState read_keyboard(const char*) override {
    platform::KeyboardState k;
    k.held.set(0x0D);
    return k;
  }
  bool read_xinput_pad(std::uint32_t user, platform::XInputPadState& out) override {
    if (user != 0) return false;
    out = platform::XInputPadState{};
    out.buttons = 0x1000;
    out.thumb_lx = 12000;
    return true;
  }
  std::uint32_t joystick_count() override { return 0; }
  bool read_joystick(std::uint32_t, platform::JoystickState&) override { return false; }
};

struct Quiet : mlv::maple::MapleLog {
  void out(const std::string&) override {}
  void warn(const std::string&) override {}
};

void BM_MapleHostPollOnFake(benchmark::State& state) {
  auto rt = std::make_unique<DCRuntime>();
  FakeInput fake;
  Quiet quiet;
  const mlv::maple::HostPollView v{rt->maple_controller_present,
                                   rt->maple_controller,
                                   rt->maple_host_polls,
                                   rt->maple_focus,
                                   rt->maple_unfocused_polls,
                                   rt->maple_keyboard_bits,
                                   rt->maple_xinput_bits,
                                   rt->maple_winmm_bits,
                                   rt->maple_host_name,
                                   rt->maple_host_index,
                                   rt->maple_buttons_seen,
                                   rt->maple_input_changes,
                                   rt->maple_input_buttons,
                                   {rt->maple_profile_loaded, rt->maple_profile_path, rt->maple_backend,
                                    rt->maple_device_index, rt->maple_deadzone, rt->maple_bindings}};
  for (auto _ : state) mlv::maple::maple_poll_host_input(v, fake, quiet);
  if (rt->maple_controller.buttons != 0x000C) state.SkipWithError("the fake's buttons did not arrive");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapleHostPollOnFake);

// The host's own back end: natively the stand-in, under Wine the no-pad paths.
void BM_MapleHostPollOnHost(benchmark::State& state) {
  auto rt = std::make_unique<DCRuntime>();
  rt->maple_host_input = 1;
  for (auto _ : state) maple_poll_host_input(*rt);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapleHostPollOnHost);

}  // namespace
