// The virtual ISP behind the built-in modem: LCP, PAP and IPCP answers, the
// frame checks, a redial, the settings, and the UDP relay over loopback.
#include <gtest/gtest.h>

#include <string>

#include "modem_test_util.h"
#include "platform/net.h"
#include "runtime/devices/builtin_modem.h"
#include "shared/devices/net/ipv4.h"
#include "test_loopback.h"

namespace {

using namespace modemtest;
namespace net = mlv::net;

// Appends the PPP frame check, low byte first. It is computed before the first push_back, because
// the sum must not cover its own bytes.
Bytes with_fcs(Bytes f) {
  const u16 fcs = net::ppp_fcs16(f.data(), f.size());
  f.push_back(static_cast<u8>(fcs));
  f.push_back(static_cast<u8>(fcs >> 8));
  return f;
}

TEST(BuiltinIsp, LcpRequestGetsAnAckThenTheIspsOwnRequestOnce) {
  auto rt = make_runtime();
  connect(*rt);
  Bytes line{0x7E};
  // Sent by hand without escaping, so the receiver must take control bytes such as 0x01 as they
  // are. After the address and control bytes come protocol 0xC021, then code 1
  // (Configure-Request), identifier 1 and length 4.
  for (u8 b : with_fcs({0xFF, 0x03, 0xC0, 0x21, 0x01, 0x01, 0x00, 0x04})) line.push_back(b);
  line.push_back(0x7E);
  send_line(*rt, line);
  std::vector<Frame> f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].protocol, net::kProtoLcp);
  // Code 2 is the Ack and repeats the guest's identifier; the next frame, code 1, is the ISP's own
  // request.
  EXPECT_EQ(f[0].info, (Bytes{2, 1, 0, 4}));
  EXPECT_EQ(f[1].info, (Bytes{1, 1, 0, 4}));
  EXPECT_EQ(rt->modem_counters[5], 1u);
  EXPECT_EQ(rt->modem_counters[6], 2u);
  EXPECT_EQ(rt->modem_counters[7], 1u);

  // With options, a second request: only the Ack, options unchanged.
  const Bytes req{1, 7, 0, 14, 0x01, 4, 0x05, 0xDC, 0x05, 6, 0x12, 0x34, 0x56, 0x78};
  send_frame(*rt, net::kProtoLcp, req);
  f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 1u);
  // An Ack differs from the request only in its code; identifier, length and options must come
  // back byte for byte.
  Bytes ack = req;
  ack[0] = 2;
  EXPECT_EQ(f[0].info, ack);
}

TEST(BuiltinIsp, EchoTerminateAndPap) {
  auto rt = make_runtime();
  connect(*rt);
  // The first request also draws the ISP's own one. Draining both here leaves a single answer to
  // look at in each step below.
  send_frame(*rt, net::kProtoLcp, {1, 1, 0, 4});
  drain(*rt);
  send_frame(*rt, net::kProtoLcp, {9, 3, 0, 10, 0xDE, 0xAD, 0xBE, 0xEF, 'h', 'i'});
  std::vector<Frame> f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].info, (Bytes{10, 3, 0, 10, 0, 0, 0, 0, 'h', 'i'}));  // magic 0: none negotiated

  // Terminate-Request (5) is answered by Terminate-Ack (6) with the same identifier and data.
  send_frame(*rt, net::kProtoLcp, {5, 4, 0, 6, 'b', 'y'});
  f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].info, (Bytes{6, 4, 0, 6, 'b', 'y'}));

  testing::internal::CaptureStdout();
  // The length is 4 for the header, 1 + 4 for the name and 1 + 2 for the password, 12 in all. The
  // test sets up no account, yet the login is accepted.
  send_frame(*rt, net::kProtoPap, {1, 9, 0, 12, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[PPP] PAP accepted by virtual ISP"), std::string::npos);
  f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].protocol, net::kProtoPap);
  EXPECT_EQ(f[0].info, (Bytes{2, 9, 0, 7, 2, 'O', 'K'}));
  EXPECT_EQ(rt->modem_counters[8], 1u);
}

