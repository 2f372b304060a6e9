// The built-in modem's register file: identification bytes, reset values,
// write masks, status rules, the interrupt bit, DSP RAM, dial and carrier.
#include <gtest/gtest.h>

#include "modem_test_util.h"

namespace {

using namespace modemtest;

TEST(BuiltinModem, FirstReadResetsAndShowsTheIdentificationBytes) {
  auto rt = make_runtime();
  EXPECT_EQ(rt->modem_state, 0u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dc_read8(*rt, 0xA0600000u), 0x02u);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[MODEM] cpp34f network plugin modem ready | Rockwell 33.6K | virtual ISP=on\n"),
            std::string::npos);
  EXPECT_EQ(rt->modem_state, 1u);
  EXPECT_EQ(dc_read8(*rt, 0x00600004u), 0x10u);
  EXPECT_EQ(dc_builtin_modem_read8(*rt, 0x006003FCu), 0x10u);
  EXPECT_EQ(dc_builtin_modem_read8(*rt, 0x00600484u), 0u);  // beyond register 0x20
  EXPECT_EQ(rt->modem_counters[0], 4u);

  // clang-format off
  const u8 reset[33] = {
      0x00, 0x00, 0x40, 0x10, 0x00, 0x08, 0x00, 0x80, 0x00, 0x24, 0x00, 0xE0, 0x00, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x76, 0x09, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
  // clang-format on
  for (u32 r = 0; r < 33; ++r) EXPECT_EQ(rt->modem_regs[r], reset[r]) << "register " << r;
}

TEST(BuiltinModem, WriteMasksOfThePlainRegisters) {
  // clang-format off
  const u8 mask[32] = {0xFF, 0xE0, 0xEF, 0xF3, 0x95, 0x3A, 0x7F, 0xEB, 0xFF, 0xFF, 0x08, 0x03, 0x01, 0x00, 0x20, 0x03,
                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7, 0x00, 0xFF, 0xBF, 0x24, 0x1D};
  // clang-format on
  for (u32 r = 1; r < 32; ++r) {
    if (r == 0x0B || r == 0x0C || r == 0x0D || r == 0x0F || r == 0x10 || r == 0x1D || r == 0x1E || r == 0x1F)
      continue;  // status rules or special actions: below
    auto rt = make_runtime();
    const u8 before = rd(*rt, r);
    wr(*rt, r, 0xFF);
    EXPECT_EQ(rt->modem_regs[r], before | mask[r]) << "register " << r;
    wr(*rt, r, 0x00);
    EXPECT_EQ(rt->modem_regs[r], before & ~mask[r] & 0xFF) << "register " << r;
  }
}

TEST(BuiltinModem, StatusRulesOverWrites) {
  struct Case {
    u32 reg;
    u8 value;
    u8 expect;
  };
  const Case cases[] = {
      {0x0D, 0xFF, 0x02},  // mask 0x00 and bit 1 always set
      {0x0B, 0xFF, 0xE3},  // bits 5-7 set while not connected
      {0x0F, 0xFF, 0x03},  // not connected: &= 0x0F
      {0x0C, 0xFF, 0x01},  // bit 1 follows the receive queue
      {0x1E, 0xFF, 0xAC},  // mask 0x24, bit 3 always set, bit 7 = bit 5, bit 6 needs bit 0
      {0x1F, 0xFF, 0x14},  // bit 0 clears itself, bit 3 cannot be set, 0x1D mask
  };
  for (const Case& c : cases) {
    auto rt = make_runtime();
    wr(*rt, c.reg, c.value);
    EXPECT_EQ(rt->modem_regs[c.reg], c.expect) << "register " << c.reg;
  }
}

TEST(BuiltinModem, InterruptBitFollowsTheStatusAndLeavesTheOtherBits) {
  auto rt = make_runtime();
  rt->holly_irq_pending[1] = 0xFFFF00F3u;
  rt->holly_irq_pending[0] = 0x12345678u;
  rd(*rt, 0x0F);
  EXPECT_EQ(rt->holly_irq_pending[1], 0xFFFF00F3u);
  // 0x1E bit 5 makes bit 7, which raises the modem bit.
  wr(*rt, 0x1E, 0x20);
  EXPECT_EQ(rt->modem_regs[0x1E] & 0x80, 0x80);
  EXPECT_EQ(rt->holly_irq_pending[1], 0xFFFF00F7u);
  wr(*rt, 0x1E, 0x00);
  EXPECT_EQ(rt->holly_irq_pending[1], 0xFFFF00F3u);
  // 0x1F bit 7 = bits 4 and 3; bit 3 comes from a DSP RAM access.
  wr(*rt, 0x1F, 0x10);
  EXPECT_EQ(rt->holly_irq_pending[1], 0xFFFF00F3u);
  wr(*rt, 0x1D, 0x80);
  EXPECT_EQ(rt->modem_regs[0x1F], 0x98);
  EXPECT_EQ(rt->holly_irq_pending[1], 0xFFFF00F7u);
  wr(*rt, 0x1F, 0x10);  // bit 3 can be cleared
  EXPECT_EQ(rt->modem_regs[0x1F], 0x10);
  EXPECT_EQ(rt->holly_irq_pending[1], 0xFFFF00F3u);
  EXPECT_EQ(rt->holly_irq_pending[0], 0x12345678u);
}

TEST(BuiltinModem, DspRamThroughRegisters1CAnd1D) {
  auto rt = make_runtime();
  wr(*rt, 0x18, 0xAB);
  wr(*rt, 0x1C, 0x34);
  wr(*rt, 0x1D, 0x80 | 0x20 | 0x41);  // write, bit 6 not writable, index high nibble 1
  EXPECT_EQ(rt->modem_buf[0x134], 0xAB);
  EXPECT_EQ(rt->modem_regs[0x1D], 0x21);
  EXPECT_EQ(rt->modem_regs[0x1F] & 0x08, 0x08);

  rt->modem_buf[0x135] = 0xCD;
  wr(*rt, 0x18, 0);
  wr(*rt, 0x1D, 0x81);  // read
  EXPECT_EQ(rt->modem_regs[0x18], 0xAB);
  EXPECT_EQ(rt->modem_regs[0x19], 0xCD);
  EXPECT_EQ(rt->modem_regs[0x1D], 0x01);

  // The last byte: register 0x19 keeps its value.
  rt->modem_buf[0xFFF] = 0x5A;
  wr(*rt, 0x1C, 0xFF);
  wr(*rt, 0x1D, 0x8F);
  EXPECT_EQ(rt->modem_regs[0x18], 0x5A);
  EXPECT_EQ(rt->modem_regs[0x19], 0xCD);
  // Without bit 7 nothing moves.
  wr(*rt, 0x18, 0x11);
  wr(*rt, 0x1D, 0x2F);
  EXPECT_EQ(rt->modem_buf[0xFFF], 0x5A);
}

TEST(BuiltinModem, DialConnectsAfterTwentyMillionCycles) {
  auto rt = make_runtime();
  rt->sh4_cycles = 1000;
  testing::internal::CaptureStdout();
  wr(*rt, 0x10, 0x7E);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout().find("[MODEM] dialing virtual ISP | first=0x7E\n") != std::string::npos,
      true);
  EXPECT_EQ(rt->modem_substate, 1u);
  EXPECT_EQ(rt->modem_deadline, 20001000u);
  wr(*rt, 0x10, 0x01);  // a second byte while dialling changes nothing
  EXPECT_EQ(rt->modem_deadline, 20001000u);
  EXPECT_EQ(rt->modem_counters[2], 2u);
  rt->sh4_cycles = 20000999;
  dc_builtin_modem_tick(*rt);
  EXPECT_EQ(rt->modem_substate, 1u);
  rt->sh4_cycles = 20001000;
  testing::internal::CaptureStdout();
  dc_builtin_modem_tick(*rt);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[MODEM] carrier connected | virtual ISP | PPP ready"),
            std::string::npos);
  EXPECT_EQ(rt->modem_substate, 2u);
  EXPECT_EQ(rt->modem_regs[0x0E], 0x07);
  EXPECT_EQ(rt->modem_regs[0x1F] & 0x08, 0x08);
  EXPECT_EQ(rt->modem_regs[0x0B] & 0xE0, 0);
  EXPECT_EQ(rd(*rt, 0x0F), 0xD0);
  wr(*rt, 0x08, 0x01);
  EXPECT_EQ(rd(*rt, 0x0F), 0xF0);
  wr(*rt, 0x10, 0x00);
  EXPECT_EQ(rt->modem_counters[3], 1u);
}

