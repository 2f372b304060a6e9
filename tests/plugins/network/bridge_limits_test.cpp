// The bridge's limits: 64 KiB waiting in either direction of a connection,
// the window it advertises, and the carrier port leaving loopback.
#include <optional>
#include <string>

#include "bridge_rig.h"
#include "platform/env.h"
#include "shared/devices/net/policy.h"
#include "test_loopback.h"

using namespace nettest;
using mlv::net::kTcpAck;
using mlv::net::kTcpFin;
using mlv::net::kTcpPsh;
using mlv::net::kTcpSyn;

namespace {

constexpr size_t kCap = 64 * 1024;

std::vector<u8> pattern(size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>((i * 7 + seed + (i >> 8)) & 0xFF);
  return v;
}

// SYN (sequence 1000) and the ACK of the SYN+ACK; returns the SYN+ACK.
Seg open_conn(Bridge& b, Server& s, u32 addr, u16 gport, u16 window) {
  b.send_ip(guest_tcp(addr, gport, s.port, 1000, 0, kTcpSyn, window, {}, 536));
  b.run(400, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  EXPECT_EQ(got.size(), 1u) << b.log;
  if (got.empty()) return {};
  EXPECT_EQ(got[0].flags, kTcpSyn | kTcpAck);
  b.send_ip(guest_tcp(addr, gport, s.port, 1001, got[0].seq + 1, kTcpAck, window));
  b.run(20, [&] { s.poll(); });
  return got[0];
}

}  // namespace

// The guest sends 70,000 bytes between two pumps: the queue to the host takes
// 64 KiB, every ACK advertises what is left of it, and what did not fit is
// not acknowledged. Once the host has it, the guest's resend is taken.
TEST(NetBridgeLimits, GuestPayloadPast64KiBIsNotAcknowledgedAndTheWindowShowsTheFreeSpace) {
  const u32 addr = test_loopback(0x7F000022u);
  Server s(addr);
  Bridge b;
  const Seg synack = open_conn(b, s, addr, 40020, 0xFFFF);
  EXPECT_EQ(synack.window, 0xFFFF) << "an empty queue: 64 KiB free, shown as the largest window";
  const u32 ack = synack.seq + 1;
  const std::vector<u8> data = pattern(70000, 3);
  constexpr size_t kSeg = 1400;
  size_t segments = 0;
  for (size_t off = 0; off < data.size(); off += kSeg, ++segments) {
    const std::vector<u8> part(data.begin() + static_cast<std::ptrdiff_t>(off),
                               data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), off + kSeg)));
    b.send_ip(guest_tcp(addr, 40020, s.port, 1001 + static_cast<u32>(off), ack, kTcpAck | kTcpPsh, 0xFFFF, part));
  }
  b.run(4000, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), segments);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "ACK " << i);
    const size_t queued = std::min(kCap, (i + 1) * kSeg);
    EXPECT_EQ(got[i].flags, kTcpAck);
    EXPECT_EQ(got[i].ack, 1001u + queued);
    EXPECT_EQ(got[i].window, kCap - queued);
    EXPECT_TRUE(got[i].data.empty());
  }
  EXPECT_EQ(got.back().ack, 1001u + kCap);
  EXPECT_EQ(got.back().window, 0);
  EXPECT_EQ(s.received, std::vector<u8>(data.begin(), data.begin() + kCap)) << "the host gets the 64 KiB in order";
  // The guest sends the rest again; the queue has drained to the host.
  const std::vector<u8> rest(data.begin() + kCap, data.end());
  b.send_ip(guest_tcp(addr, 40020, s.port, 1001 + static_cast<u32>(kCap), ack, kTcpAck | kTcpPsh, 0xFFFF, rest));
  b.run(200, [&] { s.poll(); });
  got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ack, 1001u + data.size());
  EXPECT_EQ(got[0].window, kCap - rest.size());
  EXPECT_EQ(s.received, data);
  // Drained: the next ACK shows the whole queue free again.
  b.send_ip(guest_tcp(addr, 40020, s.port, 1001 + static_cast<u32>(data.size()), ack, kTcpAck | kTcpFin, 0xFFFF));
  b.run(200, [&] { s.poll(); });
  got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ack, 1002u + data.size());
  EXPECT_EQ(got[0].window, 0xFFFF);
  EXPECT_TRUE(s.peer_closed);
  expect_scapy_agrees(b, b.r.dir);
}