TEST(BuiltinIsp, IpcpNaksZeroAddressesThenAcksTheNakedValues) {
  ScopedEnv env("MLV_NETWORK_DNS", "127.26.0.53,127.26.0.54");
  auto rt = make_runtime();
  connect(*rt);
  // Option 3 is the guest's address, 0x81 and 0x83 the two name servers; zero in each asks the ISP
  // for a value. The length is 4 + 3 * 6 = 22.
  const Bytes ask{1, 1, 0, 22, 0x03, 6, 0, 0, 0, 0, 0x81, 6, 0, 0, 0, 0, 0x83, 6, 0, 0, 0, 0};
  send_frame(*rt, net::kProtoIpcp, ask);
  std::vector<Frame> f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 2u);
  const Bytes values{0x03, 6, 10, 0, 2, 15, 0x81, 6, 127, 26, 0, 53, 0x83, 6, 127, 26, 0, 54};
  Bytes nak{3, 1, 0, 22};
  nak.insert(nak.end(), values.begin(), values.end());
  EXPECT_EQ(f[0].info, nak);
  EXPECT_EQ(f[1].info, (Bytes{1, 1, 0, 10, 0x03, 6, 10, 0, 2, 2}));  // the ISP's own request

  Bytes again{1, 2, 0, 22};
  again.insert(again.end(), values.begin(), values.end());
  send_frame(*rt, net::kProtoIpcp, again);
  f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 1u);
  again[0] = 2;
  EXPECT_EQ(f[0].info, again);
  // The guest's Ack of the ISP's request is only counted.
  send_frame(*rt, net::kProtoIpcp, {2, 1, 0, 10, 0x03, 6, 10, 0, 2, 2});
  EXPECT_TRUE(rt->modem_rx.empty());
  // Two requests and one Ack: the counter includes the frame that got no answer.
  EXPECT_EQ(rt->modem_counters[9], 3u);
}

TEST(BuiltinIsp, RedialAfterResetNegotiatesAgainAndTheIdentifierKeepsCounting) {
  auto rt = make_runtime();
  connect(*rt);
  send_frame(*rt, net::kProtoLcp, {1, 1, 0, 4});
  send_frame(*rt, net::kProtoIpcp, {1, 2, 0, 4});
  std::vector<Frame> f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 4u);
  // The frames come in pairs, the Ack and then the ISP's request, so 1 and 3 are the ISP's own.
  // LCP and IPCP draw identifiers from one sequence.
  EXPECT_EQ(f[1].info[1], 1);
  EXPECT_EQ(f[3].info[1], 2);

  // The reset must let the ISP send its own requests again, which it otherwise does once per
  // protocol. The identifiers carry on at 3 and 4 and do not restart at 1.
  wr(*rt, 0x20, 0x01);
  connect(*rt);
  send_frame(*rt, net::kProtoLcp, {1, 1, 0, 4});
  send_frame(*rt, net::kProtoIpcp, {1, 2, 0, 4});
  f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1].info, (Bytes{1, 3, 0, 4}));
  EXPECT_EQ(f[3].protocol, net::kProtoIpcp);
  EXPECT_EQ(f[3].info[0], 1);
  EXPECT_EQ(f[3].info[1], 4);
}

