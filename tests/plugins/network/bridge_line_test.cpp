// The bridge at the pace of the line: the queue towards the guest is capped,
// resends wait for what a slow line still carries, a lost SYN+ACK is sent
// again, and a socket that cannot be made is said so.
#include <functional>

#include "bridge_rig.h"
#include "platform/file.h"
#include "test_loopback.h"

using namespace nettest;
using mlv::net::kTcpAck;
using mlv::net::kTcpPsh;
using mlv::net::kTcpSyn;

namespace {

constexpr u64 k1200Period = 1600000000ull / 1200;  // one byte at 1,200 bps

// The guest's reading side: line bytes deframed across calls, IPv4 packets
// checked and handed to `on`, which may answer with send().
struct GuestLine {
  Bridge& b;
  std::vector<u8> buf;
  u8 in_frame = 0, esc = 0;
  size_t bytes = 0;  // line bytes read

  // Runs at most `ticks` ticks of `step` cycles, polling `host` before each,
  // until `done` says so.
  void run(u64 step, int ticks, const std::function<void()>& host, const std::function<void(const Seg&)>& on,
           const std::function<bool()>& done) {
    b.log += capture_stdout([&] {
      for (int i = 0; i < ticks && !done(); ++i) {
        host();
        b.r.tick(step);
        while (b.r.rd(0x0C) & 0x02) {
          ++bytes;
          std::vector<u8> f;
          if (!mlv::net::hdlc_feed({buf, in_frame, esc, 65536}, b.r.rd(0x00), f)) continue;
          const mlv::net::PppParse p = mlv::net::ppp_parse_frame(f);
          EXPECT_EQ(p.error, mlv::net::PppFrameError::None) << "every frame the guest reads is whole";
          if (p.error != mlv::net::PppFrameError::None || p.frame.protocol != 0x0021) continue;
          on(parse_to_guest(std::vector<u8>(p.frame.info, p.frame.info + p.frame.info_size)));
        }
      }
    });
  }
  void send(const std::vector<u8>& packet) {
    const std::vector<u8> line = mlv::net::hdlc_encode(0x0021, packet.data(), packet.size());
    b.r.send(line);
  }
};

std::vector<u8> pattern(size_t n) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 13 + (i >> 9));
  return v;
}

}  // namespace

// At 1,200 bps one 536-byte segment takes four seconds on the line: the
// guest acknowledges every segment as it arrives, and none comes twice. Data
// the guest never acknowledges is still sent again.
TEST(NetBridgeLine, At1200BpsEverySegmentArrivesOnceWhenTheGuestAcknowledgesIt) {
  const u32 addr = test_loopback(0x7F000031u);
  Server s(addr);
  Bridge b(0x52);
  EXPECT_EQ(b.count("[MODEM] negotiated 1200/1200 bps"), 1u) << b.log;
  GuestLine g{b};
  const std::vector<u8> data = pattern(6000);
  b.send_ip(guest_tcp(addr, 40030, s.port, 1000, 0, kTcpSyn, 0xFFFF, {}, 536));
  u32 next = 0;
  bool synack = false, sent = false;
  std::vector<u8> in;
  size_t again = 0, segments = 0;
  auto host = [&] {
    s.poll();
    if (synack && !sent && s.conn.is_open()) {
      s.send(data);
      sent = true;
    }
  };
  bool ack = true;
  auto on = [&](const Seg& seg) {
    if (seg.flags == (kTcpSyn | kTcpAck)) {
      EXPECT_FALSE(synack) << "one SYN+ACK";
      synack = true;
      next = seg.seq + 1;
      g.send(guest_tcp(addr, 40030, s.port, 1001, next, kTcpAck, 0xFFFF));
      return;
    }
    if (seg.data.empty()) return;
    ++segments;
    if (seg.seq != next) {
      ++again;
      return;
    }
    in.insert(in.end(), seg.data.begin(), seg.data.end());
    next += static_cast<u32>(seg.data.size());
    if (ack) g.send(guest_tcp(addr, 40030, s.port, 1001, next, kTcpAck, 0xFFFF));
  };
  // 6,000 bytes in twelve segments take about 50 s of line time; 300 s are
  // more than enough.
  g.run(k1200Period, 45000, host, on, [&] { return in.size() == data.size(); });
  ASSERT_EQ(in.size(), data.size()) << b.log;
  EXPECT_TRUE(in == data);
  EXPECT_EQ(again, 0u) << "no segment sent again while the line still carried it (of " << segments << ")";

  // The guest stops acknowledging: the last segment comes again.
  ack = false;
  const u32 last = next;
  s.send(pattern(500));
  size_t copies = 0;
  auto count = [&](const Seg& seg) {
    if (!seg.data.empty() && seg.seq == last) ++copies;
  };
  g.run(
      k1200Period, 30000, [&] { s.poll(); }, count, [&] { return copies >= 2; });
  EXPECT_EQ(copies, 2u) << "the unacknowledged segment is sent again";
}

