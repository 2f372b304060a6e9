// The IPv4 bridge against loopback servers of the test's own.
#include <chrono>
#include <thread>

#include "bridge_rig.h"
#include "shared/devices/net/policy.h"
#include "test_loopback.h"

using namespace nettest;
using mlv::net::kTcpAck;
using mlv::net::kTcpFin;
using mlv::net::kTcpPsh;
using mlv::net::kTcpSyn;

namespace {

std::vector<u8> bytes_of(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// The expected sequence is a pure function of both ports and the server's address, so a test can
// compare the SYN+ACK exactly. For guest port 40000 (0x9C40) the XOR gives 0x4DDF40 and the shift
// 0x4DDF4000; address 0x7F000015 turns that into 0x32DF4015, and the server's port is XORed in
// last.
u32 isn_of(u16 gport, u32 addr, u16 rport) { return ((u32{gport} ^ 0x4D4300u) << 8) ^ addr ^ rport; }

// SYN to the server, SYN+ACK back; the guest's next sequence is 1001.
Seg open(Bridge& b, Server& s, u32 addr, u16 gport, u16 window = 0xFFFF) {
  b.send_ip(guest_tcp(addr, gport, s.port, 1000, 0, kTcpSyn, window, {}, 536));
  // 400 byte periods give the host's connect time to finish, and polling in between lets the
  // server accept, so that `conn` is open for the caller.
  b.run(400, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  EXPECT_EQ(got.size(), 1u) << b.log;
  // EXPECT_EQ does not stop the function, so without this return got[0] would read an empty
  // vector. The caller then gets a zeroed Seg.
  if (got.empty()) return {};
  EXPECT_EQ(got[0].flags, kTcpSyn | kTcpAck);
  // Nothing runs after this ACK. An answer to it would show up in the caller's next take(), where
  // it would upset the exact packet counts.
  b.send_ip(guest_tcp(addr, gport, s.port, 1001, got[0].seq + 1, kTcpAck, window));
  return got[0];
}

}  // namespace

// Follows both sequence spaces through a whole connection. The guest's goes 1001, plus 5 bytes to
// 1006, plus the FIN to 1007; the host's goes isn + 1, plus 6 bytes to isn + 7, which is where its
// FIN sits.
TEST(NetBridge, TcpEchoAndFinBothWays) {
  const u32 addr = test_loopback(0x7F000015u);  // 127.0.0.21
  Server s(addr);
  Bridge b;
  const Seg synack = open(b, s, addr, 40000);
  EXPECT_EQ(synack.src, addr);
  EXPECT_EQ(synack.sport, s.port);
  EXPECT_EQ(synack.dport, 40000);
  EXPECT_EQ(synack.ack, 1001u);
  EXPECT_EQ(synack.seq, isn_of(40000, addr, s.port));
  const u32 isn = synack.seq;
  b.send_ip(guest_tcp(addr, 40000, s.port, 1001, isn + 1, kTcpAck | kTcpPsh, 0xFFFF, bytes_of("hello")));
  b.run(200, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, kTcpAck);
  EXPECT_EQ(got[0].ack, 1006u);
  EXPECT_EQ(s.received, bytes_of("hello"));
  s.send(bytes_of("world!"));
  b.run(200, [&] { s.poll(); });
  got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, kTcpPsh | kTcpAck);
  EXPECT_EQ(got[0].seq, isn + 1);
  EXPECT_EQ(got[0].data, bytes_of("world!"));
  EXPECT_EQ(b.log.find("hex="), std::string::npos) << "no payload in the log without MLV_NETWORK_TRACE";
  // Guest FIN: the host sees the end; then the host closes.
  b.send_ip(guest_tcp(addr, 40000, s.port, 1006, isn + 7, kTcpAck | kTcpFin, 0xFFFF));
  b.run(200, [&] { s.poll(); });
  // Server::poll sets this when a receive succeeds with no bytes, so the guest's FIN has become an
  // ordinary end of stream on the host's socket.
  EXPECT_TRUE(s.peer_closed);
  got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ack, 1007u);
  s.conn.close();
  b.run(200, [&] { s.poll(); });
  got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, kTcpFin | kTcpAck);
  EXPECT_EQ(got[0].seq, isn + 7);
  // The log counts from the guest's point of view: tx is its "hello" (5 bytes) and rx the host's
  // "world!" (6). The FINs are not counted, although each takes a sequence number.
  EXPECT_EQ(b.count("[TCP HOST-FIN] " + mlv::net::format_ipv4(addr) + ":" + std::to_string(s.port) +
                    " totals tx=5 rx=6 guest_payload=5"),
            1u)
      << b.log;
  expect_scapy_agrees(b, b.r.dir);
}