TEST(BuiltinIsp, BadFramesAreDropped) {
  auto rt = make_runtime();
  connect(*rt);
  testing::internal::CaptureStdout();
  // The last two bytes before the closing flag are a wrong frame check; read low byte first, 0x12
  // 0x34 is the 0x3412 in the log.
  send_line(*rt, {0x7E, 0xFF, 0x03, 0xC0, 0x21, 1, 1, 0, 4, 0x12, 0x34, 0x7E});
  // 5,000 bytes: the first 4,096 are kept, then the FCS fails.
  Bytes big(4994, 0x41);
  send_frame(*rt, net::kProtoIpv4, big);
  send_line(*rt, {0x7E, 0xFF, 0x03, 0x7E});  // three bytes or fewer
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[PPP] FCS mismatch got=0x3412 want=0x"), std::string::npos);
  EXPECT_TRUE(rt->modem_rx.empty());
  EXPECT_EQ(rt->modem_counters[5], 0u);
  // Bad frames are still consumed; left in the transmit queue they would run into the next frame.
  EXPECT_TRUE(rt->modem_tx.empty());
  // An unknown protocol is counted and dropped.
  testing::internal::CaptureStdout();
  send_frame(*rt, 0x8057, {1, 1, 0, 4});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[PPP] protocol 0x8057 observed"), std::string::npos);
  EXPECT_EQ(rt->modem_counters[5], 1u);
  EXPECT_TRUE(rt->modem_rx.empty());
}

TEST(BuiltinIsp, SettingsAreCheckedAtConstruction) {
  // A name server setting that does not parse hands out none and says so
  // once, whatever the allow list: never the public defaults.
  for (const char* bad : {"9.9.9", "1.1.1.1;8.8.8.8", "dns.example"}) {
    // The settings are read when the machine object is constructed, so the variables must be in
    // place before that.
    ScopedEnv env("MLV_NETWORK_DNS", bad);
    env.set("MLV_NETWORK_ALLOW", "public");
    testing::internal::CaptureStdout();
    DCRuntime rt;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(std::string("[NET] MLV_NETWORK_DNS=\"") + bad +
                       "\" is not primary[,secondary] IPv4; the ISP hands out no name server (0.0.0.0) and name "
                       "lookups are refused"),
              std::string::npos)
        << log;
    EXPECT_EQ(rt.net_dns[0], 0u) << bad;
    EXPECT_EQ(rt.net_dns[1], 0u) << bad;
  }
  {
    ScopedEnv env("MLV_NETWORK_ALLOW", "127.0.0.0/8,bogus");
    testing::internal::CaptureStdout();
    DCRuntime rt;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("all relayed traffic is refused"), std::string::npos);
    EXPECT_EQ(rt.net_allow_public, 0);
    EXPECT_TRUE(rt.net_allow.empty());
  }
  {
    ScopedEnv env;
    env.set("MLV_NETWORK_ALLOW", std::nullopt);
    env.set("MLV_NETWORK_DNS", std::nullopt);
    DCRuntime rt;
    // With both variables unset, public destinations are allowed and the first name server is
    // 1.1.1.1.
    EXPECT_EQ(rt.net_allow_public, 1);
    EXPECT_TRUE(rt.net_allow.empty());
    EXPECT_EQ(rt.net_dns[0], 0x01010101u);
  }
}

Bytes guest_udp(u32 dst, u16 dport, const Bytes& payload) {
  return net::build_udp_packet(0x0A00020Fu, 40001, dst, dport, payload.data(), payload.size());
}

