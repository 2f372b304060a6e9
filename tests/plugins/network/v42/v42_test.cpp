// V.42 against an independent framer: spandsp's HDLC transmitter and
// receiver play the originating modem's LAPM side, bit by bit, and a
// scripted originator adds the detection phase around them.
#include <spandsp.h>

#include "net_rig.h"
#include "shared/devices/net/ppp.h"

using namespace nettest;

namespace {

// The transmitting and receiving halves of spandsp's HDLC with the rig between them: frames become
// bits for the transmit register, and bits read from the chip become frames again. spandsp keeps
// the `this` pointer for its callbacks and the destructor frees both states, so an object must
// stay where it was built and must not be copied. The rig has to outlive it.
struct Originator {
  NetRig& r;
  hdlc_tx_state_t* tx = nullptr;
  hdlc_rx_state_t* rx = nullptr;
  bool underflow = false;
  std::vector<std::vector<u8>> frames;  // good frames from the plug-in, FCS removed
  std::vector<int> idle_bits;           // every bit received, for the detection phase

  explicit Originator(NetRig& rig) : r(rig) {
    // Both sides use the 16-bit FCS. The transmitter puts one flag between frames; the receiver
    // does not report bad frames and takes framing as good after one flag.
    tx = hdlc_tx_init(nullptr, 0, 1, 0, &Originator::on_underflow, this);
    rx = hdlc_rx_init(nullptr, 0, 0, 1, &Originator::on_frame, this);
    hdlc_tx_set_max_frame_len(tx, 4096);
    hdlc_rx_set_max_frame_len(rx, 4096);
  }
  ~Originator() {
    hdlc_tx_free(tx);
    hdlc_rx_free(rx);
  }
  static void on_underflow(void* self) { static_cast<Originator*>(self)->underflow = true; }
  static void on_frame(void* self, const uint8_t* pkt, int len, int ok) {
    // spandsp also reports line status through this callback, with a negative length that must not
    // be used as a size.
    if (len > 0 && ok) static_cast<Originator*>(self)->frames.emplace_back(pkt, pkt + len);
  }

