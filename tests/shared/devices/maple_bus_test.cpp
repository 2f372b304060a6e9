// The built-in Maple bus engine: registers, descriptor walking, the two
// devices' replies and the probe input.
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "tests/shared/devices/maple_rig.h"

namespace mlv::maple::test {
namespace {

// Replies land 0x1000 bytes above the descriptor list at 0x0C001000, which leaves room for the
// lists built here.
constexpr std::uint32_t kRecv = 0x0C002000;

// Removes the card and screen files of an earlier run or loop pass, so each caller starts without
// saved data. The name keeps the tests' folders apart; two tests sharing one would delete each
// other's files.
std::string card_dir(const char* name) {
  const std::string dir = testing::TempDir() + "mlv_maple_bus_" + name;
  platform::make_directories(dir);
  platform::remove_file(dir + "/card.bin");
  platform::remove_file(dir + "/card.lcd");
  return dir;
}

TEST(MapleRegisters, ReadsWritesAndTheRegisterCopy) {
  MapleRig rig;
  const MapleBusView v = rig.view();
  // The high address bits drop out twice: 0xA05F6C04 reaches the list address register, and the
  // value 0xAC001234 is kept as 0x0C001234, in the field and in the register copy alike.
  EXPECT_TRUE(maple_register_write(v, rig, 0xA05F6C04, 0xAC001234));
  EXPECT_EQ(rig.list_addr, 0x0C001234u);
  EXPECT_EQ(rig.regs[kRegListAddr], 0x0C001234u);
  // All ones are stored as 1, so the enable reads back as a flag and not as the word written.
  EXPECT_TRUE(maple_register_write(v, rig, kRegEnable, 0xFFFFFFFF));
  EXPECT_EQ(rig.dma_enable, 1u);
  EXPECT_EQ(rig.regs[kRegEnable], 1u);
  for (std::uint32_t reg : {kRegPass10, kRegPass80, kRegPass8C}) {
    // Starts at 1 so that the 0 expected next has to come from the read itself.
    std::uint32_t out = 1;
    ASSERT_TRUE(maple_register_read(v, rig, reg, out));
    EXPECT_EQ(out, 0u) << "never written reads 0";
    EXPECT_TRUE(maple_register_write(v, rig, reg, 0xDEADBEEF));
    ASSERT_TRUE(maple_register_read(v, rig, reg, out));
    EXPECT_EQ(out, 0xDEADBEEFu);
  }
  std::uint32_t out = 0;
  ASSERT_TRUE(maple_register_read(v, rig, kRegListAddr, out));
  EXPECT_EQ(out, 0x0C001234u);
  // A refused access returns false: 0x005F6C08 cannot be read and 0x005F6C00 cannot be written
  // through these calls.
  EXPECT_FALSE(maple_register_read(v, rig, 0x005F6C08, out));
  EXPECT_FALSE(maple_register_write(v, rig, 0x005F6C00, 1));
}

TEST(MapleDma, DisabledOrZeroListOnlyDropsTheStartBit) {
  struct Case {
    std::uint32_t enable, list;
  };
  // One case has a good list with the DMA disabled, the other an enabled DMA with list address 0.
  // Either one alone must stop the run.
  for (const Case c : {Case{0, 0x0C001000}, Case{1, 0}}) {
    MapleRig rig;
    const MapleBusView v = rig.view();
    maple_register_write(v, rig, kRegListAddr, c.list);
    maple_register_write(v, rig, kRegEnable, c.enable);
    // The start write is still accepted. The bit falls back to 0 at once, with no interrupt and no
    // run counted, so a guest polling it does not hang.
    maple_register_write(v, rig, kRegStart, 1);
    EXPECT_EQ(rig.dma_start, 0u);
    EXPECT_EQ(rig.regs[kRegStart], 0u);
    EXPECT_EQ(rig.irqs, 0);
    EXPECT_EQ(rig.dma_runs, 0u);
  }
}

TEST(MapleDma, NopDescriptorWithLastFlagRaisesTheInterruptAndWritesNothing) {
  MapleRig rig;
  // Bit 31 is the last flag and bits 8-10 hold the pattern, 7 here for NOP. The next word looks
  // like a receive address but must stay unused.
  rig.write32(0x0C001000, 0x80000700);
  rig.write32(0x0C001004, kRecv);
  rig.run();
  EXPECT_EQ(rig.irqs, 1);
  EXPECT_EQ(rig.dma_irqs, 1u);
  EXPECT_EQ(rig.desc_nop, 1u);
  EXPECT_EQ(rig.desc_normal, 0u);
  EXPECT_EQ(rig.read32(kRecv), 0u);
  EXPECT_EQ(rig.dma_start, 0u);
}

TEST(MapleDma, OtherPatternsAreSkippedOneWordAtATime) {
  MapleRig rig;
  auto l = rig.list();
  // Patterns 1 to 6 take one word each. If the walk stepped over more than that, it would lose its
  // place and miss the normal frame that follows them.
  for (std::uint32_t p = 1; p <= 6; ++p) l.pattern(p);
  l.frame(1, 0x20, 0x00, kRecv);
  l.end();
  rig.run();
  EXPECT_EQ(rig.desc_other, 6u);
  EXPECT_EQ(rig.desc_normal, 1u);
  EXPECT_EQ(rig.read32(kRecv) & 0xFF, kReplyDeviceStatus);
}

TEST(MapleDma, AbsentDevicesGetNoDeviceWithAddressesSwapped) {
  struct Case {
    std::uint8_t recipient;
    std::uint8_t vmu_present;
  };
  // Four ways to miss a device: a controller on port 1, the second slot of port 0, the first slot
  // with its card taken out, and an address with no unit bit.
  for (const Case c : {Case{0x60, 1}, Case{0x02, 1}, Case{0x01, 0}, Case{0x00, 1}}) {
    MapleRig rig;
    rig.vmu_present = c.vmu_present;
    auto l = rig.list();
    l.frame(1, c.recipient, 0x00 | 0x40, kRecv);
    l.end();
    rig.run();
    // The reply header holds the code in byte 0, the receiver in byte 1, the sender in byte 2 and
    // the length in words in byte 3. For recipient 0x60 the word is 0x006040FF: the asker 0x40
    // becomes the receiver, and the length is 0.
    EXPECT_EQ(rig.read32(kRecv), 0xFFu | 0x40u << 8 | static_cast<std::uint32_t>(c.recipient) << 16)
        << int(c.recipient);
    EXPECT_EQ(rig.nonctl_frames, 1u);
  }
}

TEST(MapleDma, ListWithoutLastFlagEndsAfter256Descriptors) {
  MapleRig rig;
  // 300 one-word descriptors of pattern 1, none with bit 31 set. The walk gives up after 256 but
  // still raises its interrupt, so the guest is not left waiting on a runaway list.
  for (std::uint32_t i = 0; i < 300; ++i) rig.write32(0x0C001000 + 4 * i, 0x00000100);
  rig.run();
  EXPECT_EQ(rig.desc_other, 256u);
  EXPECT_EQ(rig.irqs, 1);
}

TEST(MapleDma, ReceiveAddressOutsideMainRamIsFolded) {
  MapleRig rig;
  auto l = rig.list();
  // 0x00123454 lies below main RAM. It is moved to the 0x0C000000 base and its low bits are
  // cleared, 0x54 becoming 0x40, which puts the reply at 0x0C123440.
  l.frame(3, 0x20, 0, 0x00123454);
  l.end();
  rig.run();
  EXPECT_EQ(rig.recv_fixups, 1u);
  EXPECT_EQ(rig.read32(0x0C123440) & 0xFF, kReplyAck);
}

TEST(MapleDma, SecondStartRunsTheListAgain) {
  MapleRig rig;
  auto l = rig.list();
  l.frame(9, 0x20, 0, kRecv, {kFunctionController});
  l.end();
  rig.run();
  // Writes the start register alone: list address and enable must have survived the first run, and
  // the list in memory must still be walkable.
  maple_register_write(rig.view(), rig, kRegStart, 1);
  EXPECT_EQ(rig.dma_runs, 2u);
  EXPECT_EQ(rig.getcond_replies, 2u);
  EXPECT_EQ(rig.irqs, 2);
}

TEST(MapleDma, LastFrameFieldsAndUnits) {
  MapleRig rig;
  auto l = rig.list();
  l.frame(9, 0x20, 0x00, kRecv, {kFunctionController});
  // The second frame goes to port 2, where no device answers, yet it still sets the last-frame
  // fields. 0x84 has bit 2 set below the port bits, which makes it unit 3.
  l.frame(14, 0x84, 0x80, kRecv + 0x100, {kFunctionClock, 0});
  l.end();
  rig.run();
  EXPECT_EQ(rig.dma_frames, 2u);
  EXPECT_EQ(rig.last_command, 14);
  EXPECT_EQ(rig.last_recipient, 0x84);
  EXPECT_EQ(rig.last_sender, 0x80);
  EXPECT_EQ(rig.last_unit, 3);
  EXPECT_EQ(rig.last_function, kFunctionClock);
  // clang-format off
  struct U { std::uint8_t r; int port, unit; };
  // The top two bits give the port. Below them bit 5 is unit 0 and bits 0-4 are units 1-5; with
  // none set the unit is -1. For 0x22 both bit 5 and bit 1 are set, and unit 0 wins.
  for (const U u : {U{0x20, 0, 0}, U{0x01, 0, 1}, U{0x10, 0, 5}, U{0x40, 1, -1}, U{0xE0, 3, 0}, U{0x22, 0, 0}})
  // clang-format on
  {
    EXPECT_EQ(maple_port(u.r), u.port) << int(u.r);
    EXPECT_EQ(maple_unit(u.r), u.unit) << int(u.r);
  }
}

TEST(MapleController, StatusRecordsAndTheSlotBit) {
  for (std::uint8_t cmd : {1, 2}) {
    MapleRig rig;
    rig.vmu_path = card_dir("status") + "/card.bin";
    auto l = rig.list();
    // The controller and the card are asked in one list, with the replies 0x100 apart. A status
    // reply takes 4 + 28 * 4 = 116 bytes, so they do not overlap.
    l.frame(cmd, 0x20, 0x00, kRecv);
    l.frame(cmd, 0x01, 0x00, kRecv + 0x100);
    l.end();
    rig.run();
    EXPECT_EQ(rig.read32(kRecv), 5u | 0x21u << 16 | 0x1Cu << 24) << "controller answers 5 from 0x21";
    EXPECT_EQ(rig.read32(kRecv + 4), 0x01000000u);
    // One function bit is set in the word before, so one function data word carries a value. The
    // card sets three bits, 0x0E, and fills three such words.
    EXPECT_EQ(rig.read32(kRecv + 8), 0xFE060F00u);
    EXPECT_EQ(rig.read8(kRecv + 20), 0xFF);
    const auto name = rig.bytes(kRecv + 22, 30);
    EXPECT_EQ(std::string(name.begin(), name.end()), "Maltavane Controller          ");
    const auto lic = rig.bytes(kRecv + 52, 60);
    // The licence field is 60 bytes. With four spaces added the text fills it exactly, so a change
    // to its length breaks this comparison.
    EXPECT_EQ(std::string(lic.begin(), lic.end()), std::string(kLicenceText) + "    ");
    EXPECT_EQ(rig.read32(kRecv + 112), 430u | 500u << 16);
    const std::uint32_t card = kRecv + 0x100;
    // The card tells the two requests apart, answering 5 to command 1 and 6 to command 2, whereas
    // the controller gives 5 for both. Its own address 0x01 is the sender.
    EXPECT_EQ(rig.read32(card), (cmd == 1 ? 5u : 6u) | 0x01u << 16 | 0x1Cu << 24);
    EXPECT_EQ(rig.read32(card + 4), 0x0E000000u);
    EXPECT_EQ(rig.read32(card + 8), 0x403F7E7Eu);
    EXPECT_EQ(rig.read32(card + 12), 0x00100500u);
    EXPECT_EQ(rig.read32(card + 16), 0x00410F00u);
    EXPECT_EQ(rig.read32(card + 112), 124u | 130u << 16);
    // Two status replies went out, but this counter takes the card's alone.
    EXPECT_EQ(rig.vmu_info_replies, 1u);
  }
  MapleRig no_card;
  no_card.vmu_present = 0;
  auto l = no_card.list();
  l.frame(1, 0x20, 0x00, kRecv);
  l.end();
  no_card.run();
  EXPECT_EQ(no_card.read32(kRecv) >> 16 & 0xFF, 0x20u) << "no card, no slot bit";
}

TEST(MapleController, CommandTable) {
  // clang-format off
  struct Case { std::uint8_t cmd; std::vector<std::uint32_t> payload; std::uint8_t code; };
  // Command 9 needs the controller function as its first payload word; an empty payload is refused
  // just like a wrong function. Command 10 is unknown here although the card accepts it.
  const Case cases[] = {
      {3, {}, kReplyAck}, {4, {}, kReplyAck}, {9, {}, kReplyNoFunction},
      {9, {kFunctionStorage}, kReplyNoFunction}, {9, {kFunctionController}, kReplyData},
      {10, {kFunctionStorage}, kReplyUnknown}, {0x42, {}, kReplyUnknown},
  };
  // clang-format on
  for (const Case& c : cases) {
    MapleRig rig;
    auto l = rig.list();
    l.frame(c.cmd, 0x20, 0x00, kRecv, c.payload);
    l.end();
    rig.run();
    EXPECT_EQ(rig.read32(kRecv) & 0xFF, c.code) << int(c.cmd);
    // A data reply has a body and so a length. The others must have 0 in the length byte, or the
    // guest would read stale words after the header.
    if (c.code != kReplyData) EXPECT_EQ(rig.read32(kRecv) >> 24, 0u) << "header alone";
    EXPECT_EQ(rig.nonctl_frames, 0u);
  }
}

TEST(MapleController, ConditionWordsFromTheControllerState) {
  // clang-format off
  struct Case { std::uint32_t buttons; std::uint8_t lt, rt; std::int8_t jx, jy, j2x, j2y; std::uint32_t w2, w3; };
  // Buttons are active low: 0x040F becomes 0xFBF0. Above them sit the right trigger, then the
  // left, as in 0xFF10. Stick values are shifted by 0x80, first stick in the low bytes: 1, -1,
  // -127, 5 give 81, 7F, 01, 85, read as 0x85017F81.
  const Case cases[] = {
      {0,      0,   0,   0,    0,    0,   0,  0x0000FFFF, 0x80808080},
      {0x0004, 0,   0,   -128, 127,  0,   0,  0x0000FFFB, 0x8080FF00},
      {0x040F, 255, 16,  1,    -1,   -127, 5, 0xFF10FBF0, 0x85017F81},
  };
  // clang-format on
  for (const Case& c : cases) {
    MapleRig rig;
    rig.controller = HostController{1, c.buttons, c.lt, c.rt, c.jx, c.jy, c.j2x, c.j2y};
    auto l = rig.list();
    l.frame(9, 0x20, 0x00, kRecv, {kFunctionController});
    l.end();
    rig.run();
    EXPECT_EQ(rig.read32(kRecv), 8u | 0x21u << 16 | 3u << 24);
    EXPECT_EQ(rig.read32(kRecv + 4), kFunctionController);
    EXPECT_EQ(rig.read32(kRecv + 8), c.w2);
    EXPECT_EQ(rig.read32(kRecv + 12), c.w3);
    EXPECT_EQ(rig.getcond_replies, 1u);
    EXPECT_EQ(rig.polls, 0) << "host input off: no poll";
  }
  MapleRig polled;
  // With host input on, a condition request polls the host once for its reply. The rigs above
  // leave it off, so their hand-set controller state is not overwritten.
  polled.host_input = 1;
  auto l = polled.list();
  l.frame(9, 0x20, 0x00, kRecv, {kFunctionController});
  l.end();
  polled.run();
  EXPECT_EQ(polled.polls, 1);
}

// One card frame on a fresh card in a temp folder; returns the reply header.
std::uint32_t card_frame(MapleRig& rig, std::uint8_t cmd, const std::vector<std::uint32_t>& payload) {
  // Replies of repeated calls on one rig go to the same kRecv, so read a body before the next
  // call. The rig's counters add up across calls.
  auto l = rig.list();
  l.frame(cmd, 0x01, 0x00, kRecv, payload);
  l.end();
  rig.run();
  return rig.read32(kRecv);
}

// Packs a block address as the card expects it: phase in byte 1, block high byte in byte 2, block
// low byte in byte 3. Block 254, phase 2 gives 0xFE000200.
std::uint32_t location(std::uint32_t block, std::uint32_t phase) {
  return phase << 8 | (block >> 8 & 0xFF) << 16 | (block & 0xFF) << 24;
}

TEST(MapleCard, MediaInformationOfAFreshCard) {
  MapleRig rig;
  rig.vmu_path = card_dir("media") + "/card.bin";
  // The length of 7 words is the function word plus the 24 bytes checked below.
  EXPECT_EQ(card_frame(rig, 10, {kFunctionStorage}), 8u | 0x01u << 16 | 7u << 24);
  EXPECT_EQ(rig.read32(kRecv + 4), kFunctionStorage);
  // The values are 16-bit, low byte first: 0xFF, 0 is 255 and 0xC8, 0 is 200.
  const std::vector<std::uint8_t> expect = {0xFF, 0, 0, 0, 0xFF, 0, 0xFE, 0, 1, 0, 0xFD, 0,
                                            0x0D, 0, 0, 0, 0xC8, 0, 0x1F, 0, 0, 0, 0,    0};
  EXPECT_EQ(rig.bytes(kRecv + 8, 24), expect);
  EXPECT_EQ(rig.vmu_media_replies, 1u);
  EXPECT_EQ(card_frame(rig, 10, {kFunctionLcd}) & 0xFF, kReplyNoFunction);
}

TEST(MapleCard, BlockWriteBounds) {
  // clang-format off
  struct Case { std::uint32_t block, phase, bytes; std::uint8_t code; };
  // A block has four phases of 128 bytes and the card has 256 blocks. Block 255, phase 3 starts at
  // (255 * 4 + 3) * 128 = 130944 and ends exactly at 131072. One step past the limit in block,
  // phase or size is refused, while short and empty writes are acknowledged.
  const Case cases[] = {
      {255, 3, 128, kReplyAck}, {0, 0, 4, kReplyAck}, {0, 0, 0, kReplyAck},
      {256, 0, 128, kReplySendAgain}, {0, 4, 128, kReplySendAgain}, {0, 0, 132, kReplySendAgain},
  };
  // clang-format on
  for (const Case& c : cases) {
    MapleRig rig;
    rig.vmu_path = card_dir("write") + "/card.bin";
    std::vector<std::uint32_t> payload = {kFunctionStorage, location(c.block, c.phase)};
    // Adding 0x04040404 per word makes byte i of the data equal to i, so a swapped or shifted byte
    // shows up in the image.
    for (std::uint32_t i = 0; i < c.bytes / 4; ++i) payload.push_back(0x03020100u + 0x04040404u * i);
    const std::uint32_t head = card_frame(rig, 12, payload);
    EXPECT_EQ(head, c.code | 0x01u << 16) << c.block << "/" << c.phase << "/" << c.bytes;
    if (c.code == kReplyAck && c.bytes) {
      const std::size_t at = (c.block * 4 + c.phase) * 128;
      for (std::uint32_t i = 0; i < c.bytes; ++i) ASSERT_EQ(rig.image[at + i], i & 0xFF) << i;
      EXPECT_EQ(rig.vmu_block_writes, 1u);
    }
  }
}

TEST(MapleCard, BlockReadsAndTheirBounds) {
  MapleRig rig;
  rig.vmu_path = card_dir("read") + "/card.bin";
  // Refused reads come first on the same rig, so the count of 1 checked further down also shows
  // that they are not counted as block reads.
  EXPECT_EQ(card_frame(rig, 11, {kFunctionStorage, location(0x100, 0)}), kReplySendAgain | 0x01u << 16);
  EXPECT_EQ(card_frame(rig, 11, {kFunctionStorage, 0x00010000}), kReplySendAgain | 0x01u << 16)
      << "byte 2 = 1, byte 3 = 0 is block 0x100";
  rig.image[254 * 512] = 0xAB;
  // 0x82 is 130 words: function, location and 512 / 4 = 128 words of data. Although phase 2 is
  // asked for, the reply holds the whole block from its first byte, with the location echoed as
  // sent.
  EXPECT_EQ(card_frame(rig, 11, {kFunctionStorage, location(254, 2)}), 8u | 0x01u << 16 | 0x82u << 24);
  EXPECT_EQ(rig.read32(kRecv + 4), kFunctionStorage);
  EXPECT_EQ(rig.read32(kRecv + 8), location(254, 2));
  EXPECT_EQ(rig.bytes(kRecv + 12, 512),
            std::vector<std::uint8_t>(rig.image.begin() + 254 * 512, rig.image.begin() + 255 * 512));
  EXPECT_EQ(rig.read8(kRecv + 12), 0xAB);
  EXPECT_EQ(rig.vmu_block_reads, 1u);
  EXPECT_EQ(card_frame(rig, 11, {kFunctionClock, 0}) & 0xFF, kReplyNoFunction);
}

TEST(MapleCard, RepliesNearTheTopOfMainRamWrapInsideIt) {
  MapleRig rig;
  rig.vmu_path = card_dir("top") + "/card.bin";
  // The card has handled a frame before its image is patched by hand. The two marks sit on the
  // first and last byte of block 0, so both ends of the wrapped copy are checked.
  card_frame(rig, 1, {});
  rig.image[0] = 0x11;
  rig.image[511] = 0x22;
  auto l = rig.list();
  l.frame(11, 0x01, 0x00, 0x0FFFFFE0, {kFunctionStorage, location(0, 0)});
  l.end();
  rig.run();
  EXPECT_EQ(rig.recv_fixups, 0u);
  EXPECT_EQ(rig.read32(0x0FFFFFE0), 8u | 0x01u << 16 | 0x82u << 24);
  // Data begins 12 bytes into the reply, after header, function and location. That leaves 20 of
  // its bytes below the top and puts the last one, 511, at base + 511 - 20 = base + 491.
  EXPECT_EQ(rig.read8(0x0FFFFFEC), 0x11);
  // 524 bytes from 0x0FFFFFE0: 32 below the top, 492 from the base on.
  EXPECT_EQ(rig.read8(0x0C000000 + 491), 0x22);
  // Looks at each address the rig has stored, as a write that ran past the top would leave an
  // entry there even if the wrapped bytes were right.
  for (const auto& [addr, value] : rig.mem) EXPECT_LT(addr, 0x10000000u) << std::hex << addr;
}

TEST(MapleCard, LcdWriteLengthsAndRoundTrip) {
  MapleRig rig;
  const std::string dir = card_dir("lcd");
  rig.vmu_path = dir + "/card.bin";
  // A screen write has to be exactly 50 words: function, location and 48 words of pixels. One word
  // fewer or more is refused, and the check below shows that no file was created.
  for (std::uint32_t n : {49u, 51u}) {
    std::vector<std::uint32_t> payload = {kFunctionLcd, 0};
    payload.resize(n, 0x12345678);
    EXPECT_EQ(card_frame(rig, 12, payload), kReplySendAgain | 0x01u << 16) << n;
  }
  EXPECT_FALSE(platform::file_exists(dir + "/card.lcd"));
  std::vector<std::uint32_t> payload = {kFunctionLcd, 0};
  for (std::uint32_t i = 0; i < 48; ++i) payload.push_back(0xA0B0C0D0u ^ i);
  EXPECT_EQ(card_frame(rig, 12, payload), kReplyAck | 0x01u << 16);
  EXPECT_EQ(rig.vmu_block_writes, 0u) << "only storage writes count";
  // 0x32 is again 50 words, the same layout as the write, so the pixel words come back from kRecv
  // + 12 on, unchanged in order.
  EXPECT_EQ(card_frame(rig, 11, {kFunctionLcd, 0}), 8u | 0x01u << 16 | 0x32u << 24);
  for (std::uint32_t i = 0; i < 48; ++i) ASSERT_EQ(rig.read32(kRecv + 12 + 4 * i), 0xA0B0C0D0u ^ i);
  // A screen that cannot be saved still answers 7, with a warning.
  MapleRig blocked;
  // Uses card.bin as a folder in the path, so nothing can be stored beneath it. The guest still
  // gets its acknowledgement; the failure shows in the log.
  blocked.vmu_path = dir + "/card.bin/inside.bin";
  EXPECT_EQ(card_frame(blocked, 12, payload), kReplyAck | 0x01u << 16);
  EXPECT_FALSE(blocked.captured.warns.empty());
}

TEST(MapleCard, CommandTableOfTheCard) {
  // clang-format off
  struct Case { std::uint8_t cmd; std::uint32_t function; std::uint8_t code; };
  // Commands 3 and 4 are acknowledged whatever function word follows. Command 9 is unknown to a
  // card, whereas 11 and 12 are known and refuse the wrong function. Command 13 is accepted for
  // storage but not for the screen.
  const Case cases[] = {
      {3, 0, kReplyAck}, {4, 0, kReplyAck}, {9, kFunctionController, kReplyUnknown},
      {11, kFunctionController, kReplyNoFunction}, {12, kFunctionClock, kReplyNoFunction},
      {13, kFunctionLcd, kReplyNoFunction}, {13, kFunctionStorage, kReplyAck},
  };
  // clang-format on
  for (const Case& c : cases) {
    MapleRig rig;
    rig.vmu_path = card_dir("table") + "/card.bin";
    EXPECT_EQ(card_frame(rig, c.cmd, {c.function, 0}), c.code | 0x01u << 16) << int(c.cmd);
  }
}

TEST(MapleProbe, NewGameScript) {
  MapleRig rig;
  rig.probe_a_then_start = 1;
  rig.probe_start_burst = 1;
  // The frame count picks the part of the script: START pulses at 1800, A at 2750, no START at
  // 5001.
  rig.pvr_frames = 1800;
  const MapleBusView v = rig.view();
  for (std::uint32_t k = 0; k < 200; ++k) {
    // The request count starts at 0 and rises by one per call, so k follows it. START is held for
    // counts 0-3, 90-93 and 180-183.
    const bool start = k % 90 < 4;
    EXPECT_EQ(maple_apply_probe(v, rig, 0x0100) & kButtonStart, start ? kButtonStart : 0u) << k;
  }
  EXPECT_EQ(maple_apply_probe(v, rig, 0x0100) & 0x0100, 0x0100u) << "host buttons stay";
  EXPECT_EQ(rig.captured.outs.front(), "[Maltavane WDMR autopilot] START at GETCOND=0 pvr-frame=1800");
  rig.pvr_frames = 5001;
  // Back to 0, where a START pulse would begin if the frame count still allowed one. That makes
  // the hundred calls without START meaningful.
  rig.probe_getcond = 0;
  for (int k = 0; k < 100; ++k) EXPECT_EQ(maple_apply_probe(v, rig, 0) & kButtonStart, 0u);
  rig.pvr_frames = 2750;
  rig.probe_getcond = 48;
  EXPECT_EQ(maple_apply_probe(v, rig, 0), kButtonA);
  EXPECT_EQ(rig.captured.outs.back(), "[Maltavane WDMR autopilot] A at GETCOND=48 pvr-frame=2750");
}

TEST(MapleProbe, AThenStartScript) {
  // clang-format off
  struct Case { std::uint32_t k; std::uint32_t v; const char* line; };
  // A pulse logs on its first count only: 80 has a line, 87 is still held without one, and 88 is
  // released. In the last phase A is down at 4200 and 4227, up at 4228 and down again at 4240, 40
  // counts after the start and without a second line.
  const Case cases[] = {
      {79, 0, nullptr},
      {80, kButtonA, "[Maltavane ZR7 autopilot] VMU/A at GETCOND=80"},
      {87, kButtonA, nullptr}, {88, 0, nullptr},
      {800, kButtonStart, "[Maltavane ZR7 autopilot] START at GETCOND=800"},
      {1750, kButtonA, "[Maltavane ZR7 autopilot] MENU/A at GETCOND=1750"},
      {4200, kButtonA, "[Maltavane ZR7 autopilot] gameplay gas phase at GETCOND=4200"},
      {4227, kButtonA, nullptr}, {4228, 0, nullptr}, {4240, kButtonA, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    MapleRig rig;
    rig.probe_a_then_start = 1;
    rig.probe_getcond = c.k;
    // B is passed in as a host button but is absent from the result even at count 79, where
    // nothing is pressed. This script replaces the host's buttons, while the one above adds to
    // them.
    EXPECT_EQ(maple_apply_probe(rig.view(), rig, kButtonB), c.v) << c.k;
    EXPECT_EQ(rig.probe_getcond, c.k + 1);
    if (c.line) {
      ASSERT_EQ(rig.captured.outs.size(), 1u) << c.k;
      EXPECT_EQ(rig.captured.outs[0], c.line);
    } else {
      EXPECT_TRUE(rig.captured.outs.empty()) << c.k;
    }
  }
}

TEST(MapleProbe, StartBurstFollowsTheConditionCount) {
  MapleRig rig;
  rig.probe_start_burst = 1;
  rig.pvr_frames = 3000;
  auto l = rig.list();
  l.frame(9, 0x20, 0x00, kRecv, {kFunctionController});
  l.end();
  int starts = 0;
  // Goes through the full DMA path rather than calling the probe directly. 180 requests cover two
  // periods of 90, each with START held for four: 2 * 4 = 8.
  for (int i = 0; i < 180; ++i) {
    rig.run();
    if ((rig.read32(kRecv + 8) & kButtonStart) == 0) ++starts;  // active low
  }
  EXPECT_EQ(starts, 8);
  EXPECT_EQ(rig.probe_pulses, 2u);
  EXPECT_EQ(rig.captured.outs[1], "[Maltavane smoke] late low-level Maple START pulse 2 at GETCOND #90 pvr-frame=3000");
}

TEST(MaplePaddedString, FillsTheFieldAndCutsLongText) {
  MapleRig rig;
  maple_write_padded_string(rig, 0x0C000100, "abc", 6);
  maple_write_padded_string(rig, 0x0C000200, "abcdefgh", 4);
  // Reads one byte beyond the field. It is still 0, so neither padding nor the fifth letter of the
  // long text spills over.
  EXPECT_EQ(rig.bytes(0x0C000100, 7), (std::vector<std::uint8_t>{'a', 'b', 'c', ' ', ' ', ' ', 0}));
  EXPECT_EQ(rig.bytes(0x0C000200, 5), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 0}));
}

}  // namespace
}  // namespace mlv::maple::test