TEST(BuiltinModem, FastConnectWritesArmTwoMillionCycles) {
  struct Case {
    const char* name;
    u32 reg;
    u8 value;
    bool armed;
  };
  const Case cases[] = {
      {"0x09 bits 0 and 2", 0x09, 0x05, true},
      {"0x09 bit 0 with 0x15 bit 3 (0x30 after reset: clear)", 0x09, 0x01, false},
      {"0x15 bit 3 after 0x09 bit 0", 0x15, 0x38, true},
      {"0x09 bit 2 alone", 0x09, 0x04, false},
  };
  for (const Case& c : cases) {
    auto rt = make_runtime();
    if (c.reg == 0x15) wr(*rt, 0x09, 0x01);
    wr(*rt, 0x10, 0x7E);
    rt->sh4_cycles = 5000;
    wr(*rt, c.reg, c.value);
    EXPECT_EQ(rt->modem_deadline, c.armed ? 2005000u : 20000000u) << c.name;
  }
  // Idle or connected lines are not touched.
  auto rt = make_runtime();
  wr(*rt, 0x09, 0x05);
  EXPECT_EQ(rt->modem_deadline, 0u);
  // Each such write re-arms.
  wr(*rt, 0x10, 0x7E);
  wr(*rt, 0x09, 0x05);
  rt->sh4_cycles = 1999999;
  dc_builtin_modem_tick(*rt);
  wr(*rt, 0x09, 0x05);
  EXPECT_EQ(rt->modem_deadline, 3999999u);
}