TEST(NetBridge, HostDataComesInSegmentsOf536) {
  const u32 addr = test_loopback(0x7F000016u);
  Server s(addr);
  Bridge b;
  const Seg synack = open(b, s, addr, 40001);
  // open() returns right after sending the last ACK of the handshake; these periods run the bridge
  // before the server has data to send.
  b.run(80, [&] { s.poll(); });
  std::vector<u8> data(1000);
  // 7 is odd, so the bytes repeat only every 256. The second segment starts at 536, which is 24
  // into that cycle, so swapped or shifted segments do not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
  s.send(data);
  // The guest acknowledges nothing here. 3,000 periods are about 1.7 s of guest time, enough for
  // some 1,100 line bytes yet below the 2 s at which resends begin; a much longer run could bring
  // a third segment.
  b.run(3000, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data.size(), 536u);
  EXPECT_EQ(got[1].data.size(), 464u);
  EXPECT_EQ(got[1].seq, synack.seq + 1 + 536);
  std::vector<u8> joined = got[0].data;
  joined.insert(joined.end(), got[1].data.begin(), got[1].data.end());
  EXPECT_EQ(joined, data);
  expect_scapy_agrees(b, b.r.dir);
}

// Offsets from the first data byte: 0 to 1000 go out under the first window, 1000 to 2500 after
// the partial ACK, and the resend starts at 500, the oldest byte not acknowledged.
TEST(NetBridge, SlowReaderWindowAndRetransmission) {
  const u32 addr = test_loopback(0x7F000017u);
  Server s(addr);
  Bridge b;
  const Seg synack = open(b, s, addr, 40002, 1000);
  b.run(80, [&] { s.poll(); });
  s.send(std::vector<u8>(5000, 0xA5));
  b.run(1200, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  size_t sent = 0;
  for (const Seg& g : got) sent += g.data.size();
  EXPECT_EQ(sent, 1000u) << "the guest's window of 1,000 bytes";
  // The guest acknowledges 500 and opens to 2,000: 1,500 more may come.
  b.send_ip(guest_tcp(addr, 40002, s.port, 1001, synack.seq + 1 + 500, kTcpAck, 2000));
  // The window counts from the acknowledged byte: 500 + 2,000 ends at offset 2500, and 1,000 bytes
  // are out already, which leaves 1,500.
  b.run(3000, [&] { s.poll(); });
  got = b.take();
  sent = 0;
  for (const Seg& g : got) sent += g.data.size();
  EXPECT_EQ(sent, 1500u);
  // New window space continues where sending stopped; the 500 bytes still unacknowledged are not
  // repeated yet.
  EXPECT_EQ(got.front().seq, synack.seq + 1 + 1000);
  // Nothing acknowledged for far longer than the resend time (2 s and twice
  // the line time of what is in flight): from the oldest byte again.
  b.run(1, [&] {});
  // Moving the clock by hand skips 10 s at 200 MHz without ticking some 18,000 byte periods. The
  // 2,000 bytes in flight take about 1.1 s of line time, so the resend is due after a little over
  // 4 s.
  b.r.rt->sh4_cycles += 2000000000ull;
  b.run(600, [&] { s.poll(); });
  got = b.take();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().seq, synack.seq + 1 + 500);
}

