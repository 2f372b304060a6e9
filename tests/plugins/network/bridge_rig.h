// The guest's IPv4 side of the bridge tests: packets in PPP frames to the
// chip, packets back out of its receive FIFO, checked independently.
#pragma once
#include "net_rig.h"
#include "platform/net.h"
#include "platform/process.h"
#include "shared/devices/net/ipv4.h"

namespace nettest {

// The tests' own servers may open their sockets before any plug-in has
// started the socket library, which Winsock needs once per process.
inline const bool kSocketsStarted = platform::net_startup() == 0;

inline constexpr u32 kGuest = 0xC0A8A702u;

inline u16 be16(const u8* p) { return static_cast<u16>((p[0] << 8) | p[1]); }
inline u32 be32(const u8* p) { return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]; }

// The ones' complement sum, written out again here rather than borrowed.
inline u16 sum16(const std::vector<u8>& b) {
  u32 s = 0;
  for (size_t i = 0; i < b.size(); i += 2) s += (u32{b[i]} << 8) | (i + 1 < b.size() ? b[i + 1] : 0);
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<u16>(~s);
}

struct Seg {
  bool tcp;
  u32 src, dst;
  u16 sport, dport;
  u32 seq, ack;
  u8 flags;
  u16 window;
  std::vector<u8> data;
};

// A TCP/IPv4 packet to the guest, taken apart with every check a stack makes.
inline Seg parse_to_guest(const std::vector<u8>& p) {
  Seg s{};
  EXPECT_GE(p.size(), 28u);
  EXPECT_EQ(p[0], 0x45);
  EXPECT_EQ(be16(&p[2]), p.size());
  EXPECT_EQ(be16(&p[6]), 0x4000) << "don't fragment";
  EXPECT_EQ(p[8], 64);
  EXPECT_EQ(sum16(std::vector<u8>(p.begin(), p.begin() + 20)), 0) << "IPv4 header checksum";
  EXPECT_EQ(be32(&p[16]), kGuest);
  s.src = be32(&p[12]);
  s.dst = be32(&p[16]);
  s.tcp = p[9] == 6;
  if (s.tcp) {
    EXPECT_GE(p.size(), 40u);
    std::vector<u8> pseudo(p.begin() + 12, p.begin() + 20);
    pseudo.insert(pseudo.end(), {0, 6, static_cast<u8>((p.size() - 20) >> 8), static_cast<u8>(p.size() - 20)});
    pseudo.insert(pseudo.end(), p.begin() + 20, p.end());
    EXPECT_EQ(sum16(pseudo), 0) << "TCP checksum";
    s.sport = be16(&p[20]);
    s.dport = be16(&p[22]);
    s.seq = be32(&p[24]);
    s.ack = be32(&p[28]);
    EXPECT_EQ(p[32], 0x50);
    s.flags = p[33];
    s.window = be16(&p[34]);
    s.data.assign(p.begin() + 40, p.end());
  } else {
    EXPECT_EQ(p[9], 17);
    s.sport = be16(&p[20]);
    s.dport = be16(&p[22]);
    EXPECT_EQ(be16(&p[24]), p.size() - 20);
    s.data.assign(p.begin() + 28, p.end());
  }
  return s;
}

struct Bridge {
  NetRig r;
  std::string log;
  std::vector<Seg> got;                  // what the guest received since the last take()
  std::vector<Seg> all;                  // everything the guest received, in order
  std::vector<std::vector<u8>> packets;  // the same, as the bytes on the link

  explicit Bridge(u8 rate_code = 0) {
    log += capture_stdout([&] { r.connect(true, rate_code); });
  }

  void send_ip(const std::vector<u8>& packet) {
    const std::vector<u8> line = mlv::net::hdlc_encode(0x0021, packet.data(), packet.size());
    log += capture_stdout([&] { r.send(line); });
  }
  // Runs `periods` byte periods, calling `host` between them.
  template <class Fn>
  void run(int periods, Fn host) {
    std::vector<u8> bytes;
    log += capture_stdout([&] {
      for (int i = 0; i < periods; ++i) {
        host();
        r.tick(111111);
        while (r.rd(0x0C) & 0x02) bytes.push_back(r.rd(0x00));
      }
    });
    for (const std::vector<u8>& f : frames_of(bytes)) {
      const mlv::net::PppParse p = mlv::net::ppp_parse_frame(f);
      EXPECT_EQ(p.error, mlv::net::PppFrameError::None);
      if (p.frame.protocol != 0x0021) continue;
      packets.emplace_back(p.frame.info, p.frame.info + p.frame.info_size);
      got.push_back(parse_to_guest(packets.back()));
      all.push_back(got.back());
    }
  }
  void run(int periods) {
    run(periods, [] {});
  }
  std::vector<Seg> take() {
    std::vector<Seg> out;
    out.swap(got);
    return out;
  }
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (size_t p = 0; (p = log.find(text, p)) != std::string::npos; ++p) ++n;
    return n;
  }
};