TEST(BuiltinModem, ResetControlRegister) {
  auto rt = make_runtime();
  connect(*rt);
  rt->modem_rx.push_back(0x55);
  wr(*rt, 0x20, 0x01);
  EXPECT_EQ(rt->modem_substate, 0u);
  EXPECT_EQ(rt->modem_state, 1u);
  EXPECT_TRUE(rt->modem_rx.empty());
  EXPECT_EQ(rt->modem_regs[0x20], 0u);

  wr(*rt, 0x06, 0x11);
  wr(*rt, 0x20, 0x00);  // state 0 only: register 0x06 is kept until the next access
  EXPECT_EQ(rt->modem_state, 0u);
  EXPECT_EQ(rt->modem_regs[0x06], 0x11);
  dc_builtin_modem_tick(*rt);  // accesses were counted: the tick resets
  EXPECT_EQ(rt->modem_state, 1u);
  EXPECT_EQ(rt->modem_regs[0x06], 0x00);
}

TEST(BuiltinModem, TickWithoutAnyAccessDoesNotReset) {
  auto rt = make_runtime();
  dc_builtin_modem_tick(*rt);
  EXPECT_EQ(rt->modem_state, 0u);
}

TEST(BuiltinModem, DisabledModemReadsZeroAndIgnoresWritesButCounts) {
  ScopedEnv env("MLV_NETWORK_MODE", "off");
  auto rt = make_runtime();
  EXPECT_EQ(rt->modem_enabled, 0);
  EXPECT_EQ(rd(*rt, 0x02), 0u);
  EXPECT_EQ(dc_builtin_modem_read8(*rt, 0x00600000u), 0u);
  wr(*rt, 0x10, 0x7E);
  wr(*rt, 0x20, 0x01);
  dc_builtin_modem_tick(*rt);
  EXPECT_EQ(rt->modem_state, 0u);
  EXPECT_EQ(rt->modem_substate, 0u);
  EXPECT_EQ(rt->modem_counters[0], 2u);
  EXPECT_EQ(rt->modem_counters[1], 2u);
  EXPECT_EQ(rt->modem_counters[2], 0u);
}

TEST(BuiltinModem, ReceiveInterruptFollowsTheQueue) {
  auto rt = make_runtime();
  connect(*rt);
  wr(*rt, 0x1E, 0x04);  // receive interrupt enable
  rt->holly_irq_pending[1] = 0x1;
  send_frame(*rt, mlv::net::kProtoLcp, {1, 1, 0, 4});
  ASSERT_FALSE(rt->modem_rx.empty());
  EXPECT_EQ(rt->modem_regs[0x1E] & 0x41, 0x41);
  EXPECT_EQ(rt->modem_regs[0x0C] & 0x02, 0x02);
  EXPECT_EQ(rt->holly_irq_pending[1], 0x5u);
  EXPECT_EQ(rt->modem_regs[0x00], 0x7E);
  drain(*rt);
  EXPECT_EQ(rt->modem_regs[0x1E] & 0x41, 0x00);
  EXPECT_EQ(rt->modem_regs[0x0C] & 0x02, 0x00);
  EXPECT_EQ(rt->holly_irq_pending[1], 0x1u);
  EXPECT_EQ(rt->modem_regs[0x00], 0x7E);  // keeps the last byte
}

}  // namespace
