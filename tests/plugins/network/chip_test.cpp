// The chip in each hardware state: reset, self-test, the normal state,
// write masks, status bits, DSP RAM, commands and the interrupt.
#include "net_rig.h"

using namespace nettest;

TEST(NetChip, ResetSelfTestAndNormalStateRegisters) {
  NetRig r;
  capture_stdout([&] {
    r.reset_control(0);
    EXPECT_EQ(r.rt->modem_state, 1u);
    EXPECT_EQ(r.rd(0x00), 0u) << "reset held reads 0";
    r.reset_control(1);
    EXPECT_EQ(r.rt->modem_state, 4u);
    EXPECT_EQ(r.rt->modem_deadline, r.rt->sh4_cycles + 10000000);
    EXPECT_EQ(r.rd(0x00), 0x41u);
    EXPECT_EQ(r.rd(0x11), 0x42u);
    EXPECT_EQ(r.rd(0x1D), 0xEAu);
    EXPECT_EQ(r.rd(0x1E), 0x08u);
    EXPECT_EQ(r.rd(0x10), 0u) << "the transmit register reads 0 outside the normal state";
    r.tick(9999999);
    EXPECT_EQ(r.rt->modem_state, 4u) << "one cycle early";
    r.tick(1);
    EXPECT_EQ(r.rt->modem_state, 5u);
    EXPECT_EQ(r.rd(0x1E), 0x08u);
    EXPECT_EQ(r.rd(0x14), 0x09u);
    EXPECT_EQ(r.rd(0x1B), 0xF0u);
    r.tick(10000000);
  });
  EXPECT_EQ(r.rt->modem_state, 6u);
  EXPECT_EQ(r.rt->modem_substate, 0u);
  // clang-format off
  const struct { u8 reg, value; } normal[] = {
    {0x02, 0x40}, {0x03, 0x10}, {0x05, 0x08}, {0x07, 0x80}, {0x09, 0x24}, {0x12, 0x76},
    {0x13, 0x09}, {0x15, 0x30}, {0x1E, 0x08}, {0x00, 0x00}, {0x14, 0x00},
  };
  // clang-format on
  for (const auto& n : normal) EXPECT_EQ(r.rd(n.reg), n.value) << std::hex << int(n.reg);
  EXPECT_EQ(r.rt->modem_buf[0x32C], 0xCBu);
  EXPECT_EQ(r.rt->modem_buf[0x409], 0xCEu);
  EXPECT_EQ(r.rt->modem_buf[0x21C], 0x99u);
  EXPECT_EQ(r.rt->modem_buf[0x313], 0xA4u);
}

TEST(NetChip, ResetControlReadsThroughAllFourBytesOfItsSlot) {
  NetRig r;
  capture_stdout([&] {
    r.reset_control(0);
    r.reset_control(1);
    r.reset_control(0x5A);
  });
  for (u32 a = 0x00600480u; a < 0x00600484u; ++a) EXPECT_EQ(dc_modem_read8(*r.rt, a), 0x5Au) << std::hex << a;
  EXPECT_EQ(dc_modem_read8(*r.rt, 0x00600484u), 0u);
  EXPECT_EQ(dc_modem_read8(*r.rt, 0x006007FCu), 0u);
}

TEST(NetChip, WriteMasksKeepTheBitsTheGuestCannotWrite) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  // clang-format off
  const struct { u8 reg, mask; } masks[] = {
    {0x01, 0xE0}, {0x03, 0xF3}, {0x04, 0x95}, {0x05, 0x3A}, {0x06, 0x7F}, {0x07, 0xEB},
    {0x0A, 0x08}, {0x0D, 0x00}, {0x0E, 0x20}, {0x11, 0xFF}, {0x1B, 0x00}, {0x1E, 0x24},
  };
  // clang-format on
  for (const auto& m : masks) {
    const u8 old = r.rd(m.reg);
    r.wr(m.reg, 0xFF);
    const u8 set = r.rd(m.reg);
    EXPECT_EQ(set & m.mask, m.mask) << std::hex << int(m.reg);
    EXPECT_EQ(set & ~m.mask & 0xFF & ~0xC3, old & ~m.mask & 0xFF & ~0xC3) << std::hex << int(m.reg);
    r.wr(m.reg, 0x00);
    EXPECT_EQ(r.rd(m.reg) & m.mask, 0) << std::hex << int(m.reg);
  }
}

TEST(NetChip, CommandRegisterDoneBitAndSoftReset) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  r.wr(0x1F, 0x08);
  EXPECT_EQ(r.rd(0x1F) & 0x08, 0) << "the guest cannot set the done bit";
  r.wr(0x1F, 0x05);
  EXPECT_EQ(r.rd(0x1F), 0x44) << "a command copies bit 2 to bit 6 and clears bit 0";
  r.wr(0x1F, 0x00);
  EXPECT_EQ(r.rd(0x1F), 0x00);
  // A DSP RAM access sets the done bit; the guest may clear it.
  r.wr(0x1C, 0x2C);
  r.wr(0x1D, 0x83);
  EXPECT_EQ(r.rd(0x18), 0xCBu);
  EXPECT_EQ(r.rd(0x1F) & 0x08, 0x08);
  r.wr(0x1F, 0x00);
  EXPECT_EQ(r.rd(0x1F) & 0x08, 0);
  // Soft reset: a command with register 0x1A bit 7.
  r.wr(0x1A, 0x80);
  const std::string out = capture_stdout([&] { r.wr(0x1F, 0x01); });
  EXPECT_NE(out.find("[MODEM] reset asserted"), std::string::npos);
  EXPECT_NE(out.find("[MODEM] reset released"), std::string::npos);
  EXPECT_EQ(r.rt->modem_state, 4u);
  EXPECT_EQ(r.rd(0x1A) & 0x80, 0);
}