// scapy parses every packet the guest received and must read the same
// ports, flags, numbers and lengths (and agree with both checksums).
inline void expect_scapy_agrees(const Bridge& b, const TempFolder& dir) {
#if defined(MLV_NET_PEER_PYTHON)
  const std::string in = dir.file("to_guest.hex");
  std::string text;
  static const char kHex[] = "0123456789abcdef";
  for (const std::vector<u8>& p : b.packets) {
    for (u8 x : p) {
      text += kHex[x >> 4];
      text += kHex[x & 15];
    }
    text += '\n';
  }
  write_text(in, text);
  const platform::ProcessResult r = platform::run_process({MLV_NET_PEER_PYTHON, MLV_NET_PEER_SCRIPT, in}, "");
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string want;
  for (const Seg& s : b.all) {
    std::string flags;
    const char* names = "FSRPA";
    for (int i = 0; i < 5; ++i)
      if (s.flags & (1 << i)) flags += names[i];
    want += s.tcp ? "TCP " + std::to_string(s.sport) + " " + std::to_string(s.dport) + " " + flags + " " +
                        std::to_string(s.seq) + " " + std::to_string(s.ack) + " " + std::to_string(s.data.size()) + "\n"
                  : "UDP " + std::to_string(s.sport) + " " + std::to_string(s.dport) + " " +
                        std::to_string(s.data.size()) + "\n";
  }
  EXPECT_EQ(r.output, want);
#else
  // No scapy here (the Windows build): the test's own checks above stand alone.
  (void)b;
  (void)dir;
#endif
}

// A guest TCP segment, with the MSS option on a SYN.
inline std::vector<u8> guest_tcp(u32 dst, u16 sport, u16 dport, u32 seq, u32 ack, u8 flags, u16 window,
                                 const std::vector<u8>& data = {}, u16 mss = 0) {
  mlv::net::TcpSegmentFields f;
  f.src = kGuest;
  f.dst = dst;
  f.src_port = sport;
  f.dst_port = dport;
  f.seq = seq;
  f.ack = ack;
  f.flags = flags;
  f.window = window;
  std::vector<u8> p = mlv::net::build_tcp_packet(f, data.data(), data.size());
  if (mss) {
    // Insert the option: data offset 6.
    p.insert(p.begin() + 40, {2, 4, static_cast<u8>(mss >> 8), static_cast<u8>(mss)});
    p[32] = 0x60;
    p[2] = static_cast<u8>(p.size() >> 8);
    p[3] = static_cast<u8>(p.size());
  }
  return p;  // checksums are not verified on the way in
}

inline std::vector<u8> guest_udp(u32 dst, u16 sport, u16 dport, const std::vector<u8>& data) {
  return mlv::net::build_udp_packet(kGuest, sport, dst, dport, data.data(), data.size());
}

// A loopback TCP server of the test's own address.
struct Server {
  platform::TcpSocket listener, conn;
  u16 port = 0;
  std::vector<u8> received;
  bool peer_closed = false;
  explicit Server(u32 addr) {
    EXPECT_EQ(listener.listen(addr, 0), 0);
    listener.local_port(port);
  }
  void poll() {
    if (!conn.is_open()) listener.accept(conn);
    if (!conn.is_open() || peer_closed) return;
    std::vector<u8> b;
    while (conn.receive(b, 4096) == 0) {
      if (b.empty()) {
        peer_closed = true;
        break;
      }
      received.insert(received.end(), b.begin(), b.end());
    }
  }
  void send(const std::vector<u8>& data) {
    size_t off = 0;
    while (off < data.size()) {
      size_t n = 0;
      if (conn.send(data.data() + off, data.size() - off, n) != 0) break;
      off += n;
    }
    EXPECT_EQ(off, data.size());
  }
};

}  // namespace nettest