  // Bits go out low bit first, eight to a transmit-register write.
  void send_bits(const std::vector<int>& bits) {
    for (size_t i = 0; i < bits.size(); i += 8) {
      u8 b = 0;
      // A last group of fewer than 8 bits is filled up with ones, which is the idle mark state.
      for (size_t k = 0; k < 8; ++k) b |= static_cast<u8>(((i + k < bits.size()) ? bits[i + k] : 1) << k);
      r.wr(0x10, b);
    }
  }
  // One frame from spandsp's framer with an opening flag, stuffed, with its FCS and closing flags.
  std::vector<int> frame_bits(const std::vector<u8>& frame) {
    std::vector<int> bits{0, 1, 1, 1, 1, 1, 1, 0};
    underflow = false;
    EXPECT_EQ(hdlc_tx_frame(tx, frame.data(), frame.size()), 0);
    int after = 0;
    // Fetching goes on for 16 bits after the underflow report to get the closing flag out. It then
    // runs to a whole byte, so that send_bits adds no ones behind the frame.
    while (!underflow || after < 16 || bits.size() % 8) {
      bits.push_back(hdlc_tx_get_bit(tx));
      if (underflow) ++after;
    }
    return bits;
  }
  void send_frame(const std::vector<u8>& frame) { send_bits(frame_bits(frame)); }
  // Time runs for `periods` byte periods; what the guest reads goes to spandsp's receiver.
  void run(int periods) {
    for (int i = 0; i < periods; ++i) {
      r.tick(111111);
      // The FIFO is emptied after each tick, so the guest never falls behind the line.
      while (r.rd(0x0C) & 0x02) {
        const u8 b = r.rd(0x00);
        for (int k = 0; k < 8; ++k) {
          hdlc_rx_put_bit(rx, (b >> k) & 1);
          idle_bits.push_back((b >> k) & 1);
        }
      }
    }
  }
  // Hands over the frames gathered since the last call and leaves the list empty, so a test can
  // drop the setup traffic with one call.
  std::vector<std::vector<u8>> take() {
    std::vector<std::vector<u8>> out;
    out.swap(frames);
    return out;
  }
};

// Start bit, eight data bits low bit first, then the stop bits: 0x11 with one stop bit gives 0
// 1000 1000 1.
std::vector<int> async_char(u8 c, int stops) {
  std::vector<int> bits{0};
  for (int i = 0; i < 8; ++i) bits.push_back((c >> i) & 1);
  for (int i = 0; i < stops; ++i) bits.push_back(1);
  return bits;
}

// Characters framed by start and stop bits in a received bit stream.
std::vector<u8> async_chars(const std::vector<int>& bits) {
  std::vector<u8> out;
  // A character needs ten bits, so a cut-off one at the end is left alone.
  for (size_t i = 0; i + 9 < bits.size();) {
    if (bits[i] == 1) {
      ++i;
      continue;
    }
    u8 c = 0;
    for (int k = 0; k < 8; ++k) c |= static_cast<u8>(bits[i + 1 + k] << k);
    // A zero in the stop position means these are not characters; decoding ends and keeps what it
    // has.
    if (bits[i + 9] != 1) break;
    out.push_back(c);
    i += 10;
  }
  return out;
}

// The detection pattern is DC1 with its top bit alternating, 0x11 then 0x91. Four characters of
// ten bits fill exactly five register writes.
void odp(Originator& o) {
  std::vector<int> bits;
  for (u8 c : {0x11, 0x91, 0x11, 0x91}) {
    const std::vector<int> ch = async_char(c, 1);
    bits.insert(bits.end(), ch.begin(), ch.end());
  }
  o.send_bits(bits);
}

// Up to LAPM connected: ODP, raw flags, SABME answered by UA.
void establish(NetRig& r, Originator& o, std::string* log = nullptr) {
  std::string out = capture_stdout([&] {
    odp(o);
    o.run(20);
    o.send_bits(std::vector<int>(16, 0) = {0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0});
    // 0x7F is SABME with the poll bit set. The UA that answers it stays in `frames`, so tests call
    // take() before they count anything.
    o.send_frame({0x01, 0x7F});
    o.run(40);
  });
  if (log) *log = out;
}

std::vector<u8> ppp_line(u16 protocol, std::vector<u8> info) {
  return mlv::net::hdlc_encode(protocol, info.data(), info.size());
}

// Address 0x01, then N(S) shifted left with a zero low bit that marks an I-frame, then N(R)
// shifted left with the poll bit below it. iframe(1, 0, ...) starts 01 02 00.
std::vector<u8> iframe(u8 ns, u8 nr, const std::vector<u8>& info, u8 p = 0) {
  std::vector<u8> f{0x01, static_cast<u8>(ns << 1), static_cast<u8>((nr << 1) | p)};
  f.insert(f.end(), info.begin(), info.end());
  return f;
}

}  // namespace

TEST(NetV42, OdpAnsweredByOneAdpThenSabmeByUa) {
  NetRig r;
  capture_stdout([&] { r.connect(false); });
  Originator o(r);
  std::string log;
  capture_stdout([&] { o.run(4); });
  ASSERT_FALSE(o.idle_bits.empty());
  for (int b : o.idle_bits) EXPECT_EQ(b, 1) << "a mark stream before the detection";
  // From here the bits of the repeated-character phase and of the real detection pile up together,
  // so the count of two characters below also shows that the first phase brought no ADP.
  o.idle_bits.clear();
  log = capture_stdout([&] {
    // The same character repeated does not count.
    std::vector<int> bits;
    for (u8 c : {0x11, 0x11, 0x11, 0x11}) {
      const std::vector<int> ch = async_char(c, 1);
      bits.insert(bits.end(), ch.begin(), ch.end());
    }
    o.send_bits(bits);
    o.run(10);
  });
  EXPECT_EQ(log.find("ODP"), std::string::npos) << log;
  log = capture_stdout([&] {
    odp(o);
    o.run(20);
  });
  EXPECT_NE(log.find("[V42] ODP detected -> ADP EC\n"), std::string::npos) << log;
  const std::vector<u8> chars = async_chars(o.idle_bits);
  ASSERT_GE(chars.size(), 2u);
  EXPECT_EQ(chars[0], 'E');
  EXPECT_EQ(chars[1], 'C');
  EXPECT_EQ(chars.size(), 2u) << "one ADP";
  // A second ODP right away is not answered (only every eighth is).
  log = capture_stdout([&] {
    odp(o);
    o.run(20);
  });
  EXPECT_EQ(log.find("ADP EC"), std::string::npos);
  log = capture_stdout([&] {
    o.send_bits({0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0});
    o.send_frame({0x01, 0x7F});
    o.run(40);
  });
  EXPECT_NE(log.find("[V42] raw HDLC flag detected -> establish\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[V42] SABME -> UA | LAPM connected\n"), std::string::npos) << log;
  const auto got = o.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<u8>{0x01, 0x73})) << "UA with F";
}

