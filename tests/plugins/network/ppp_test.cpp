// The PPP endpoint in asynchronous mode: every negotiation row.
#include "shared/devices/net/ppp.h"

#include "net_rig.h"

using namespace nettest;

namespace {

struct Got {
  u16 protocol;
  std::vector<u8> info;
};

// Frames and sends one PPP packet, lets 300 byte periods pass and returns the parsed replies in
// the order they came. Output printed while sending and while receiving is joined in the log,
// since the plug-in may print in either phase. A reply that fails to parse fails the test but does
// not stop the loop.
std::vector<Got> exchange(NetRig& r, u16 protocol, const std::vector<u8>& info, std::string* log = nullptr) {
  const std::vector<u8> line = mlv::net::hdlc_encode(protocol, info.data(), info.size());
  std::string out = capture_stdout([&] { r.send(line); });
  std::vector<u8> bytes;
  out += capture_stdout([&] { bytes = r.receive(300); });
  if (log) *log = out;
  std::vector<Got> got;
  for (const std::vector<u8>& f : frames_of(bytes)) {
    const mlv::net::PppParse p = mlv::net::ppp_parse_frame(f);
    EXPECT_EQ(p.error, mlv::net::PppFrameError::None);
    EXPECT_TRUE(f[0] == 0xFF && f[1] == 0x03) << "the header is never left out";
    got.push_back({p.frame.protocol, std::vector<u8>(p.frame.info, p.frame.info + p.frame.info_size)});
  }
  return got;
}

// Takes int so that character literals and values above 0x7F can stand in one list without
// narrowing errors; each element is cut to its low 8 bits.
std::vector<u8> v(std::initializer_list<int> b) {
  std::vector<u8> out;
  for (int x : b) out.push_back(static_cast<u8>(x));
  return out;
}

}  // namespace

TEST(NetPpp, LcpRequestIsAckedAsItCameAndTheOwnRequestFollowsOnce) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  // Length 14 is the 4-byte header, a 4-byte option 3 (authentication by PAP, 0xC023) and a 6-byte
  // option 5 (magic number).
  const std::vector<u8> req = v({1, 7, 0, 14, 3, 4, 0xC0, 0x23, 5, 6, 1, 2, 3, 4});
  std::vector<Got> got = exchange(r, 0xC021, req);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].protocol, 0xC021);
  EXPECT_EQ(got[0].info, v({2, 7, 0, 14, 3, 4, 0xC0, 0x23, 5, 6, 1, 2, 3, 4}));
  // The own request has an identifier of its own and a single option, an MRU of 0x05DC = 1500.
  EXPECT_EQ(got[1].info, v({1, 1, 0, 8, 1, 4, 5, 0xDC}));
  got = exchange(r, 0xC021, req);
  ASSERT_EQ(got.size(), 1u) << "the own request goes once per link";
  EXPECT_EQ(r.rt->modem_counters[7], 2u);
  // Two requests went in and three frames came back: two acks and the one own request.
  EXPECT_EQ(r.rt->modem_counters[5], 2u);
  EXPECT_EQ(r.rt->modem_counters[6], 3u);
}

TEST(NetPpp, EchoTerminateAndUnknownCodes) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  std::vector<Got> got = exchange(r, 0xC021, v({9, 3, 0, 12, 0xDE, 0xAD, 0xBE, 0xEF, 'a', 'b', 'c', 'd'}));
  // Other frames may follow the reply here, so only the first is checked; the terminate request
  // below must bring exactly one.
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].info, v({10, 3, 0, 12, 0, 0, 0, 0, 'a', 'b', 'c', 'd'})) << "magic 0, then the data";
  got = exchange(r, 0xC021, v({5, 4, 0, 6, 'x', 'y'}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].info, v({6, 4, 0, 6, 'x', 'y'}));
  // Code 12 gets silence, not a Code-Reject.
  got = exchange(r, 0xC021, v({12, 5, 0, 4}));
  EXPECT_TRUE(got.empty());
}

TEST(NetPpp, PapAndChapAreAccepted) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  std::string log;
  std::vector<Got> got = exchange(r, 0xC023, v({1, 9, 0, 10, 2, 'm', 'e', 3, 'p', 'w'}), &log);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].protocol, 0xC023);
  // PAP puts a length byte before its message, so "OK" makes 4 + 1 + 2 = 7 bytes. The CHAP message
  // below has none and the length is 6.
  EXPECT_EQ(got[0].info, v({2, 9, 0, 7, 2, 'O', 'K'}));
  EXPECT_NE(log.find("[PPP] PAP accepted\n"), std::string::npos);
  // A challenge (1) and a response (2) both bring Success (3) with the identifier that was sent.
  for (int code : {1, 2}) {
    got = exchange(r, 0xC223, v({code, 0x21, 0, 5, 1}), &log);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info, v({3, 0x21, 0, 6, 'O', 'K'}));
    EXPECT_NE(log.find("[PPP] CHAP success compatibility response\n"), std::string::npos);
  }
}