// The expected sequence moves 1001, 1021, 1041 and then stays, as neither the duplicate nor the
// segment beyond the gap adds a byte.
TEST(NetBridge, SequenceCasesOverlapDuplicateAndGap) {
  const u32 addr = test_loopback(0x7F000018u);
  Server s(addr);
  Bridge b;
  const Seg synack = open(b, s, addr, 40003);
  const u32 ack = synack.seq + 1;
  std::vector<u8> first(20);
  for (size_t i = 0; i < 20; ++i) first[i] = static_cast<u8>('a' + i);
  b.send_ip(guest_tcp(addr, 40003, s.port, 1001, ack, kTcpAck, 0xFFFF, first));
  // Sequence e - 10 with 30 bytes: only the last 20 are new.
  std::vector<u8> second(30);
  // Starts at the letter for sequence 1011, so the ten overlapping bytes equal those already sent.
  // The stream must then run on from 'a' for 40 values; a wrong trim would repeat or skip some.
  for (size_t i = 0; i < 30; ++i) second[i] = static_cast<u8>('a' + 10 + i);
  b.send_ip(guest_tcp(addr, 40003, s.port, 1011, ack, kTcpAck, 0xFFFF, second));
  // A duplicate and a gap.
  b.send_ip(guest_tcp(addr, 40003, s.port, 1001, ack, kTcpAck, 0xFFFF, first));
  b.send_ip(guest_tcp(addr, 40003, s.port, 1100, ack, kTcpAck, 0xFFFF, first));
  b.run(1000, [&] { s.poll(); });
  std::vector<u8> want(40);
  for (size_t i = 0; i < 40; ++i) want[i] = static_cast<u8>('a' + i);
  EXPECT_EQ(s.received, want);
  std::vector<Seg> got = b.take();
  // One ACK for each of the four segments, in order: the bridge answers the duplicate and the gap
  // too, and does not merge ACKs.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].ack, 1021u);
  EXPECT_EQ(got[1].ack, 1041u);
  EXPECT_EQ(got[2].ack, 1041u);
  EXPECT_EQ(got[3].ack, 1041u) << "a gap repeats the expected sequence";
  EXPECT_EQ(b.count("[TCP SEQ] overlap trimmed=10 new=20 expected=1041"), 1u) << b.log;
  EXPECT_EQ(b.count("[TCP SEQ] duplicate ignored bytes=20 seq=1001 expected=1041"), 1u);
  EXPECT_EQ(b.count("[TCP SEQ] GAP seq=1100 expected=1041 bytes=20 -> ACK expected only"), 1u);
}

TEST(NetBridge, RefusedPortAndRefusedDestinationGetNoAnswer) {
  // A port nobody listens on: take one and close it again.
  u16 closed = 0;
  {
    // Listening on port 0 lets the host pick a free port; its number outlives the socket, which
    // goes with this block.
    platform::TcpSocket t;
    ASSERT_EQ(t.listen(test_loopback(0x7F000019u), 0), 0);
    t.local_port(closed);
  }
  Bridge b;
  for (int i = 0; i < 2; ++i) {
    b.send_ip(guest_tcp(test_loopback(0x7F000019u), 40004, closed, 5000, 0, kTcpSyn, 0xFFFF));
    // The first connect has to fail before the same SYN comes again, or the second would meet an
    // attempt still under way instead of starting a new one.
    b.run(400);
  }
  EXPECT_TRUE(b.take().empty()) << "no RST, no SYN+ACK";
  EXPECT_EQ(b.count("[TCP OPEN] DC 192.168.167.2:40004 -> " + mlv::net::format_ipv4(test_loopback(0x7F000019u)) + ":" +
                    std::to_string(closed)),
            2u)
      << "the retransmitted SYN tries again";
  // 10061 is Winsock's number for a refused connection. The test expects it on every host, so the
  // log must use that number whatever the system's own errno is.
  EXPECT_EQ(b.count("err=10061"), 2u) << b.log;
  // A destination outside MLV_NETWORK_ALLOW: dropped like a failed connect, one line.
  for (int i = 0; i < 2; ++i) b.send_ip(guest_tcp(0x0A010203u, 40005, 80, 7000, 0, kTcpSyn, 0xFFFF));
  b.send_ip(guest_udp(0x0A010203u, 40006, 53, {1, 2, 3}));
  b.run(400);
  EXPECT_TRUE(b.take().empty());
  EXPECT_EQ(b.count("[NET] TCP to 10.1.2.3:80 refused (MLV_NETWORK_ALLOW)"), 1u) << b.log;
  // Three bytes are too short for a DNS header, so the port alone decides the count, and it counts
  // even though the destination is refused.
  EXPECT_EQ(b.r.rt->modem_counters[13], 1u) << "a datagram to port 53 counts as DNS";
}