// A guest whose first SYN+ACK was lost sends the same SYN again: it gets the
// same SYN+ACK, and the connection goes on.
TEST(NetBridgeLine, ARetransmittedSynGetsTheSynAckAgain) {
  const u32 addr = test_loopback(0x7F000032u);
  Server s(addr);
  Bridge b;
  b.send_ip(guest_tcp(addr, 40031, s.port, 7000, 0, kTcpSyn, 0xFFFF, {}, 536));
  b.run(400, [&] { s.poll(); });
  std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 1u) << b.log;
  const Seg first = got[0];
  ASSERT_EQ(first.flags, kTcpSyn | kTcpAck);
  // Lost: the guest sends its SYN again, twice.
  for (int i = 0; i < 2; ++i) {
    b.send_ip(guest_tcp(addr, 40031, s.port, 7000, 0, kTcpSyn, 0xFFFF, {}, 536));
    b.run(100, [&] { s.poll(); });
    got = b.take();
    ASSERT_EQ(got.size(), 1u) << "try " << i << "\n" << b.log;
    EXPECT_EQ(got[0].flags, kTcpSyn | kTcpAck);
    EXPECT_EQ(got[0].seq, first.seq);
    EXPECT_EQ(got[0].ack, 7001u);
  }
  EXPECT_EQ(b.count("[TCP OPEN]"), 1u) << "one connection";
  // The handshake ends and data flows both ways.
  b.send_ip(guest_tcp(addr, 40031, s.port, 7001, first.seq + 1, kTcpAck | kTcpPsh, 0xFFFF, {'h', 'i'}));
  b.run(200, [&] { s.poll(); });
  EXPECT_EQ(s.received, (std::vector<u8>{'h', 'i'}));
  s.send({'y', 'o'});
  b.run(200, [&] { s.poll(); });
  got = b.take();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().seq, first.seq + 1) << "the data follows the SYN+ACK's sequence";
  EXPECT_EQ(got.back().data, (std::vector<u8>{'y', 'o'}));
  // A SYN with another sequence on the open connection is no retransmission.
  b.send_ip(guest_tcp(addr, 40031, s.port, 9000, 0, kTcpSyn, 0xFFFF, {}, 536));
  b.run(100, [&] { s.poll(); });
  for (const Seg& x : b.take()) EXPECT_NE(x.flags, kTcpSyn | kTcpAck);
}

