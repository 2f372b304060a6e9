// The controller plug-in loaded by the runtime's plug-in host from its
// folder: the Maple registers, a transfer into main RAM through the real
// services, the runtime's Maple interface over the control tables, and the
// card saved when the runtime unloads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/env.h"
#include "runtime/devices/maple.h"
#include "runtime/devices/plugin_wrappers.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
namespace fs = std::filesystem;

namespace {

// Loads the real plug-in into a fresh runtime and checks it from the game's side, through main RAM
// and the Maple registers, and from the runtime's own controller functions. Construction prepares
// an empty data folder, loads the plug-in and keeps what it printed; destruction unloads it. A
// test that looks at the saved card therefore has to let this object go out of scope first.
struct Loaded {
  fs::path dir;
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  std::string out;
  explicit Loaded(const std::string& name) : dir(fs::path(testing::TempDir()) / ("mplug_rt_" + name)) {
    fs::remove_all(dir);
    // The variables are set only around the load, so the plug-in must read them there; later tests
    // in the process do not see them.
    platform::set_env("MLV_SYSTEM_DATA_DIR", dir.string());
    platform::set_env("MLV_MAPLE_PORT_A_SLOT2", "empty");
    rt->vmu_path = (dir / "builtin_card.bin").string();
    testing::internal::CaptureStdout();
    dc_plugins_load_default(*rt, MLV_TEST_MAPLE_PLUGIN_DIR);
    out = testing::internal::GetCapturedStdout();
    platform::unset_env("MLV_MAPLE_PORT_A_SLOT2");
    platform::unset_env("MLV_SYSTEM_DATA_DIR");
  }
  ~Loaded() { dc_plugins_shutdown(*rt); }
  // Copies the list into RAM, then writes its address, the enable register and finally the start
  // register. The start comes last because it sets off the transfer.
  void run_list(const std::vector<u32>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) dc_write32(*rt, 0x8C010000u + 4 * static_cast<u32>(i), words[i]);
    dc_write32(*rt, 0xA05F6C04u, 0x8C010000u);
    dc_write32(*rt, 0xA05F6C14u, 1);
    dc_write32(*rt, 0xA05F6C18u, 1);
  }
};

TEST(MaplePluginRuntime, TheHostLoadsItAndRoutesTheRegisters) {
  Loaded l("registers");
  EXPECT_NE(l.out.find("[PLUGIN] loaded ABI2 kind=5 name=Maltavane Maple build=cpp38e-input-focus-guard-v1"),
            std::string::npos)
      << l.out;
  EXPECT_NE(l.out.find("[PLUGIN V2 maple] cpp36b1g Maple + PuruPuru + XInput/DS4/DualSense haptics active"),
            std::string::npos);
  l.run_list({0x80000000u, 0x8C020000u, 0x01002001u});
  // From the lowest byte up the reply header holds the command 5, the destination, the sender 0x21
  // and 0x1C = 28 data words. Slot 2 is empty in this setup, so only slot 1's bit joins 0x20.
  EXPECT_EQ(dc_read32(*l.rt, 0x8C020000u), 0x1C210005u) << "a device status reply from 0x20 | slot 1";
  EXPECT_EQ(dc_read32(*l.rt, 0x8C020004u), 0x01000000u);
  EXPECT_EQ(l.rt->maple_dma_frames, 0u) << "the built-in bus did not see it";
  EXPECT_NE(l.rt->holly_irq_pending[0] & (1u << 12), 0u) << "the Maple DMA end interrupt";
  EXPECT_EQ(dc_read32(*l.rt, 0xA05F6C18u), 0u);
}

TEST(MaplePluginRuntime, TheRuntimesMapleInterfaceReachesThePlugin) {
  Loaded l("interface");
  dc_maple_set_controller_state(*l.rt, 0x0404, 3, 4, -5, 6, 7, -8);
  MapleHostController c;
  ASSERT_TRUE(dc_maple_get_controller_state(*l.rt, c));
  EXPECT_EQ(c.buttons, 0x0404u);
  EXPECT_EQ(c.joy2_y, -8);
  EXPECT_EQ(l.rt->maple_controller.buttons, 0u) << "the runtime's own controller is not used";
  EXPECT_EQ(dc_plugin_maple_controller_count(*l.rt), 1u);
  // A profile that cannot be opened: the plug-in says no, then the runtime's loader.
  EXPECT_FALSE(dc_maple_load_controller_profile(*l.rt, (l.dir / "missing.txt").string()));
  testing::internal::CaptureStdout();
  dc_maple_print_stats(*l.rt);
  const std::string stats = testing::internal::GetCapturedStdout();
  EXPECT_EQ(stats.rfind("[Maple V2] private-state=yes present=yes host=none/0 dma=0/0 vmu=A1/", 0), 0u) << stats;
}

TEST(MaplePluginRuntime, UnloadSavesTheCard) {
  fs::path card;
  {
    Loaded l("unload");
    card = l.dir / "dreamcast_vmu_a1.bin";
    // A block write of block 9 without the complete command.
    l.run_list({0x80000004u, 0x8C020000u, 0x0401010Cu, 0x02000000u, 0x09000000u, 0xCAFEF00Du, 0x12345678u});
    EXPECT_EQ(dc_read32(*l.rt, 0x8C020000u) & 0xFF, 7u);
  }
  std::ifstream f(card, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  // 256 blocks of 512 bytes. Block 9 starts at byte 4608, and 0xCAFEF00D is stored lowest byte
  // first, so 0x0D comes first and 0xCA fourth.
  ASSERT_EQ(bytes.size(), 131072u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[9 * 512]), 0x0D);
  EXPECT_EQ(static_cast<unsigned char>(bytes[9 * 512 + 3]), 0xCA);
}

}  // namespace