TEST(NetPpp, IpcpNakThenAckAndTheOwnRequest) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  std::string log;
  std::vector<Got> got =
      exchange(r, 0x8021, v({1, 1, 0, 22, 3, 6, 0, 0, 0, 0, 0x81, 6, 0, 0, 0, 0, 0x83, 6, 0, 0, 0, 0}), &log);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].info, v({3, 1, 0, 22, 3, 6, 192, 168, 167, 2, 0x81, 6, 127, 0, 0, 1, 0x83, 6, 127, 0, 0, 1}));
  EXPECT_EQ(got[1].info, v({1, 1, 0, 10, 3, 6, 192, 168, 167, 1}));
  EXPECT_NE(log.find("[PPP] IPCP | dc=192.168.167.2 peer=192.168.167.1 dns=127.0.0.1\n"), std::string::npos);
  // Asking again with the suggested values gets an Ack of the same bytes, here with the second DNS
  // option left out. The own request does not come a second time.
  got = exchange(r, 0x8021, v({1, 2, 0, 16, 3, 6, 192, 168, 167, 2, 0x81, 6, 127, 0, 0, 1}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].info, v({2, 2, 0, 16, 3, 6, 192, 168, 167, 2, 0x81, 6, 127, 0, 0, 1}));
}

TEST(NetPpp, IpcpCompressionIsRejectedBeforeAnyNak) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  std::vector<Got> got = exchange(r, 0x8021, v({1, 4, 0, 16, 2, 6, 0, 0x2D, 0x0F, 1, 3, 6, 0, 0, 0, 0}));
  ASSERT_GE(got.size(), 1u);
  // The Reject holds the compression option alone, 4 + 6 = 10 bytes. The zero address would call
  // for a Nak, but it is not mentioned in this first answer.
  EXPECT_EQ(got[0].info, v({4, 4, 0, 10, 2, 6, 0, 0x2D, 0x0F, 1}));
}

TEST(NetPpp, BadFcsShortAndOneByteProtocolFrames) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  std::vector<u8> line = mlv::net::hdlc_encode(0xC021, v({1, 1, 0, 4}).data(), 4);
  // The last byte is the closing flag, so the one before it belongs to the FCS.
  line[line.size() - 2] ^= 0x01;
  std::vector<u8> got;
  capture_stdout([&] {
    r.send(line);
    // FF 03 between two flags leaves no room for a protocol or an FCS.
    r.send({0x7E, 0xFF, 0x03, 0x7E});
    got = r.receive(100);
  });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(r.rt->modem_counters[5], 0u);
  // No FF 03 header and a one-byte protocol 0x21: an IPv4 packet (here too short to go further).
  std::vector<u8> frame{0x21, 0x45, 0, 0, 20, 0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
  // The FCS covers the unescaped bytes and goes low byte first. It is appended before the escaping
  // below because its own bytes may need escaping too.
  const u16 fcs = mlv::net::ppp_fcs16(frame.data(), frame.size());
  frame.push_back(static_cast<u8>(fcs));
  frame.push_back(static_cast<u8>(fcs >> 8));
  std::vector<u8> wire{0x7E};
  for (u8 b : frame) {
    // An escaped byte goes as 0x7D and then the byte XOR 0x20: the zeros of the IP header become
    // 7D 20.
    if (b < 0x20 || b == 0x7D || b == 0x7E) {
      wire.push_back(0x7D);
      wire.push_back(b ^ 0x20);
    } else {
      wire.push_back(b);
    }
  }
  wire.push_back(0x7E);
  capture_stdout([&] { r.send(wire); });
  // This counter was 0 after the two bad frames, so 1 stands for this frame alone.
  EXPECT_EQ(r.rt->modem_counters[5], 1u);
  EXPECT_EQ(r.rt->modem_counters[10], 1u);
}

TEST(NetPpp, ControlCharactersAreEscapedTowardsTheGuest) {
  NetRig r;
  capture_stdout([&] { r.connect(true); });
  std::vector<u8> bytes;
  capture_stdout([&] {
    // The identifier 0x11 comes back in the echo reply, where it has to appear as 7D 31.
    r.send(mlv::net::hdlc_encode(0xC021, v({9, 0x11, 0, 8, 0, 0, 0, 0}).data(), 8));
    bytes = r.receive(200);
  });
  bool escaped = false;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) escaped = escaped || (bytes[i] == 0x7D && bytes[i + 1] == 0x31);
  EXPECT_TRUE(escaped);
  for (u8 b : bytes) EXPECT_FALSE(b < 0x20) << "every control character goes escaped";
}