TEST(NetV42, XidSetsTheInformationFieldAndWindowAndTurnsCompressionOff) {
  NetRig r;
  capture_stdout([&] { r.connect(false); });
  Originator o(r);
  establish(r, o);
  o.take();
  // The first group offers an information field of 0x1008 = 4104 bits, or 513 bytes, and a window
  // of 40. Both lie above what the log reports as in use, 512 and 31.
  const std::vector<u8> xid{0x01, 0xBF, 0x82, 0x80, 0x00, 0x07, 0x05, 0x02, 0x10, 0x08,
                            0x07, 0x01, 40,   0xF0, 0x00, 0x03, 0x01, 0x01, 0x03};
  const std::string log = capture_stdout([&] {
    o.send_frame(xid);
    o.run(40);
  });
  EXPECT_NE(log.find("[V42] XID negotiated | V.42bis=off | tx-max=512 window=31\n"), std::string::npos) << log;
  const auto got = o.take();
  ASSERT_EQ(got.size(), 1u);
  std::vector<u8> echoed = xid;
  // Only the last byte, the value of the compression parameter in group 0xF0, changes in the
  // answer. The 513 bytes and the window of 40 come back as they were offered.
  echoed[18] = 0;
  EXPECT_EQ(got[0], echoed);
}

TEST(NetV42, PppBothWaysInIFrames) {
  NetRig r;
  capture_stdout([&] { r.connect(false); });
  Originator o(r);
  establish(r, o);
  o.take();
  capture_stdout([&] {
    // The last argument sets the poll bit, which the RR has to return as its final bit.
    o.send_frame(iframe(0, 0, ppp_line(0xC021, {1, 1, 0, 4}), 1));
    o.run(200);
  });
  std::vector<u8> stream;
  bool rr = false;
  u8 last_ns = 0xFF;
  for (const auto& f : o.take()) {
    if (f[1] == 0x01) {
      EXPECT_EQ(f[2], (1 << 1) | 1) << "RR N(R)=1 with the poll answered";
      rr = true;
    } else if (!(f[1] & 1)) {
      last_ns = f[1] >> 1;
      // The three bytes of address and control are cut off. The PPP stream runs on across
      // I-frames, so the pieces are joined before frames_of looks for flags.
      stream.insert(stream.end(), f.begin() + 3, f.end());
    }
  }
  EXPECT_TRUE(rr);
  // Number 0 is the last one seen, so the ack and the own request travelled in one I-frame.
  EXPECT_EQ(last_ns, 0);
  const auto ppp = frames_of(stream);
  ASSERT_EQ(ppp.size(), 2u);
  const mlv::net::PppParse ack = mlv::net::ppp_parse_frame(ppp[0]);
  ASSERT_EQ(ack.error, mlv::net::PppFrameError::None);
  EXPECT_EQ(ack.frame.protocol, 0xC021);
  EXPECT_EQ(ack.frame.info[0], 2);
  const mlv::net::PppParse own = mlv::net::ppp_parse_frame(ppp[1]);
  EXPECT_EQ(own.frame.info[0], 1);
}

TEST(NetV42, FlippedBitIsDroppedAndTheNextFrameRejected) {
  NetRig r;
  capture_stdout([&] { r.connect(false); });
  Originator o(r);
  establish(r, o);
  o.take();
  std::vector<int> bits = o.frame_bits(iframe(0, 0, std::vector<u8>(8, 0)));
  // 8 bits of flag and 24 of header come first. All bits around this one are zeros, so a single 1
  // makes no flag and upsets no bit stuffing; only the FCS fails.
  bits[8 + 24 + 20] ^= 1;  // a zero of the information field
  std::string log = capture_stdout([&] {
    o.send_bits(bits);
    o.run(40);
  });
  EXPECT_NE(log.find("[V42] HDLC frame CRC mismatch | count=1\n"), std::string::npos) << log;
  EXPECT_TRUE(o.take().empty()) << "nothing answers a bad frame";
  log = capture_stdout([&] {
    // The bad frame did not move the expected number on, so number 1 arrives while 0 is still
    // awaited.
    o.send_frame(iframe(1, 0, std::vector<u8>(4, 0)));
    o.run(40);
  });
  auto got = o.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<u8>{0x01, 0x09, 0x00})) << "REJ N(R)=0";
  EXPECT_NE(log.find("[V42] out-of-order I-frame ns=1 expected=0\n"), std::string::npos);
  capture_stdout([&] {
    o.send_frame(iframe(0, 0, std::vector<u8>(4, 0)));
    o.run(40);
  });
  got = o.take();
  ASSERT_EQ(got.size(), 1u);
  // N(R) is 1 and not 2: the early frame number 1 was dropped, not kept for later, and would have
  // to be sent again.
  EXPECT_EQ(got[0], (std::vector<u8>{0x01, 0x01, 0x02})) << "RR N(R)=1";
}