// A peer that sends datagrams faster than the line carries them: the queue
// towards the guest holds at most 64 KiB, whole frames beyond it are dropped
// and counted, and every frame the guest reads is whole.
TEST(NetBridgeLine, ALoopbackFloodIsCappedAtWholeFrames) {
  const u32 addr = test_loopback(0x7F000033u);
  platform::UdpSocket peer;
  ASSERT_EQ(peer.bind(addr, 0), 0);
  u16 peer_port = 0;
  peer.local_port(peer_port);
  Bridge b;
  GuestLine g{b};
  g.send(guest_udp(addr, 40032, peer_port, {'h', 'i'}));
  std::vector<u8> d;
  u32 from = 0;
  u16 from_port = 0;
  b.log += capture_stdout([&] { b.r.tick(111111); });
  ASSERT_EQ(peer.receive_from(d, 64, 5000, from, from_port), 0);
  ASSERT_EQ(d, (std::vector<u8>{'h', 'i'}));
  // 8 x 1,400 bytes in every pump period (200,000 cycles) for 400 periods:
  // some 4.5 MB where the line carries 14 KB.
  const std::vector<u8> payload = pattern(1400);
  size_t datagrams = 0, bytes = 0;
  for (int period = 0; period < 400; ++period) {
    for (int i = 0; i < 8; ++i) peer.send_to(from, from_port, payload.data(), payload.size());
    g.run(
        200000, 1, [] {},
        [&](const Seg& seg) {
          ++datagrams;
          bytes += seg.data.size();
          EXPECT_EQ(seg.data, payload);
        },
        [] { return false; });
  }
  EXPECT_GE(b.count("[NET] queue towards the guest full (65536 bytes): frame of "), 1u) << b.log.substr(0, 2000);
  // The flood ends: what is left in the queue (and the few datagrams the host
  // still held for the bridge) reaches the guest: at most 64 KiB and a pump's
  // eight datagrams, where without a cap megabytes would follow.
  const size_t before = g.bytes;
  size_t seen = before;
  int quiet = 0;
  g.run(
      111111, 120000, [] {},
      [&](const Seg& seg) {
        ++datagrams;
        EXPECT_EQ(seg.data, payload);
      },
      [&] {
        quiet = g.bytes == seen ? quiet + 1 : 0;
        seen = g.bytes;
        return quiet > 100;
      });
  EXPECT_GT(quiet, 100) << "the queue ran empty";
  EXPECT_LE(g.bytes - before, 65536u + 16u + 8u * 1500u) << "the queue held no more than its cap";
  EXPECT_GE(g.bytes - before, 65536u - 2000u) << "the queue was full when the flood ended";
  EXPECT_GE(datagrams, 30u);
}

// With every descriptor of the process taken, the guest's SYN finds no
// socket: the line says socket() failed, nothing answers, and the guest's
// retransmitted SYN connects once descriptors are free again.
TEST(NetBridgeLine, ASocketThatCannotBeMadeIsSaidSo) {
  const u32 addr = test_loopback(0x7F000034u);
  Server s(addr);
  Bridge b;
  TempFolder dir;
  const std::string file = dir.file("held.bin");
  write_text(file, "x");
  const std::vector<u8> syn = guest_tcp(addr, 40033, s.port, 3000, 0, kTcpSyn, 0xFFFF, {}, 536);
  const std::vector<u8> line = mlv::net::hdlc_encode(0x0021, syn.data(), syn.size());
  testing::internal::CaptureStdout();  // opens its file while it still can
  std::vector<std::FILE*> held;
  for (int i = 0; i < 200000; ++i) {
    std::FILE* f = platform::open_file(file, "rb");
    if (!f) break;
    held.push_back(f);
  }
  bool no_socket = false;
  {
    platform::TcpSocket probe;
    probe.connect(addr, s.port, &no_socket);
  }
  if (no_socket) b.r.send(line);
  for (std::FILE* f : held) std::fclose(f);
  b.log += testing::internal::GetCapturedStdout();
  if (!no_socket) GTEST_SKIP() << "sockets on this host do not count against its limit of open files";
  EXPECT_EQ(b.count("[TCP ERROR] socket() failed err="), 1u) << b.log;
  EXPECT_EQ(b.count("[TCP ERROR] connect"), 0u) << b.log;
  b.run(200, [&] { s.poll(); });
  EXPECT_TRUE(b.take().empty()) << "no entry, no answer";
  b.send_ip(syn);
  b.run(400, [&] { s.poll(); });
  const std::vector<Seg> got = b.take();
  ASSERT_EQ(got.size(), 1u) << b.log;
  EXPECT_EQ(got[0].flags, kTcpSyn | kTcpAck);
  EXPECT_EQ(got[0].ack, 3001u);
}
