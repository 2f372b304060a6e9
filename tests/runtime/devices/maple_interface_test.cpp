// The runtime's Maple interface and the built-in bus on a machine object.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device_test_util.h"
#include "platform/input.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/maple.h"
#include "runtime/devices/maple_builtin.h"

using namespace devtest;

namespace {

// Nothing has been polled or transferred yet, so the counters are zero, but a fresh runtime
// already reports a controller as present.
TEST(MapleInterface, FreshStatisticsLine) {
  auto rt = std::make_unique<DCRuntime>();
  EXPECT_EQ(dc_maple_stats_line(*rt),
            "[Maple] present=yes | enum=0 | status=0 | host-polls=0 | dma-runs=0 | dma-frames=0 | desc=0/0/0 | "
            "dma-irqs=0 | vmu=A1/0/0/0/0/0");
  EXPECT_EQ(capture_stdout([&] { dc_maple_print_stats(*rt); }), dc_maple_stats_line(*rt) + "\n");
}

TEST(MapleInterface, SetStateKeepsSixteenBitsAndMirrorsIt) {
  auto rt = std::make_unique<DCRuntime>();
  // The buttons lose bit 16, so 0x12345 becomes 0x2345. Negative axes are widened with their sign
  // in the guest's copy: -5 reads back as 0xFFFFFFFB and -7 as 0xFFFFFFF9.
  dc_maple_set_controller_state(*rt, 0x12345, 10, 20, -5, 6, -7, 8);
  EXPECT_EQ(rt->maple_controller.buttons, 0x2345u);
  EXPECT_EQ(rt->maple_input_buttons, 0x2345u);
  MapleHostController c;
  ASSERT_TRUE(dc_maple_get_controller_state(*rt, c));
  EXPECT_EQ(c.joy_x, -5);
  EXPECT_TRUE(dc_maple_controller_present(*rt));
  const u32 dev = rt->maple_guest_devinfo_addr, st = rt->maple_guest_state_addr;
  EXPECT_EQ(dc_read8(*rt, dev), 1u);
  EXPECT_EQ(dc_read32(*rt, dev + 12), 0x01000000u);
  EXPECT_EQ(dc_read32(*rt, dev + 16), 0xFE060F00u);
  EXPECT_EQ(dc_read8(*rt, dev + 28), 0xFFu);
  std::string name;
  for (u32 i = 0; i < 30; ++i) name += static_cast<char>(dc_read8(*rt, dev + 30 + i));
  EXPECT_EQ(name, "Maltavane Controller          ");
  // The name field fills offsets 30 to 59 and is padded with spaces, so its last byte is a space
  // and not a terminating zero.
  EXPECT_EQ(dc_read8(*rt, dev + 59), ' ');
  EXPECT_EQ(dc_read16(*rt, dev + 120), 430u);
  EXPECT_EQ(dc_read16(*rt, dev + 122), 500u);
  // clang-format off
  const u32 words[7] = {0x2345, 10, 20, 0xFFFFFFFB, 6, 0xFFFFFFF9, 8};
  // clang-format on
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(dc_read32(*rt, st + 4 * i), words[i]) << i;
}

TEST(MapleInterface, NotConnectedLeavesTheMirrorZero) {
  auto rt = std::make_unique<DCRuntime>();
  // Fills the area with a pattern first, so the zeros found later must have been written by the
  // disconnect and are not just untouched memory.
  for (u32 i = 0; i < 256; i += 4) dc_write32(*rt, 0x8C7FF000u + i, 0xA5A5A5A5u);
  dc_maple_set_controller_present(*rt, false);
  EXPECT_FALSE(dc_maple_controller_present(*rt));
  EXPECT_EQ(rt->maple_controller.connected, 0);
  for (u32 i = 0; i < 256; i += 4) ASSERT_EQ(dc_read32(*rt, 0x8C7FF000u + i), 0u) << i;
  for (u32 i = 0; i < 28; i += 4) ASSERT_EQ(dc_read32(*rt, 0x8C7FF100u + i), 0u) << i;
}

TEST(MapleInterface, ADmaThroughTheMemoryMapRaisesTheInterrupt) {
  auto rt = std::make_unique<DCRuntime>();
  TempFolder dir;
  rt->vmu_path = dir.file("card.bin");
  const u32 list = 0x8C010000u;
  // Each frame in the list is a header, the address for the reply, a command word and then its
  // payload. The first frame takes four words, so the second starts at offset 16; it has no
  // payload and its top header bit ends the list.
  dc_write32(*rt, list, 0x00000001u);  // port A condition, one payload word
  dc_write32(*rt, list + 4, 0x8C020000u);
  dc_write32(*rt, list + 8, 0x01002009u);
  dc_write32(*rt, list + 12, 0x01000000u);
  dc_write32(*rt, list + 16, 0x80000000u);  // port B status, last
  dc_write32(*rt, list + 20, 0x8C020100u);
  dc_write32(*rt, list + 24, 0x00004001u);
  dc_maple_set_controller_state(*rt, 0x0004, 0, 0, 0, 0, 0, 0);
  // The list address and the enable bit must be in place before the write to the start register,
  // because that last write runs the transfer.
  dc_write32(*rt, 0xA05F6C04u, list);
  dc_write32(*rt, 0xA05F6C14u, 1);
  dc_write32(*rt, 0xA05F6C18u, 1);
  // No clock tick lies between the start and this read, so the whole transfer has finished inside
  // the register write.
  EXPECT_EQ(dc_read32(*rt, 0xA05F6C18u), 0u);
  EXPECT_EQ(rt->holly_irq_pending[0] & kHollyNrmMapleDmaEnd, kHollyNrmMapleDmaEnd);
  EXPECT_EQ(dc_read32(*rt, 0x8C020000u), 0x03210008u);
  // Buttons are active low in the reply: pressing 0x0004 clears that bit, and 0xFFFF becomes
  // 0xFFFB.
  EXPECT_EQ(dc_read32(*rt, 0x8C020008u), 0x0000FFFBu);
  // No device answers on port B, and the reply says so in its low byte, 0xFF; the frame still
  // counts as processed.
  EXPECT_EQ(dc_read32(*rt, 0x8C020100u), 0x004000FFu);
  EXPECT_EQ(rt->maple_dma_frames, 2u);
  EXPECT_EQ(rt->maple_nonctl_frames, 1u);
  EXPECT_NE(dc_maple_stats_line(*rt).find("dma-runs=1 | dma-frames=2 | desc=2/0/0 | dma-irqs=1"), std::string::npos);
}

TEST(MapleInterface, HostInputOnPollsTheHostOnce) {
  auto rt = std::make_unique<DCRuntime>();
  const std::string out = capture_stdout([&] { dc_maple_enable_host_input(*rt, true); });
  const std::string reason = platform::input_unavailable_reason();
  // The outcome depends on the machine running the test: with host input there must be no notice,
  // and without it the reason is printed once and the controller stays neutral. The checks after
  // the branch hold in both cases.
  if (reason.empty()) {
    EXPECT_EQ(out.find("[Maple] host input:"), std::string::npos);
  } else {
    EXPECT_EQ(out, "[Maple] host input: " + reason + "; the controller reads neutral\n");
    EXPECT_EQ(rt->maple_controller.buttons, 0u);
    EXPECT_EQ(rt->maple_focus, 0) << "never in front";
  }
  EXPECT_EQ(rt->maple_host_input, 1);
  // Enabling polls at once, so the count is 1 before any explicit poll.
  EXPECT_EQ(rt->maple_host_polls, 1u);
  EXPECT_EQ(rt->maple_bindings.size(), 17u);
  dc_maple_poll_host(*rt);
  EXPECT_EQ(rt->maple_host_polls, 2u);
  dc_maple_enable_host_input(*rt, false);
  // With host input switched off a poll returns without counting, so the total stays at 2.
  dc_maple_poll_host(*rt);
  EXPECT_EQ(rt->maple_host_polls, 2u);
}

TEST(MapleInterface, ProfileLoaderThroughTheInterface) {
  auto rt = std::make_unique<DCRuntime>();
  TempFolder dir;
  // A missing profile is reported by the return value alone, and the runtime must not be marked as
  // having one.
  EXPECT_FALSE(dc_maple_load_controller_profile(*rt, dir.file("none.ini")));
  EXPECT_EQ(rt->maple_profile_loaded, 0);
  const std::string path = dir.file("p.ini");
  // Binary mode keeps the line ends as a bare newline on every host.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("backend=xinput\ndevice=1\n", f);
  std::fclose(f);
  std::string out;
  out = capture_stdout([&] { EXPECT_TRUE(dc_maple_load_controller_profile(*rt, path)); });
  // The file sets no dead zone, so the 0.18 printed here is the default.
  EXPECT_EQ(out, "[Maple] controller-profile=" + path + " backend=xinput device=1 deadzone=0.18\n");
  EXPECT_EQ(rt->maple_device_index, 1u);
}

}  // namespace