TEST(NetV42, WindowOfFifteenAndTheReleasingAck) {
  NetRig r;
  capture_stdout([&] { r.connect(false); });
  Originator o(r);
  establish(r, o);
  o.take();
  // Forty echo requests of 64 bytes, four to an I-frame (spandsp frames at
  // most 400 bytes): far more than 15 frames of 128 bytes come back.
  capture_stdout([&] {
    for (int n = 0; n < 10; ++n) {
      std::vector<u8> four;
      for (int i = 0; i < 4; ++i) {
        std::vector<u8> echo{9, static_cast<u8>(n * 4 + i), 0, 64};
        echo.resize(64, 0x55);
        const std::vector<u8> line = ppp_line(0xC021, echo);
        four.insert(four.end(), line.begin(), line.end());
      }
      // N(R) stays 0 in all ten frames, so nothing the plug-in sends is acknowledged and its
      // window must fill up.
      o.send_frame(iframe(static_cast<u8>(n), 0, four));
    }
    o.run(3000);
  });
  int iframes = 0, rrs = 0;
  for (const auto& f : o.take()) {
    if (!(f[1] & 1)) ++iframes;
    if (f[1] == 0x01) ++rrs;
  }
  EXPECT_EQ(rrs, 10);
  // The replies need more than 15 frames, so the window is what stops them. A frame sent twice
  // would also push the count past 15.
  EXPECT_EQ(iframes, 15);
  // RR N(R)=15 releases them all and the next ones follow.
  capture_stdout([&] {
    // N(R)=15 acknowledges numbers 0 to 14.
    o.send_frame({0x01, 0x01, 15 << 1});
    o.run(3000);
  });
  iframes = 0;
  u8 first_ns = 0xFF;
  for (const auto& f : o.take())
    if (!(f[1] & 1)) {
      // 0xFF can serve as "none yet" because N(S) has seven bits and cannot exceed 127.
      if (first_ns == 0xFF) first_ns = f[1] >> 1;
      ++iframes;
    }
  // Numbering goes on from 15, so none of the acknowledged frames is repeated. No further ack
  // follows, and the window holds the second batch to 15 as well.
  EXPECT_EQ(first_ns, 15);
  EXPECT_GT(iframes, 0);
  EXPECT_LE(iframes, 15);
}

TEST(NetV42, InactivityPollAfterTwoHundredMillionCycles) {
  NetRig r;
  capture_stdout([&] { r.connect(false); });
  Originator o(r);
  establish(r, o);
  o.take();
  const u64 start = r.rt->sh4_cycles;  // the SABME's time lies a few byte periods before
  u64 poll_at = 0;
  int polls = 0;
  capture_stdout([&] {
    // 2.2 s of line time in 16-period ticks; the guest reads as it goes.
    while (r.rt->sh4_cycles - start < 440000000) {
      o.run(16);
      for (const auto& f : o.take())
        if (f[1] == 0x01 && (f[2] & 1)) {
          ++polls;
          if (!poll_at) poll_at = r.rt->sh4_cycles;
        }
    }
  });
  // This has to stop the test first: with no poll, poll_at stays 0 and the unsigned differences
  // below would wrap.
  ASSERT_GE(polls, 1);
  // Polls are due near 200 and 400 million cycles; the 440 million limit ends the run well before
  // a third.
  EXPECT_EQ(polls, 2) << "again only after another 200,000,000 cycles";
  // establish ran 40 byte periods after sending the SABME, so the timer may have started up to
  // 4,444,440 cycles before `start`.
  EXPECT_GT(poll_at - start + 40 * 111111, 200000000u);
  // The 64 periods, about 7.1 million cycles, cover the 16-period steps in which the loop looks
  // and the time the poll itself takes on the line.
  EXPECT_LT(poll_at - start, 200000000u + 64 * 111111u);
}