TEST(NetChip, DspRamReadsWritesAndTheirEdges) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  // Word write at 0x123: the write bit first (it clears word access), then
  // the high byte (which sets it), then the start.
  r.wr(0x18, 0xAB);
  r.wr(0x1C, 0x23);
  r.wr(0x1D, 0x21);
  r.wr(0x19, 0xCD);
  r.wr(0x1D, 0xA1);
  r.tick(1);  // the periodic full publish has not come: read back through registers
  r.wr(0x18, 0);
  r.wr(0x19, 0);
  r.wr(0x1D, 0x81);
  EXPECT_EQ(r.rd(0x18), 0xABu);
  EXPECT_EQ(r.rd(0x19), 0xCDu);
  // Address 0xFFF reads 0 as its upper neighbour.
  r.wr(0x18, 0x5A);
  r.wr(0x1C, 0xFF);
  r.wr(0x1D, 0x00);
  r.wr(0x1D, 0x2F);
  r.wr(0x19, 0x77);
  r.wr(0x1D, 0xAF);  // a word write at the last byte keeps to the one byte
  r.wr(0x1D, 0x8F);
  EXPECT_EQ(r.rd(0x18), 0x5Au);
  EXPECT_EQ(r.rd(0x19), 0u);
  // Without the start bit nothing moves.
  r.wr(0x18, 0x11);
  r.wr(0x1C, 0x40);
  r.wr(0x1D, 0x21);
  r.wr(0x18, 0x00);
  r.wr(0x1D, 0x81);
  EXPECT_EQ(r.rd(0x18), 0x00u);
  // A non-zero byte at 0x26B marks 0x26F.
  r.wr(0x18, 0x01);
  r.wr(0x1C, 0x6B);
  r.wr(0x1D, 0xA2);
  r.wr(0x1C, 0x6F);
  r.wr(0x1D, 0x82);
  EXPECT_EQ(r.rd(0x18), 0x01u);
}

TEST(NetChip, ChecksumModeFoldsTransmitBytes) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  const u8 saved = r.rd(0x1B);
  r.wr(0x14, 0x4F);
  EXPECT_EQ(r.rd(0x1B), 0x4Fu);
  u8 acc = 0;
  for (u8 b : {0x12, 0x80, 0xFF, 0x01}) {
    r.wr(0x10, b);
    acc = static_cast<u8>(((acc << 1) | (acc >> 7)) + b);
  }
  EXPECT_EQ(r.rt->modem_substate, 0u) << "checksum bytes do not dial";
  r.wr(0x14, 0x00);
  EXPECT_EQ(r.rd(0x16), acc);
  EXPECT_EQ(r.rd(0x17), 0xFFu);
  EXPECT_EQ(r.rd(0x1B), saved);
}

TEST(NetChip, StatusChangeFlagNeedsTheEnableAndTheMaskByte) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  r.rt->holly_irq_pending[1] = 0x100;
  // Ring indication on 0x0F bit 3 after dialling; mask byte 0x241 decides.
  auto ring = [&](u8 mask, u8 enable) {
    capture_stdout([&] { r.normal(); });
    r.wr(0x18, mask);
    r.wr(0x1C, 0x41);
    r.wr(0x1D, 0xA2);
    r.wr(0x1F, 0x00);
    r.wr(0x09, 0x20);  // bit 2 clear: the ring shows
    r.wr(0x1F, enable);
    r.wr(0x10, 0);
    capture_stdout([&] { r.tick(200000000); });
    return r.rd(0x1F);
  };
  EXPECT_EQ(ring(0x08, 0x10) & 0x80, 0x80);
  EXPECT_EQ(r.rd(0x0F) & 0x08, 0x08);
  EXPECT_EQ(r.rd(0x0B) & 0x10, 0x10);
  EXPECT_EQ(r.rt->holly_irq_pending[1], 0x104u) << "bit 2 of the external word, nothing else";
  EXPECT_EQ(ring(0x00, 0x10) & 0x80, 0) << "masked in DSP RAM";
  EXPECT_EQ(ring(0x08, 0x00) & 0x80, 0) << "interrupt not enabled";
  EXPECT_EQ(r.rt->holly_irq_pending[1], 0x100u);
}

TEST(NetChip, FifoThresholdAndInterruptEnable) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  r.wr(0x1E, 0x04);  // receive interrupt enable
  // An LCP echo request answered makes more than 12 bytes for the guest.
  std::vector<u8> req = mlv::net::hdlc_encode(0xC021, std::vector<u8>{9, 1, 0, 8, 1, 2, 3, 4}.data(), 8);
  capture_stdout([&] { r.send(req); });
  // Let the bytes into the FIFO, one per byte period, without reading them:
  // 0x01 bit 1 comes at the 8th byte, 0x1E bit 0 (selector 3) at the 12th.
  int at8 = -1, at12 = -1;
  for (int i = 0; i < 20; ++i) {
    capture_stdout([&] { r.tick(111111); });
    if ((r.rd(0x01) & 0x02) && at8 < 0) at8 = i;
    if ((r.rd(0x1E) & 0x01) && at12 < 0) at12 = i;
  }
  ASSERT_GE(at8, 0);
  EXPECT_EQ(at12, at8 + 4);
  EXPECT_EQ(r.rd(0x1E) & 0x40, 0x40);
  EXPECT_EQ(r.rt->holly_irq_pending[1] & 4u, 4u);
  EXPECT_EQ(r.rd(0x0C) & 0x02, 0x02);
}
