// The plug-in's DMA transfers: device selection over four ports and their
// slots, the controller's sender bits, the vibration pack's replies, the card
// without its screen, the trace and the services the bus writes through.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/plugins/maple/fakes.h"

namespace mlv::mplug::test {
namespace {

namespace fs = std::filesystem;
using Frames = std::vector<PluginRig::Frame>;

// Removing the folder first means the card is formatted anew, so no result depends on an earlier
// run.
std::string temp_dir(const std::string& name) {
  const std::string d = testing::TempDir() + "mplug_dma_" + name;
  fs::remove_all(d);
  return d;
}

// Packs the four bytes from the lowest up: header(5, 0x00, 0x23, 0x1C) is 0x1C230005. In the
// replies checked here bits 8 to 15 hold the requester's 0x00 and bits 16 to 23 the address of the
// device that answers. The cast keeps a count such as 0x82 from being shifted into the sign bit of
// an int.
std::uint32_t header(std::uint8_t code, std::uint8_t sender, std::uint8_t recipient, std::uint8_t words) {
  return code | sender << 8 | recipient << 16 | static_cast<std::uint32_t>(words) << 24;
}

TEST(MaplePluginDma, DefaultPortsAnswerAsConfigured) {
  PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", temp_dir("defaults")}});
  // The top two bits of an address choose the port: 0x60, 0xA0 and 0xE0 are the main units of
  // ports B, C and D. Those ports are empty by default, as is unit 0x04 on port A, so the last
  // four frames get 0xFF.
  r.run({{1, 0x20, {}}, {1, 0x01, {}}, {1, 0x02, {}}, {1, 0x60, {}}, {1, 0xA0, {}}, {1, 0xE0, {}}, {1, 0x04, {}}});
  // The controller with both slots filled answers from 0x23.
  EXPECT_EQ(r.reply(0, 0), header(5, 0x00, 0x23, 0x1C));
  EXPECT_EQ(r.reply(0, 1), 0x01000000u);
  EXPECT_EQ(r.reply(1, 0), header(5, 0x00, 0x01, 0x1C));  // the card
  EXPECT_EQ(r.reply(1, 1), 0x0E000000u);
  EXPECT_EQ(r.reply(2, 0), header(5, 0x00, 0x02, 0x1C));  // the pack
  EXPECT_EQ(r.reply(2, 1), 0x00010000u);
  for (std::size_t f : {3u, 4u, 5u, 6u}) EXPECT_EQ(r.reply_code(f), 0xFF) << f;
  // One interrupt for the whole list, not one per frame.
  ASSERT_EQ(r.host.irqs.size(), 1u);
  EXPECT_EQ(r.host.irqs[0], (std::pair<std::uint32_t, std::uint32_t>{0, 0x1000}));
  // Starts at 1 so that a read that left the variable alone would fail the check for 0.
  std::uint32_t start = 1;
  ASSERT_TRUE(read32(r.in, 0x005F6C18, &start));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(r.in->regs[0x005F6C18], 0u);
  EXPECT_EQ(r.in->dma_runs, 1u);
  EXPECT_EQ(r.in->dma_frames, 7u);
}

TEST(MaplePluginDma, SenderBitsFollowTheSlots) {
  struct Case {
    const char* slot1;
    const char* slot2;
    std::uint8_t from;
  };
  // The controller's own address is 0x20; a filled slot 1 adds 1 and a filled slot 2 adds 2, so a
  // card and a pack give 0x23. Both purupuru and rumble name the vibration pack.
  const Case cases[] = {
      {"empty", "empty", 0x20}, {"vmu", "empty", 0x21}, {"empty", "purupuru", 0x22}, {"vmu", "rumble", 0x23}};
  for (const Case& c : cases) {
    PluginRig r({{"MLV_MAPLE_PORT_A_SLOT1", c.slot1}, {"MLV_MAPLE_PORT_A_SLOT2", c.slot2}});
    r.run({{9, 0x20, {0x01000000}}});
    EXPECT_EQ(r.reply(0, 0), header(8, 0x00, c.from, 3)) << c.slot1 << c.slot2;
  }
  // A port B controller (any spec but none) and one placed in a slot.
  PluginRig r({{"MLV_MAPLE_PORT_B_DEVICE", "kbm"}, {"MLV_MAPLE_PORT_B_SLOT2", "purupuru"}});
  // Puts a controller in the first slot of port B, the device at 0x41. It reports the slot bits as
  // well: 0x41 | 0x03 = 0x43, while the main unit answers from 0x60 | 0x03 = 0x63.
  ASSERT_TRUE(control_v3().set_slot_device(r.in, 1, 1, 1));
  r.run({{1, 0x60, {}}, {1, 0x41, {}}, {9, 0x41, {0x01000000}}});
  EXPECT_EQ(r.reply(0, 0), header(5, 0x00, 0x63, 0x1C));
  EXPECT_EQ(r.reply(1, 0), header(5, 0x00, 0x41 | 0x03, 0x1C));
  EXPECT_EQ(r.reply(2, 0), header(8, 0x00, 0x43, 3));
}

TEST(MaplePluginDma, ConditionReplyCarriesThePortsState) {
  PluginRig r(Env{{"MLV_MAPLE_PORT_C_DEVICE", "auto"}});
  MapleControllerStateV2 s{};
  s.struct_size = 16;
  s.present = 1;
  s.buttons = 0x0004;
  s.ltrig = 0x11;
  s.rtrig = 0x22;
  s.joy_x = -128;
  s.joy_y = 127;
  // Port index 2 is port C, whose main unit is at 0xA0. Both its slots are empty, so the reply
  // carries no slot bits.
  ASSERT_TRUE(control_v3().set_port_state(r.in, 2, &s));
  r.run({{9, 0xA0, {0x01000000}}, {9, 0x20, {0x01000000}}, {9, 0xA0, {0x02000000}}});
  EXPECT_EQ(r.reply(0, 0), header(8, 0x00, 0xA0, 3));
  // Buttons are sent inverted, a pressed one as 0: 0x0004 becomes 0xFFFB. The right trigger sits
  // below the left one in the upper half.
  EXPECT_EQ(r.reply(0, 2), 0xFFFBu | 0x22u << 16 | 0x11u << 24);
  // Stick values are moved up by 128 to fit a byte: -128 becomes 0x00 and 127 becomes 0xFF. The
  // two axes left unset read 0x80, the centre.
  EXPECT_EQ(r.reply(0, 3), 0x00u | 0xFFu << 8 | 0x80u << 16 | 0x80u << 24);
  // No state was set for port A, so it reports all buttons released and both triggers at zero.
  EXPECT_EQ(r.reply(1, 2), 0x0000FFFFu);
  // Asking the controller for the condition of a function it does not have gives 0xFE.
  EXPECT_EQ(r.reply_code(2), 0xFE);
}

TEST(MaplePluginDma, PackCommands) {
  PluginRig r;
  // Block write with n = 3 sets the auto-stop value to its first data byte.
  r.run({{2, 0x02, {}},
         {1, 0x02, {}},
         {14, 0x02, {0x00010000}},
         {14, 0x02, {0}},
         {14, 0x02, {0x02000000, 0}},
         {12, 0x02, {0x00010000, 0, 0x0000002A}},
         {11, 0x02, {0x00010000}},
         {10, 0x02, {0x00010000}},
         {9, 0x02, {0x00010000}},
         {3, 0x02, {}},
         {7, 0x02, {0x00010000}},
         {7, 0x02, {0x01000000}},
         {7, 0x02, {}}});
  EXPECT_EQ(r.reply(0, 0), header(6, 0x00, 0x02, 0x1C));
  EXPECT_EQ(r.reply(0, 2), 0x00000101u);
  // Collects n bytes straight from the reply area of one frame; the areas lie 0x400 bytes apart,
  // and off counts from the header word.
  const auto text = [&](std::size_t frame, std::size_t off, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
      s += static_cast<char>(r.host.ram[FakeHost::off(r.recv_at + 0x400 * frame + off + i)]);
    return s;
  };
  // The name is padded with blanks to 30 bytes, so it ends at byte 22 + 30 = 52, where the licence
  // text begins.
  EXPECT_EQ(text(0, 22, 30), "Puru Puru Pack                ");
  EXPECT_EQ(text(0, 52, 56), std::string(mlv::maple::kLicenceText));
  // Word 28 is the last of the 0x1C = 28 data words and holds two 16-bit values, 200 in the low
  // half and 1600 in the high half.
  EXPECT_EQ(r.reply(0, 28), 200u | 1600u << 16);
  EXPECT_EQ(r.reply(1, 0), header(5, 0x00, 0x02, 0x1C));
  EXPECT_EQ(r.reply_code(2), 0xFD) << "set condition with n = 1";
  EXPECT_EQ(r.reply_code(3), 0xFD) << "set condition with W0 = 0";
  EXPECT_EQ(r.reply_code(4), 0xFE) << "set condition with another function";
  EXPECT_EQ(r.reply_code(5), 7);
  EXPECT_EQ(r.reply(6, 0), header(8, 0x00, 0x02, 3));
  EXPECT_EQ(r.reply(6, 1), 0x00010000u);
  EXPECT_EQ(r.reply(6, 2), 0u);
  EXPECT_EQ(r.reply(6, 3), 0x2Au << 16 | 2u);
  EXPECT_EQ(r.reply(7, 0), header(8, 0x00, 0x02, 2));
  EXPECT_EQ(r.reply(7, 2), 0x3B07E010u);
  EXPECT_EQ(r.reply(8, 2), 0u) << "no effect received yet";
  EXPECT_EQ(r.reply_code(9), 7);
  // Command 7 is never accepted by the pack, but the code differs: 0xFE when the payload names
  // another function, 0xFD for its own function or no payload at all.
  EXPECT_EQ(r.reply_code(10), 0xFD);
  EXPECT_EQ(r.reply_code(11), 0xFE);
  EXPECT_EQ(r.reply_code(12), 0xFD);
  EXPECT_EQ(r.in->rumble[0][1].pack.auto_stop, 0x2A);
}

TEST(MaplePluginDma, SetConditionIsKeptAndReadBack) {
  // Put in place before the plug-in runs, so that the deadline below can be checked exactly
  // against g_test_now.
  ScopedClock clock;
  PluginRig r;
  r.run({{14, 0x02, {0x00010000, 0x00000700}}, {9, 0x02, {0x00010000}}});
  EXPECT_EQ(r.reply_code(0), 7);
  EXPECT_EQ(r.reply(1, 2), 0x00000700u);
  // The indexes are port and slot from zero, so [0][1] is the pack in port A's second slot, the
  // device at 0x02.
  EXPECT_EQ(r.in->rumble[0][1].effects, 1u);
  EXPECT_EQ(r.in->rumble[0][1].low, 65535);
  EXPECT_EQ(r.in->rumble[0][1].deadline, g_test_now + 5000);
}

TEST(MaplePluginDma, CardWithoutItsScreen) {
  const std::string dir = temp_dir("card");
  PluginRig r({{"MLV_SYSTEM_DATA_DIR", dir}});
  // A full screen write: function word, block word and 48 data words, or 192 bytes. Its form is
  // complete, so the refusal below comes from the function and not from the length.
  std::vector<std::uint32_t> screen(2 + 48, 0xFFFFFFFF);
  screen[0] = 0x04000000;
  screen[1] = 0;
  r.run({{12, 0x01, screen}, {11, 0x01, {0x04000000, 0}}, {11, 0x01, {0x02000000, 0}}});
  EXPECT_EQ(r.reply_code(0), 0xFE);
  EXPECT_EQ(r.reply_code(1), 0xFE);
  // The same card still serves its storage: 0x82 is 130 words, the function and block words plus
  // 128 words for one 512-byte block.
  EXPECT_EQ(r.reply(2, 0), header(8, 0x00, 0x01, 0x82));
  EXPECT_FALSE(fs::exists(dir + "/dreamcast_vmu_a1.lcd"));
  EXPECT_TRUE(fs::exists(dir + "/dreamcast_vmu_a1.bin"));
}

TEST(MaplePluginDma, TraceLinesBeforeEachAnswer) {
  // The rig lives inside the capture, so lines printed while it is created or destroyed are caught
  // too.
  std::string out = capture([&] {
    PluginRig r(Env{{"MLV_MAPLE_TRACE", "1"}});
    r.run({{1, 0x60, {}}, {9, 0x20, {0x01000000}}, {1, 0x02, {}}, {1, 0x08, {}}});
    EXPECT_EQ(r.reply_code(0), 0xFF);
    EXPECT_EQ(r.reply_code(3), 0xFF);
  });
  EXPECT_NE(out.find("[MAPLE TRACE #1] port=B unit=0 device=empty cmd=1 dst=0x60 src=0x0 words=0\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("[MAPLE TRACE #2] port=A unit=0 device=controller cmd=9 dst=0x20 src=0x0 words=1\n"),
            std::string::npos);
  EXPECT_NE(out.find("[MAPLE TRACE #3] port=A unit=2 device=purupuru cmd=1 dst=0x2 src=0x0 words=0\n"),
            std::string::npos);
  // Slots are numbered from 1 by the bit set in the address, so 0x02 is unit 2 and 0x08 is unit 4;
  // the main unit at 0x20 is unit 0.
  EXPECT_NE(out.find("[MAPLE TRACE #4] port=A unit=4 device=empty cmd=1 dst=0x8 src=0x0 words=0\n"), std::string::npos);
  // Untraced, nothing is printed.
  out = capture([&] {
    PluginRig r;
    r.run({{1, 0x60, {}}});
  });
  EXPECT_EQ(out.find("MAPLE TRACE"), std::string::npos);
}

TEST(MaplePluginDma, RefusedMapMemoryLeavesTheSameRam) {
  // The mix covers long and short replies, a block read from the card and a port with no device.
  // Each rig has a folder of its own, so each one reads a newly formatted card.
  const Frames frames = {{1, 0x20, {}},
                         {1, 0x01, {}},
                         {10, 0x01, {0x02000000}},
                         {11, 0x01, {0x02000000, 0x05000000}},
                         {9, 0x20, {0x01000000}},
                         {2, 0x02, {}},
                         {1, 0x60, {}}};
  PluginRig mapped(Env{{"MLV_SYSTEM_DATA_DIR", temp_dir("mapped")}});
  PluginRig bytewise(Env{{"MLV_SYSTEM_DATA_DIR", temp_dir("bytewise")}});
  bytewise.host.map_allowed = false;
  // A table without the narrow services: the word services stand in.
  PluginRig words(Env{{"MLV_SYSTEM_DATA_DIR", temp_dir("words")}});
  words.host.map_allowed = false;
  // Cleared in the instance's own table before the first run, so every narrow access has to go
  // through the word services.
  words.in->services.read8 = nullptr;
  words.in->services.write8 = nullptr;
  words.in->services.write16 = nullptr;
  mapped.run(frames);
  bytewise.run(frames);
  words.run(frames);
  // Compared before the wrap test below, in which the words rig takes no part.
  EXPECT_TRUE(mapped.host.ram == words.host.ram);
  EXPECT_EQ(words.host.byte_writes, 0u);
  EXPECT_GT(mapped.host.maps, 0u);
  EXPECT_EQ(bytewise.host.maps, 0u);
  // The block read alone carries 512 bytes of data, so a lower count would mean that the reply
  // took another way into memory.
  EXPECT_GT(bytewise.host.byte_writes, 512u);
  EXPECT_TRUE(mapped.host.ram == bytewise.host.ram);
  // A reply at the very top of main RAM wraps to its base either way.
  for (PluginRig* r : {&mapped, &bytewise}) {
    // Only 32 bytes are left below 0x10000000, so words 0 to 7 of the reply fit and word 8 goes to
    // 0x0C000000. Byte 32 of the reply is the eleventh character of the name that starts at byte
    // 22, where "Cont" begins.
    r->recv_at = 0x0FFFFFE0;
    r->run({{1, 0x20, {}}});
  }
  EXPECT_TRUE(mapped.host.ram == bytewise.host.ram);
  EXPECT_EQ(mapped.host.word(0x0C000000), 0x746E6F43u) << "the status record runs on at the base (\"Cont\")";
}

}  // namespace
}  // namespace mlv::mplug::test

namespace mlv::mplug::test {
namespace {

// Four ports from a table: each port's device and slots give every frame's
// expected reply to a device request at unit 0, 1 and 2.
TEST(MaplePluginDma, FourPortsAnswerFromTheirTable) {
  struct Port {
    const char* device;
    const char* slot1;
    const char* slot2;
    bool present;
    std::uint32_t s1, s2;  // slot codes after the rules
  };
  // In the third row a card is asked for on port C but the slot is expected to be empty; in this
  // table the card on port A is the only one that stays.
  const Port table[4] = {{"auto", "vmu", "rumble", true, kSlotCard, kSlotPack},
                         {"kbm", "purupuru", "empty", true, kSlotPack, kSlotEmpty},
                         {"xinput:2", "vmu", "purupuru", true, kSlotEmpty, kSlotPack},
                         {"winmm:3", "empty", "rumble", true, kSlotEmpty, kSlotPack}};
  Env env{{"MLV_SYSTEM_DATA_DIR", testing::TempDir() + "mplug_dma_four"}};
  for (int p = 0; p < 4; ++p) {
    const std::string l(1, "ABCD"[p]);
    env["MLV_MAPLE_PORT_" + l + "_DEVICE"] = table[p].device;
    env["MLV_MAPLE_PORT_" + l + "_SLOT1"] = table[p].slot1;
    env["MLV_MAPLE_PORT_" + l + "_SLOT2"] = table[p].slot2;
  }
  PluginRig r(env);
  Frames frames;
  for (int p = 0; p < 4; ++p) {
    // The port number goes in the top two bits, so p = 2 gives 0x80 and its main unit is at 0xA0.
    const std::uint8_t port = static_cast<std::uint8_t>(p << 6);
    frames.push_back({1, static_cast<std::uint8_t>(port | 0x20), {}});
    frames.push_back({1, static_cast<std::uint8_t>(port | 0x01), {}});
    frames.push_back({1, static_cast<std::uint8_t>(port | 0x02), {}});
  }
  // All twelve frames go out as one list, three per port in the order main unit, slot 1, slot 2;
  // the index arithmetic below relies on that order.
  r.run(frames);
  const auto function_of = [](std::uint32_t code) {
    return code == kSlotCard ? 0x0E000000u : code == kSlotPack ? 0x00010000u : 0u;
  };
  for (int p = 0; p < 4; ++p) {
    const Port& t = table[p];
    const std::uint8_t port = static_cast<std::uint8_t>(p << 6);
    const std::size_t f = 3 * static_cast<std::size_t>(p);
    // Built from the expected slot codes, with kSlotEmpty counting as zero. The four main units
    // therefore answer from 0x23, 0x61, 0xA2 and 0xE2.
    const std::uint8_t bits = static_cast<std::uint8_t>((t.s1 ? 1 : 0) | (t.s2 ? 2 : 0));
    EXPECT_EQ(r.reply(f, 0), header(5, 0, static_cast<std::uint8_t>(port | 0x20 | bits), 0x1C)) << p;
    EXPECT_EQ(r.reply(f, 1), 0x01000000u);
    const std::uint32_t slots[2] = {t.s1, t.s2};
    for (int s = 0; s < 2; ++s) {
      // Slot 1 is address bit 0 and slot 2 is bit 1, so on port B they are 0x41 and 0x42.
      const std::uint8_t to = static_cast<std::uint8_t>(port | (1 << s));
      if (slots[s] == kSlotEmpty) {
        EXPECT_EQ(r.reply_code(f + 1 + s), 0xFF) << p << s;
      } else {
        EXPECT_EQ(r.reply(f + 1 + s, 0), header(5, 0, to, 0x1C)) << p << s;
        EXPECT_EQ(r.reply(f + 1 + s, 1), function_of(slots[s])) << p << s;
      }
    }
  }
}

}  // namespace
}  // namespace mlv::mplug::test