TEST(BuiltinIsp, RelayReturnsTheAnswerWithCheckedHeaders) {
  const u32 server_addr = test_loopback(0x7F1A0101u);  // 127.26.1.1
  EchoServer server(server_addr, false);
  auto rt = make_runtime();
  connect(*rt);
  send_frame(*rt, net::kProtoIpv4, guest_udp(server_addr, server.port(), {'p', 'i', 'n', 'g'}));
  const std::vector<Frame> f = frames_of(drain(*rt));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].protocol, net::kProtoIpv4);
  const Bytes& p = f[0].info;
  // 20 bytes of IP header, 8 of UDP header and the 7 characters of "re:ping".
  ASSERT_EQ(p.size(), 28u + 7);
  // Summed over a header that already holds its checksum, the result is zero when the header is
  // intact.
  EXPECT_EQ(net::ipv4_checksum(p.data(), 20), 0);
  const auto d = net::parse_udp(p.data(), p.size());
  ASSERT_TRUE(d);
  // Source and destination are swapped against the request, so to the guest the answer comes
  // straight from the server it wrote to.
  EXPECT_EQ(d->src, server_addr);
  EXPECT_EQ(d->dst, 0x0A00020Fu);
  EXPECT_EQ(d->src_port, server.port());
  EXPECT_EQ(d->dst_port, 40001);
  EXPECT_EQ(Bytes(d->payload, d->payload + d->payload_size), (Bytes{'r', 'e', ':', 'p', 'i', 'n', 'g'}));
  EXPECT_EQ(rt->modem_counters[10], 1u);
  EXPECT_EQ(rt->modem_counters[11], 1u);
}

TEST(BuiltinIsp, RelayDropsAReplyFromAnotherPort) {
  const u32 server_addr = test_loopback(0x7F1A0201u);  // 127.26.2.1
  EchoServer server(server_addr, true);
  auto rt = make_runtime();
  connect(*rt);
  send_frame(*rt, net::kProtoIpv4, guest_udp(server_addr, server.port(), {'x'}));
  // The request did reach the server, so the empty receive queue below means the reply was dropped
  // and not that nothing was sent.
  EXPECT_EQ(server.received(), 1);
  EXPECT_TRUE(rt->modem_rx.empty());
}

TEST(BuiltinIsp, DnsQueryWithoutAnswerGivesNothingAndIsCounted) {
  // Nothing listens on 127.26.3.1: no answer within the wait.
  auto rt = make_runtime();
  connect(*rt);
  send_frame(*rt, net::kProtoIpv4, guest_udp(0x7F1A0301u, 53, {0x12, 0x34, 1, 0}));
  EXPECT_TRUE(rt->modem_rx.empty());
  // The datagram counts as relayed UDP and in counter 13 even though no answer came.
  EXPECT_EQ(rt->modem_counters[11], 1u);
  EXPECT_EQ(rt->modem_counters[13], 1u);
}