TEST(NetBridge, PortReuseAfterBothSidesClosed) {
  const u32 addr = test_loopback(0x7F00001Au);
  Server s(addr);
  Bridge b;
  const Seg synack = open(b, s, addr, 40007);
  b.send_ip(guest_tcp(addr, 40007, s.port, 1001, synack.seq + 1, kTcpAck | kTcpFin, 0xFFFF));
  b.run(200, [&] { s.poll(); });
  s.conn.close();
  // poll() would accept the next connection but never read from it while this flag is still set.
  s.peer_closed = false;
  b.run(200, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  ASSERT_FALSE(got.empty());
  // The guest never acknowledges this FIN, and the new SYN must still be able to take over the
  // same pair of ports.
  EXPECT_EQ(got.back().flags, kTcpFin | kTcpAck);
  // The same ports again with a new initial sequence: a new connection.
  b.send_ip(guest_tcp(addr, 40007, s.port, 90000, 0, kTcpSyn, 0xFFFF));
  b.run(400, [&] { s.poll(); });
  got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, kTcpSyn | kTcpAck);
  EXPECT_EQ(got[0].ack, 90001u);
  EXPECT_EQ(b.count("[TCP OPEN]"), 2u);
}

TEST(NetBridge, UdpAnswersOnlyFromPeersAndTheCarrierPortFromLoopback) {
  platform::UdpSocket server, stranger;
  ASSERT_EQ(server.bind(test_loopback(0x7F00001Bu), 0), 0);
  ASSERT_EQ(stranger.bind(test_loopback(0x7F00001Cu), 0), 0);
  u16 sport = 0;
  server.local_port(sport);
  Bridge b;
  // From guest port 5353 and from the carrier port 9789.
  b.send_ip(guest_udp(test_loopback(0x7F00001Bu), 5353, sport, {1}));
  // The payloads 1 and 2 mark which guest port a datagram came from, since the source port seen by
  // the server need not be the guest's own.
  b.send_ip(guest_udp(test_loopback(0x7F00001Bu), 9789, sport, {2}));
  b.run(80);
  std::vector<u8> d;
  u32 from = 0;
  u16 p5353 = 0, p9789 = 0;
  for (int i = 0; i < 2; ++i) {
    u16 port = 0;
    ASSERT_EQ(server.receive_from(d, 64, 1000, from, port), 0);
    (d[0] == 1 ? p5353 : p9789) = port;
  }
  EXPECT_EQ(from, 0x7F000001u) << "the carrier port listens on loopback";
  server.send_to(0x7F000001u, p5353, bytes_of("ok").data(), 2);
  // The guest has sent to `server` but never to `stranger`, so "no" must be dropped on port 5353,
  // while the same sender gets through on 9789.
  stranger.send_to(0x7F000001u, p5353, bytes_of("no").data(), 2);
  stranger.send_to(0x7F000001u, p9789, bytes_of("hi").data(), 2);
  b.run(120);
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].dport, 5353);
  EXPECT_EQ(got[0].data, bytes_of("ok"));
  EXPECT_EQ(got[0].src, test_loopback(0x7F00001Bu));
  EXPECT_EQ(got[1].dport, 9789);
  EXPECT_EQ(got[1].data, bytes_of("hi")) << "unsolicited, from loopback";
  EXPECT_EQ(got[1].src, test_loopback(0x7F00001Cu));
  expect_scapy_agrees(b, b.r.dir);
}