// The host sends 72 KiB and closes while the guest's window is 0: the bridge
// stops reading at 64 KiB, so it does not see the host's close, until the
// guest takes data; then every byte arrives once, in order, and the FIN.
TEST(NetBridgeLimits, HostReadingStopsWhile64KiBWaitForTheGuest) {
  const u32 addr = test_loopback(0x7F000023u);
  Server s(addr);
  Bridge b;
  const Seg synack = open_conn(b, s, addr, 40021, 0);
  const std::vector<u8> data = pattern(72 * 1024, 11);
  size_t off = 0;
  auto feed = [&] {
    s.poll();
    while (s.conn.is_open() && off < data.size()) {
      size_t n = 0;
      if (s.conn.send(data.data() + off, data.size() - off, n) != 0 || n == 0) break;
      off += n;
    }
    if (off == data.size() && s.conn.is_open()) s.conn.close();
  };
  // 600 byte periods hold some 330 pumps of 536 bytes: far more than the
  // 138 that would read all 72 KiB and the close.
  b.run(600, feed);
  ASSERT_EQ(off, data.size()) << "the host's side holds what the bridge has not read";
  EXPECT_TRUE(b.take().empty()) << "window 0: nothing to the guest";
  EXPECT_EQ(b.count("[TCP HOST-FIN]"), 0u) << b.log;
  // The guest opens its window and acknowledges each segment as it comes, read
  // through one deframer so that no frame is cut between two runs.
  std::vector<u8> in;
  u32 next = synack.seq + 1;
  bool fin = false;
  std::vector<u8> buf;
  u8 in_frame = 0, esc = 0;
  auto ack_line = [&] {
    const std::vector<u8> p = guest_tcp(addr, 40021, s.port, 1001, next, kTcpAck, 0xFFFF);
    return mlv::net::hdlc_encode(0x0021, p.data(), p.size());
  };
  b.log += capture_stdout([&] {
    b.r.send(ack_line());
    for (int i = 0; i < 200000 && !fin; ++i) {
      b.r.tick(111111);  // the host has sent everything and closed
      while (b.r.rd(0x0C) & 0x02) {
        std::vector<u8> f;
        if (!mlv::net::hdlc_feed({buf, in_frame, esc, 65536}, b.r.rd(0x00), f)) continue;
        const mlv::net::PppParse p = mlv::net::ppp_parse_frame(f);
        if (p.error != mlv::net::PppFrameError::None || p.frame.protocol != 0x0021) continue;
        const Seg g = parse_to_guest(std::vector<u8>(p.frame.info, p.frame.info + p.frame.info_size));
        if (g.seq != next) continue;  // a resend of what arrived already
        in.insert(in.end(), g.data.begin(), g.data.end());
        next += static_cast<u32>(g.data.size());
        if (g.flags & kTcpFin) {
          fin = true;
          next += 1;
        }
        if (!g.data.empty() || fin) b.r.send(ack_line());
      }
    }
  });
  EXPECT_TRUE(fin);
  EXPECT_EQ(in.size(), data.size());
  EXPECT_TRUE(in == data) << "every byte once, in order";
  EXPECT_EQ(b.count("[TCP HOST-FIN] " + mlv::net::format_ipv4(addr) + ":" + std::to_string(s.port) +
                    " totals tx=0 rx=" + std::to_string(data.size())),
            1u)
      << b.log;
}