TEST(BuiltinIsp, RefusedDestinationIsDroppedWithOneLine) {
  const u32 server_addr = 0x7F1A0401u;  // 127.26.4.1, outside the allow list below
  EchoServer server(server_addr, false);
  ScopedEnv env("MLV_NETWORK_ALLOW", "127.26.5.0/24");
  auto rt = make_runtime();
  connect(*rt);
  testing::internal::CaptureStdout();
  // Three refusals of the same destination make one log line. The other destination below gets a
  // line of its own, hence two.
  for (int i = 0; i < 3; ++i) send_frame(*rt, net::kProtoIpv4, guest_udp(server_addr, server.port(), {'x'}));
  send_frame(*rt, net::kProtoIpv4, guest_udp(0x08080808u, 53, {'q'}));  // public, not named
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(server.received(), 0);
  EXPECT_TRUE(rt->modem_rx.empty());
  std::size_t lines = 0;
  for (std::size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(log.find("[NET] UDP to 127.26.4.1:"), std::string::npos);
  EXPECT_NE(log.find("[NET] UDP to 8.8.8.8:53 refused"), std::string::npos);
  // Refused datagrams are counted too: three to the server and one to 8.8.8.8.
  EXPECT_EQ(rt->modem_counters[11], 4u);
}

TEST(BuiltinIsp, MalformedNameServerSettingRefusesTheGuestsLookups) {
  ScopedEnv env("MLV_NETWORK_DNS", "9.9.9");
  env.set("MLV_NETWORK_ALLOW", "public");
  auto rt = make_runtime();
  EXPECT_EQ(rt->net_dns[0], 0u);
  connect(*rt);
  // The guest asks the only name server it could have been given.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2; ++i) send_frame(*rt, net::kProtoIpv4, guest_udp(0, 53, {0x12, 0x34, 1, 0}));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(rt->modem_rx.empty());
  EXPECT_NE(log.find("[NET] UDP to 0.0.0.0:53 refused"), std::string::npos) << log;
}

TEST(BuiltinIsp, TcpIsOnlyCounted) {
  auto rt = make_runtime();
  connect(*rt);
  Bytes tcp = guest_udp(0x7F1A0601u, 80, Bytes(12, 0));
  // Byte 9 of the IP header is the protocol, and 6 is TCP. The 8 UDP bytes and 12 zeros make up
  // the 20 bytes of a bare TCP header.
  tcp[9] = 6;
  testing::internal::CaptureStdout();
  send_frame(*rt, net::kProtoIpv4, tcp);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[NET] TCP outbound observed"), std::string::npos);
  EXPECT_EQ(rt->modem_counters[12], 1u);
  EXPECT_TRUE(rt->modem_rx.empty());
}

// A guest that sends without reading: the answers wait in a queue of at most
// 64 KiB; whole frames beyond it are dropped and counted, and every frame
// the guest then reads is whole.
TEST(BuiltinIsp, TheReceiveQueueIsCappedAtWholeFrames) {
  auto rt = make_runtime();
  connect(*rt);
  send_frame(*rt, net::kProtoLcp, {1, 1, 0, 4});
  drain(*rt);
  // The length field 0x03F0 is 1008, matching the resize below: 4 bytes of header, 4 of magic and
  // 1,000 of data.
  Bytes echo{9, 0, 0x03, 0xF0, 0, 0, 0, 0};
  echo.resize(1008, 'e');  // 1,000 bytes of data
  testing::internal::CaptureStdout();
  for (int i = 0; i < 100; ++i) {
    // The identifier numbers each request, so the check below can tell that the frames kept are
    // the first ones, without gaps.
    echo[1] = static_cast<u8>(i);
    send_frame(*rt, net::kProtoLcp, echo);
    EXPECT_LE(rt->modem_rx.size(), kModemRxQueueCap);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const Bytes line = drain(*rt);
  EXPECT_LE(line.size(), kModemRxQueueCap);
  const std::vector<Frame> f = frames_of(line);
  // A reply takes about 1,016 bytes on the line with its framing, so roughly 64 fit in 65,536. The
  // bounds leave room for escaped bytes.
  ASSERT_GT(f.size(), 50u);
  ASSERT_LT(f.size(), 100u);
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].info[0], 10) << "Echo-Reply";
    EXPECT_EQ(f[i].info[1], i) << "the first answers are kept, in order";
    EXPECT_EQ(f[i].info.size(), 1008u);
  }
  // Each request is accounted for: its reply was either queued whole or counted as dropped.
  EXPECT_EQ(modem_rx_frames_dropped(*rt), 100u - f.size());
  // The 2 stands for the Ack and the ISP's own request, sent before the loop.
  EXPECT_EQ(rt->modem_counters[6], 2u + f.size()) << "frames sent counts only what was queued";
  // The first eight drops are said, each with its frame's size on the line.
  size_t said = 0;
  for (size_t at = out.find("[MODEM] receive queue full (65536 bytes): frame of "); at != std::string::npos;
       at = out.find("[MODEM] receive queue full (65536 bytes): frame of ", at + 1))
    ++said;
  // More than eight replies are dropped, so this also shows that the log lines stop while the drop
  // counter goes on.
  EXPECT_EQ(said, 8u) << out;
  EXPECT_NE(out.find(" bytes dropped, dropped=1\n"), std::string::npos);
  EXPECT_NE(out.find(" bytes dropped, dropped=8\n"), std::string::npos);
  // Read, the queue takes answers again.
  send_frame(*rt, net::kProtoLcp, echo);
  EXPECT_EQ(frames_of(drain(*rt)).size(), 1u);
}

}  // namespace
