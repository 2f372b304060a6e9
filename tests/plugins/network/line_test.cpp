// The line: the dial at its exact deadlines, rate negotiation and the byte
// rate of the receive FIFO.
#include "net_rig.h"

using namespace nettest;

// Drives a call through register writes and jumps in emulated time, then checks the substate,
// deadline, registers and log at each stage. A write to 0x10 dials, bit 0 of 0x09 answers the
// ring, and two further delays lead to the rate negotiation that register 0x12 decides. Once
// connected, received bytes reach a FIFO at the pace of the line rate. A stage ends on the tick
// that reaches its deadline, so tests tick one cycle short and then one more.
TEST(NetLine, DialRingHandshakeAndConnectAtTheirDeadlines) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  std::string out = capture_stdout([&] { r.wr(0x10, 0x41); });
  EXPECT_EQ(out, "[MODEM] DISCONNECTED -> DIALING\n");
  const u64 dial = r.rt->sh4_cycles;
  EXPECT_EQ(r.rt->modem_substate, 1u);
  EXPECT_EQ(r.rt->modem_deadline, dial + 200000000);
  EXPECT_EQ(r.rt->modem_counters[2], 1u);
  r.tick(199999999);
  EXPECT_EQ(r.rt->modem_substate, 1u);
  out = capture_stdout([&] { r.tick(1); });
  EXPECT_EQ(out, "[MODEM] DIALING -> RINGING\n");
  EXPECT_EQ(r.rt->modem_substate, 2u);
  EXPECT_EQ(r.rd(0x0F) & 0x08, 0) << "register 0x09 bit 2 suppresses the ring";
  r.tick(500000000);
  EXPECT_EQ(r.rt->modem_substate, 2u) << "ringing lasts until DTR";
  // 0x25 is the 0x24 already in the register plus bit 0, DTR. Bit 2 stays set, so the ring remains
  // suppressed.
  out = capture_stdout([&] { r.wr(0x09, 0x25); });
  EXPECT_EQ(out, "[MODEM] DTR -> HANDSHAKING\n");
  const u64 dtr = r.rt->sh4_cycles;
  // The handshake delay runs from the DTR write, not from the dial or the ring.
  EXPECT_EQ(r.rt->modem_deadline, dtr + 200000);
  r.tick(199999);
  EXPECT_EQ(r.rt->modem_substate, 3u);
  capture_stdout([&] { r.tick(1); });
  EXPECT_EQ(r.rt->modem_substate, 4u);
  r.tick(99999999);
  EXPECT_EQ(r.rt->modem_substate, 4u);
  out = capture_stdout([&] { r.tick(1); });
  EXPECT_EQ(r.rt->modem_substate, 5u);
  // Register 0x12 still holds its normal-state value 0x76, which selects 14,400 both ways.
  EXPECT_NE(out.find("[MODEM] negotiated 14400/14400 bps\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[NET] modem carrier online | transport=V42/LAPM | DC 192.168.167.2 <-> host 192.168.167.1 | "
                     "DNS 127.0.0.1 | UDP 9789 bound\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[MODEM] PRE_CONNECTED -> CONNECTED\n"), std::string::npos);
  EXPECT_EQ(r.rd(0x14), 0u);
  EXPECT_EQ(r.rd(0x0F) & 0x50, 0x50) << "carrier and connected";
  EXPECT_EQ(r.rd(0x0F) & 0x80, 0x80) << "register 0x03 bit 4 was set";
  EXPECT_EQ(r.rd(0x0E) & 0x1F, 7) << "speed code of 14,400";
}

TEST(NetLine, NegotiationRows) {
  // clang-format off
  const struct { u8 code; bool ok; u32 r, t; u8 speed; } rows[] = {
    {0x01, true, 2400, 2400, 3},   {0x84, true, 2400, 2400, 3},   {0x23, true, 4800, 4800, 4},
    {0x78, true, 7200, 7200, 8},   {0x75, true, 9600, 9600, 5},   {0xB2, true, 12000, 12000, 6},
    {0x76, true, 14400, 14400, 7}, {0x51, true, 600, 600, 1},     {0x62, true, 1200, 1200, 2},
    {0xA8, true, 300, 300, 0},     {0xA1, true, 75, 1200, 0},     {0xA4, true, 1200, 75, 2},
    {0x91, true, 33600, 32000, 0x10}, {0x9D, true, 33600, 56000, 0x10},
    {0xC1, true, 2400, 2400, 3},   {0xCE, true, 33600, 33600, 0x10},
    {0xE1, true, 33600, 28800, 0x10}, {0xEB, true, 33600, 41333, 0x10}, {0xF6, true, 33600, 56000, 0x10},
    {0x90, false, 0, 0, 0}, {0xC0, false, 0, 0, 0}, {0x00, false, 0, 0, 0}, {0xF7, false, 0, 0, 0},
  };
  // clang-format on
  for (const auto& row : rows) {
    // A new rig per row, so that no rate, register or substate is carried over from the row
    // before.
    NetRig r;
    capture_stdout([&] { r.normal(); });
    // The rate code is set before the dial, as the negotiation at the end of the call picks the
    // rate from it.
    r.wr(0x12, row.code);
    r.wr(0x10, 0);
    r.tick(200000000);
    r.wr(0x09, 0x25);
    r.tick(200000);
    const std::string out = capture_stdout([&] { r.tick(100000000); });
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(row.code));
    if (!row.ok) {
      EXPECT_EQ(r.rt->modem_substate, 0u);
      EXPECT_EQ(r.rd(0x14), 1u);
      EXPECT_EQ(out.find("negotiated"), std::string::npos);
      // DSP RAM bytes 0x2E4 and 0x2E5 are read back: 0x1C takes the low address byte, and 0x82 in
      // 0x1D is the start bit plus the high digit 2. The result appears in 0x18.
      if (row.code == 0xC0) {
        for (u8 lo : {0xE4, 0xE5}) {
          r.wr(0x1C, lo);
          r.wr(0x1D, 0x82);
          EXPECT_EQ(r.rd(0x18), 0u);
        }
      }
      continue;
    }
    EXPECT_EQ(r.rt->modem_substate, 5u);
    // The log gives t first and r second, so code 0xA1 prints 1200/75. The speed code follows r:
    // 0xA1 expects 0 and 0xA4, with r at 1,200, expects 2.
    EXPECT_NE(out.find("[MODEM] negotiated " + std::to_string(row.t) + "/" + std::to_string(row.r) + " bps"),
              std::string::npos)
        << out;
    // In this range the speed code comes straight from the rate code: 0xC1 gives 3 and 0xCE gives
    // 0x10.
    if (row.code >= 0xC1 && row.code <= 0xCE)
      EXPECT_EQ(r.rd(0x0E) & 0x1F, row.code - 0xBE);
    else
      EXPECT_EQ(r.rd(0x0E) & 0x1F, row.speed);
  }
}