TEST(NetBridge, CarrierPortTakenBindsAnEphemeralPort) {
  platform::UdpSocket holder, server;
  // Other tests of the same run bind the carrier port for a moment: wait for
  // it rather than count on someone else still holding it when the bridge
  // binds. Another program holding it for good keeps it taken all the same.
  bool held = false;
  // Waits up to 100 x 50 ms, or 5 s. `holder` is declared before the bridge and so keeps the port
  // until the bridge is gone.
  for (int tries = 0; tries < 100 && !held; ++tries) {
    held = holder.bind(0x7F000001u, 9789) == 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(server.bind(test_loopback(0x7F00001Du), 0), 0);
  u16 sport = 0;
  server.local_port(sport);
  Bridge b;
  b.send_ip(guest_udp(test_loopback(0x7F00001Du), 9789, sport, {7}));
  b.run(80);
  std::vector<u8> d;
  u32 from = 0;
  u16 port = 0;
  ASSERT_EQ(server.receive_from(d, 64, 1000, from, port), 0);
  // `held` only picks the message: the expected result is the same whoever has the port.
  EXPECT_NE(port, 9789) << (held ? "held by this test" : "held elsewhere");
  EXPECT_EQ(d, std::vector<u8>{7});
}

TEST(NetBridge, PayloadDumpsOnlyWithTheTraceSetting) {
  const u32 addr = test_loopback(0x7F00001Eu);
  Server s(addr);
  Bridge b;
  b.r.rt->net_trace = 1;
  const Seg synack = open(b, s, addr, 40008);
  std::vector<u8> data(70, 'x');
  data[0] = 0x01;
  b.send_ip(guest_tcp(addr, 40008, s.port, 1001, synack.seq + 1, kTcpAck, 0xFFFF, data));
  b.run(200, [&] { s.poll(); });
  std::string hex = "hex=01";
  // The dump stops after 64 of the 70 bytes: 01 and 63 times 78, then the dots that mark the cut.
  // In the ASCII part the unprintable 0x01 appears as a full stop.
  for (int i = 1; i < 64; ++i) hex += " 78";
  EXPECT_NE(b.log.find(hex + " ... | ascii=." + std::string(63, 'x') + "...\n"), std::string::npos) << b.log;
}

TEST(NetBridge, PacketsGoToTheAddressIpcpAcknowledged) {
  platform::UdpSocket server;
  ASSERT_EQ(server.bind(test_loopback(0x7F00001Fu), 0), 0);
  u16 sport = 0;
  server.local_port(sport);
  Bridge b;
  // An IPCP Configure-Request with identifier 1 and length 10, holding option 3 (IP address, 6
  // bytes) with 10.0.0.5.
  const std::vector<u8> req{1, 1, 0, 10, 3, 6, 10, 0, 0, 5};
  const std::vector<u8> line = mlv::net::hdlc_encode(0x8021, req.data(), req.size());
  b.log += capture_stdout([&] { b.r.send(line); });
  b.send_ip(guest_udp(test_loopback(0x7F00001Fu), 5454, sport, {9}));
  b.run(300);
  std::vector<u8> d;
  u32 from = 0;
  u16 port = 0;
  ASSERT_EQ(server.receive_from(d, 64, 1000, from, port), 0);
  server.send_to(from, port, bytes_of("re").data(), 2);
  // The guest's side, read raw: the destination is the acknowledged 10.0.0.5.
  std::vector<u8> bytes;
  // Bridge::run would not do here: its parse_to_guest expects kGuest as the destination of each
  // packet.
  b.log += capture_stdout([&] {
    for (int i = 0; i < 300; ++i) {
      b.r.tick(111111);
      while (b.r.rd(0x0C) & 0x02) bytes.push_back(b.r.rd(0x00));
    }
  });
  bool seen = false;
  for (const std::vector<u8>& f : frames_of(bytes)) {
    const mlv::net::PppParse p = mlv::net::ppp_parse_frame(f);
    if (p.frame.protocol != 0x0021) continue;
    EXPECT_EQ(be32(p.frame.info + 16), 0x0A000005u);
    EXPECT_EQ(std::vector<u8>(p.frame.info + 28, p.frame.info + p.frame.info_size), bytes_of("re"));
    seen = true;
  }
  // Without this the test would pass if no IPv4 frame came at all, as the checks sit inside the
  // loop.
  EXPECT_TRUE(seen);
}

// The smaller limit wins: MSS 100 fits easily in MRU 1500, MRU 300 less 40 bytes of headers leaves
// 260 whatever MSS 1400 allows, and a SYN without the option means 536.
TEST(NetBridge, SegmentsKeepToTheGuestsMssAndMru) {
  // clang-format off
  const struct { u16 mss; u16 mru; size_t largest; } cases[] = {
    {100, 1500, 100}, {1400, 300, 260}, {0, 1500, 536},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mss " << c.mss << " mru " << c.mru);
    const u32 addr = test_loopback(0x7F000020u);
    Server s(addr);
    Bridge b;
    // An LCP Configure-Request of 8 bytes with option 1, the MRU, high byte first: 300 is sent as
    // 1, 44. It goes ahead of the SYN so that the limit is known before the connection starts.
    const std::vector<u8> lcp{1, 1, 0, 8, 1, 4, static_cast<u8>(c.mru >> 8), static_cast<u8>(c.mru)};
    const std::vector<u8> line = mlv::net::hdlc_encode(0xC021, lcp.data(), lcp.size());
    b.log += capture_stdout([&] { b.r.send(line); });
    b.run(100);
    b.take();
    b.send_ip(guest_tcp(addr, 40009, s.port, 1000, 0, kTcpSyn, 0xFFFF, {}, c.mss));
    b.run(400, [&] { s.poll(); });
    std::vector<Seg> got = b.take();
    ASSERT_EQ(got.size(), 1u);
    b.send_ip(guest_tcp(addr, 40009, s.port, 1001, got[0].seq + 1, kTcpAck, 0xFFFF));
    b.run(80, [&] { s.poll(); });
    s.send(std::vector<u8>(1000, 0x41));
    b.run(3000, [&] { s.poll(); });
    size_t total = 0, largest = 0;
    for (const Seg& g : b.take()) {
      total += g.data.size();
      largest = std::max(largest, g.data.size());
    }
    // A resent segment would be counted twice, so exactly 1,000 also shows that each byte came
    // once.
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(largest, c.largest);
  }
}

TEST(NetBridge, GuestFinReachesTheHostOnlyAfterItsDataAndOnlyInOrder) {
  const u32 addr = test_loopback(0x7F000021u);
  Server s(addr);
  Bridge b;
  const Seg synack = open(b, s, addr, 40010);
  const u32 ack = synack.seq + 1;
  // A FIN beyond a gap is not taken: the ACK repeats the expected sequence.
  b.send_ip(guest_tcp(addr, 40010, s.port, 1201, ack, kTcpAck | kTcpFin, 0xFFFF));
  b.run(200, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ack, 1001u);
  EXPECT_EQ(b.count("[TCP] guest FIN"), 0u);
  EXPECT_FALSE(s.peer_closed);
  // Data and FIN in one segment: the host gets every byte, then the end.
  std::vector<u8> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i);
  b.send_ip(guest_tcp(addr, 40010, s.port, 1001, ack, kTcpAck | kTcpPsh | kTcpFin, 0xFFFF, data));
  b.run(200, [&] { s.poll(); });
  got = b.take();
  ASSERT_FALSE(got.empty());
  // 1001 + 200 bytes + 1 for the FIN. Only the last answer is checked, which leaves the bridge
  // free to acknowledge the data and the FIN separately.
  EXPECT_EQ(got.back().ack, 1202u);
  EXPECT_EQ(s.received, data);
  EXPECT_TRUE(s.peer_closed);
  EXPECT_EQ(b.count("[TCP ERROR]"), 0u) << b.log;
}