// Port 9789 listens on loopback; when the guest sends from it to an address
// of another host it binds every interface, so that host's answers reach it,
// and unsolicited datagrams are still taken from loopback only.
TEST(NetBridgeLimits, CarrierPortBindsEveryInterfaceWhenTheGuestSendsOffThisHost) {
  // An address of this host's that is not loopback: natively the one the
  // test's network namespace holds (tests/netns-run); under Wine, whose tests
  // run in this machine's namespace, the one the host sends from towards a
  // documentation address (a connect of a datagram socket: nothing is sent).
  u32 own = 0;
  if (const std::optional<std::string> own_text = platform::get_env("MLV_TEST_OWN_ADDRESS")) {
    const std::optional<u32> own_address = mlv::net::parse_ipv4(*own_text);
    ASSERT_TRUE(own_address.has_value()) << *own_text;
    own = *own_address;
  } else {
    ASSERT_TRUE(MLV_TEST_LOOPBACK_ONLY) << "MLV_TEST_OWN_ADDRESS is not set: run the test through ctest, whose "
                                           "tests/netns-run gives it a network namespace with an address of its own";
    platform::UdpSocket probe;
    if (probe.connect(0xC6336401u, 9) != 0 || probe.local_address(own) != 0 || own == 0 || (own >> 24) == 127)
      GTEST_SKIP() << "under Wine this host has no address but loopback";
  }
  platform::UdpSocket near, far, stranger, local;
  ASSERT_EQ(near.bind(test_loopback(0x7F000024u), 0), 0);
  ASSERT_EQ(far.bind(own, 0), 0);
  ASSERT_EQ(stranger.bind(own, 0), 0);
  ASSERT_EQ(local.bind(test_loopback(0x7F000025u), 0), 0);
  u16 near_port = 0, far_port = 0;
  near.local_port(near_port);
  far.local_port(far_port);
  Bridge b;
  b.r.rt->net_allow.push_back((u64{own} << 32) | 0xFFFFFFFFu);
  std::vector<u8> d;
  u32 from = 0;
  u16 port = 0;
  // Still on loopback: a datagram to a loopback peer leaves from 127.0.0.1.
  b.send_ip(guest_udp(test_loopback(0x7F000024u), 9789, near_port, {1}));
  b.run(40);
  ASSERT_EQ(near.receive_from(d, 64, 1000, from, port), 0);
  EXPECT_EQ(from, 0x7F000001u);
  const u16 loopback_port = port;
  // Off this host: the socket binds every interface, on port 9789 when it is
  // free (another program may hold it on loopback: then a port of its own).
  b.send_ip(guest_udp(own, 9789, far_port, {2}));
  b.run(40);
  ASSERT_EQ(far.receive_from(d, 64, 1000, from, port), 0);
  EXPECT_EQ(d, std::vector<u8>{2});
  EXPECT_EQ(from, own) << "sent from the host's address, not from loopback";
  if (loopback_port == 9789) {
    EXPECT_EQ(port, 9789);
  }
  far.send_to(own, port, std::vector<u8>{'f', 'a', 'r'}.data(), 3);
  stranger.send_to(own, port, std::vector<u8>{'n', 'o'}.data(), 2);
  b.run(120);
  local.send_to(0x7F000001u, port, std::vector<u8>{'l', 'o'}.data(), 2);
  b.run(120);
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 2u) << "the host it sent to answers, then loopback; a stranger off loopback does not";
  EXPECT_EQ(got[0].src, own);
  EXPECT_EQ(got[0].sport, far_port);
  EXPECT_EQ(got[0].dport, 9789);
  EXPECT_EQ(got[0].data, (std::vector<u8>{'f', 'a', 'r'}));
  EXPECT_EQ(got[1].src, test_loopback(0x7F000025u));
  EXPECT_EQ(got[1].dport, 9789);
  EXPECT_EQ(got[1].data, (std::vector<u8>{'l', 'o'}));
  EXPECT_EQ(b.count("refused"), 0u) << b.log;
  expect_scapy_agrees(b, b.r.dir);
}