TEST(NetLine, SlowRateByteTimingAndDrain) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  // Code 0xA1 is the uneven pair, 75 and 1,200 bit/s, which makes the backlog drain slowly enough
  // to count.
  r.wr(0x12, 0xA1);
  r.wr(0x04, 0x10);
  r.wr(0x08, 0x81);
  r.wr(0x10, 0);
  r.tick(200000000);
  r.wr(0x09, 0x25);
  r.tick(200000);
  capture_stdout([&] { r.tick(100000000); });
  ASSERT_EQ(r.rt->modem_substate, 5u);
  r.wr(0x04, 0x00);  // not FIFO mode: 0x0D bit 1 is an empty backlog
  // 75 bit/s one way and 1,200 the other: a byte period of 21,333,333 cycles
  // and a drain of 0.0625, so three guest bytes take 48 periods to go.
  capture_stdout([&] { r.send({0x7E, 0x7E, 0x7E}); });
  EXPECT_EQ(r.rd(0x0D) & 0x02, 0);
  EXPECT_EQ(r.rd(0x01) & 0x04, 0x04);
  int ticks = 0;
  // Each tick is one byte period, 8 bits at 75 bit/s on a 200 MHz clock. The limit of 100 ends the
  // loop should the backlog never empty.
  while (!(r.rd(0x0D) & 0x02) && ticks < 100) {
    r.tick(21333333);
    ++ticks;
  }
  // The drain runs at the connect time and then once per period: 48 drains in 47 ticks.
  EXPECT_EQ(ticks, 47);
  EXPECT_EQ(r.rd(0x1E) & 0x08, 0x08);
}

TEST(NetLine, FifoHoldsSixteenAndSixteenMovePerTick) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  // A Configure-Request answered with an Ack and the own request: well over 20 bytes wait.
  const std::vector<u8> req = mlv::net::hdlc_encode(0xC021, std::vector<u8>{1, 1, 0, 4}.data(), 4);
  capture_stdout([&] { r.send(req); });
  // One very late tick: at most 16 byte periods are caught up.
  capture_stdout([&] { r.tick(111111ull * 1000); });
  // modem_rx is a published copy that can lag behind the chip. This tick is long enough to refresh
  // it, and the full FIFO cannot grow meanwhile.
  capture_stdout([&] { r.tick(10000000); });  // the full publish
  EXPECT_EQ(r.rt->modem_rx.size(), 16u);
  // A late tick on a full FIFO must not push it past 16, however many bytes still wait.
  capture_stdout([&] { r.tick(111111ull * 1000); });
  EXPECT_LE(r.rt->modem_rx.size(), 16u);
  int n = 0;
  // No time passes in this loop, so nothing refills the FIFO and the count is exactly what it
  // held. Bit 1 of 0x0C says that a byte is ready.
  while (r.rd(0x0C) & 0x02) {
    r.rd(0x00);
    ++n;
  }
  EXPECT_EQ(n, 16);
}

TEST(NetLine, RedialAfterAFailedNegotiationStartsAgain) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  // 0x90 is one of the codes that fail, so the call ends in substate 0 without a connection.
  r.wr(0x12, 0x90);
  r.wr(0x10, 0);
  r.tick(200000000);
  r.wr(0x09, 0x25);
  r.tick(200000);
  capture_stdout([&] { r.tick(100000000); });
  ASSERT_EQ(r.rt->modem_substate, 0u);
  // No reset comes between the calls: a usable rate code and another write to 0x10 must be enough
  // to dial.
  r.wr(0x12, 0x76);
  capture_stdout([&] { r.wr(0x10, 0); });
  EXPECT_EQ(r.rt->modem_substate, 1u);
  // The new deadline counts from the second dial, with nothing left over from the first call.
  EXPECT_EQ(r.rt->modem_deadline, r.rt->sh4_cycles + 200000000);
}
