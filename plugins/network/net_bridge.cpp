// The guest's IPv4 traffic on host sockets: a UDP socket per guest port and
// a TCP connection per guest connection, which the plug-in terminates
// towards the guest itself. It only ever connects outwards.
#include <algorithm>

#include "net_state.h"
#include "shared/devices/net/ipv4.h"
#include "shared/devices/net/policy.h"
#include "shared/devices/net/ppp.h"

namespace mlv::netplug {

namespace {

using mlv::net::kTcpAck;
using mlv::net::kTcpFin;
using mlv::net::kTcpPsh;
using mlv::net::kTcpRst;
using mlv::net::kTcpSyn;

// Unacknowledged data is sent again after 2 s plus twice the time the line
// takes to carry what waits ahead of the guest's acknowledgement: the bytes in
// flight (with their headers and framing) and the frames queued before them.
constexpr u64 kRetransmitCycles = 400000000;
constexpr std::size_t kSegmentOverhead = 40 + 10;  // IPv4 and TCP headers, PPP framing

// With 1072 bytes in flight and an MSS of 536 there are 2 segments, so 1072 + 100 = 1172 bytes are
// on the line. At 33600 bps byte_period is 47619, which adds 2 * 1172 * 47619 = 111618936 cycles
// to the fixed 2 s, about 0.56 s more. Too short a time would send data again that is still
// waiting for the slow line.
u64 retransmit_cycles(const NetModemState& s, const NetTcpConn& c) {
  const std::size_t flight = c.own_seq - c.send_una;
  // An unset MSS falls back to 536, which also keeps the division below away from zero.
  const std::size_t mss = c.guest_mss ? c.guest_mss : 536;
  const std::size_t segments = (flight + mss - 1) / mss;
  const u64 bytes = flight + segments * kSegmentOverhead + s.rx_pending.size() + s.lapm_tx_queue.size();
  return kRetransmitCycles + 2 * bytes * std::max<u64>(1, s.byte_period);
}

bool is_loopback(u32 addr) { return (addr >> 24) == 127; }

std::string dotted(u32 addr) { return mlv::net::format_ipv4(addr); }

std::string remote(const NetTcpConn& c) { return dotted(c.key.remote_addr) + ":" + std::to_string(c.key.remote_port); }

std::string dump(const DCRuntime* rt, const u8* data, std::size_t n) {
  // Payloads can carry passwords: they reach the log only when asked for.
  if (!rt->net_trace || n == 0) return "";
  return " | " + net_format_hex_ascii(data, n);
}

// The verdict depends on the address alone, and so does the log: further ports of a refused
// address stay silent. The size is tested before the insert, so the set stops growing at 64
// addresses while refusals go on.
bool destination_allowed(NetModemState& s, const DCRuntime* rt, u32 addr, const char* what, u16 port) {
  if (mlv::net::packed_allow_permits(rt->net_allow_public != 0, rt->net_allow, addr)) return true;
  if (s.refused_logged.size() < 64 && s.refused_logged.insert(addr).second)
    net_log(std::string("[NET] ") + what + " to " + dotted(addr) + ":" + std::to_string(port) +
            " refused (MLV_NETWORK_ALLOW)");
  return false;
}

// This is the window advertised to the guest. The field has 16 bits, so an empty 64 KiB queue is
// announced as 65535, and a full one as 0, which makes the guest pause.
u16 free_window(const NetTcpConn& c) {
  const std::size_t free = c.to_host.size() >= kTcpQueueCap ? 0 : kTcpQueueCap - c.to_host.size();
  return static_cast<u16>(std::min<std::size_t>(free, 0xFFFF));
}

// Every segment to the guest goes through here, with the remote host as its source. It takes
// own_seq as the sequence number and moves it on afterwards, so callers must not advance it
// themselves; to repeat old data they set own_seq back first.
void send_to_guest(NetModemState& s, DCRuntime* rt, NetTcpConn& c, u8 flags, const u8* data, std::size_t n) {
  mlv::net::TcpSegmentFields f;
  f.src = c.key.remote_addr;
  f.dst = s.guest_addr;
  f.src_port = c.key.remote_port;
  f.dst_port = c.key.guest_port;
  f.seq = c.own_seq;
  f.ack = c.expected;
  f.flags = flags;
  f.window = free_window(c);
  f.ip_id = s.ip_id++;
  const std::vector<u8> p = mlv::net::build_tcp_packet(f, data, n);
  net_ppp_send_frame(s, rt, mlv::net::kProtoIpv4, p.data(), p.size());
  if ((n > 0 || (flags & (kTcpSyn | kTcpFin | kTcpRst))) && c.log_to_guest++ < 24)
    net_log("[TCP DC-RX] " + remote(c) + " -> " + std::to_string(c.key.guest_port) +
            " flags=" + net_tcp_flags_text(flags) + " seq=" + std::to_string(c.own_seq) +
            " ack=" + std::to_string(c.expected) + " bytes=" + std::to_string(n) + dump(rt, data, n));
  // SYN and FIN take one sequence number each, as data bytes do; a bare ACK takes none.
  c.own_seq += static_cast<u32>(n) + ((flags & kTcpSyn) ? 1 : 0) + ((flags & kTcpFin) ? 1 : 0);
}

// The signed difference keeps the order right across the 32-bit wrap: before(0xFFFFFFF0, 0x10)
// gives 0xFFFFFFE0, which is negative, so true.
bool before(u32 a, u32 b) { return static_cast<std::int32_t>(a - b) < 0; }

// Sends what the guest's window and segment size allow, then the FIN once
// the host has closed and everything before it is out.
void send_pending(NetModemState& s, DCRuntime* rt, NetTcpConn& c) {
  // 40 bytes of the guest's MRU go to the IPv4 and TCP headers: an MSS of 1460 with an MRU of 576
  // gives 536. The lower bound of 1 keeps the loop moving.
  const std::size_t cap = std::max<std::size_t>(
      1, std::min<std::size_t>(c.guest_mss ? c.guest_mss : 536, s.guest_mru > 40 ? s.guest_mru - 40u : 1u));
  while (!c.host_fin_sent) {
    // The front of to_guest is the byte numbered send_una, so flight is both the count of
    // unacknowledged bytes and the offset of the first unsent one. This holds only after the
    // SYN+ACK is out; before that own_seq is one behind send_una.
    const std::size_t flight = c.own_seq - c.send_una;
    const std::size_t unsent = c.to_guest.size() - std::min(flight, c.to_guest.size());
    if (unsent == 0 || flight >= c.guest_window) break;
    // The resend clock starts with the first byte in flight.
    if (flight == 0) c.last_ack_progress = rt->sh4_cycles;
    // With 1000 bytes queued, 536 of them in flight, a window of 800 and a cap of 536, 464 bytes
    // are unsent but only 264 fit the window, so 264 go out.
    const std::size_t n = std::min({unsent, cap, static_cast<std::size_t>(c.guest_window) - flight});
    std::vector<u8> seg(c.to_guest.begin() + static_cast<std::ptrdiff_t>(flight),
                        c.to_guest.begin() + static_cast<std::ptrdiff_t>(flight + n));
    send_to_guest(s, rt, c, kTcpPsh | kTcpAck, seg.data(), seg.size());
  }
  // Equality means that all queued bytes have been sent, though not necessarily acknowledged. A
  // window that held data back above also holds back the FIN.
  if (c.host_closed && !c.host_fin_sent && c.own_seq - c.send_una == c.to_guest.size()) {
    send_to_guest(s, rt, c, kTcpFin | kTcpAck, nullptr, 0);
    c.host_fin_sent = true;
  }
}

// Drops acknowledged bytes from to_guest and restarts the resend clock. The window is taken over
// even when the acknowledgement brings nothing new, because that is how a guest reopens a closed
// window.
void take_ack(NetTcpConn& c, u32 ack, u16 window, u64 now) {
  c.guest_window = window;
  const u32 delta = ack - c.send_una;
  // Unsigned arithmetic rejects old and impossible values in one test: with send_una 1000 and
  // own_seq 1500, ack 1200 gives 200 and counts, while ack 900 wraps to 4294967196 and is ignored.
  if (delta == 0 || delta > c.own_seq - c.send_una) return;
  // An acknowledgement of our FIN counts one more than the bytes queued, hence the minimum.
  const std::size_t bytes = std::min<std::size_t>(delta, c.to_guest.size());
  c.to_guest.erase(c.to_guest.begin(), c.to_guest.begin() + static_cast<std::ptrdiff_t>(bytes));
  c.send_una = ack;
  c.last_ack_progress = now;
}

// The host side is finished with once both directions have closed.
void close_if_done(NetTcpConn& c) {
  // Only the socket closes; the entry stays in the table, so net_tcp_pump can still repeat an
  // unacknowledged FIN and tcp_from_guest can recognise a new SYN on the same ports.
  if (c.host_fin_sent && c.guest_fin_received && c.to_host.empty()) c.sock.close();
}

// Opens the host connection for a guest SYN. The entry joins s.tcp only once connect has succeeded
// or is under way, so after a refusal or an immediate error a repeated SYN comes back here and
// tries again.
void tcp_open(NetModemState& s, DCRuntime* rt, const mlv::net::TcpSegmentView& v) {
  auto c = std::make_unique<NetTcpConn>();
  c->key = NetTcpKey{v.src_port, v.dst_port, v.dst};
  c->expected = v.seq + 1;
  // The start number follows from the connection's key and is kept in isn, because a lost SYN+ACK
  // must be repeated with the same number.
  c->isn = ((u32{v.src_port} ^ 0x4D4300u) << 8) ^ v.dst ^ v.dst_port;
  c->own_seq = c->isn;
  // The SYN itself never counts as data in flight: send_una starts behind it, and own_seq catches
  // up when the SYN+ACK is sent.
  c->send_una = c->isn + 1;
  c->guest_window = v.window;
  c->guest_mss = v.mss ? v.mss : 536;
  c->last_ack_progress = rt->sh4_cycles;
  net_log("[TCP OPEN] DC " + dotted(s.guest_addr) + ":" + std::to_string(v.src_port) + " -> " + remote(*c) +
          " | guest_next=" + std::to_string(c->expected) + " proxy_isn=" + std::to_string(c->isn));
  if (!destination_allowed(s, rt, v.dst, "TCP", v.dst_port)) return;
  bool no_socket = false;
  const int e = c->sock.connect(v.dst, v.dst_port, &no_socket);
  if (e == 0) {
    c->connected = true;
  } else if (no_socket) {
    net_log("[TCP ERROR] socket() failed err=" + std::to_string(e));
    return;
  } else if (platform::net_would_block(e)) {
    // The guest gets no SYN+ACK yet; net_tcp_pump sends it once the host connection stands.
    c->connect_pending = true;
  } else {
    net_log("[TCP ERROR] connect " + remote(*c) + " err=" + std::to_string(e));
    return;
  }
  // The reference is to the heap object, so it stays valid when the pointer moves into the table.
  NetTcpConn& conn = *c;
  s.tcp[c->key] = std::move(c);
  if (conn.connected) {
    send_to_guest(s, rt, conn, kTcpSyn | kTcpAck, nullptr, 0);
    net_log("[TCP] connected immediately " + std::to_string(conn.key.guest_port) + " -> " + remote(conn));
  }
}

void tcp_from_guest(NetModemState& s, DCRuntime* rt, const u8* packet, std::size_t n) {
  const std::optional<mlv::net::TcpSegmentView> v = mlv::net::parse_tcp(packet, n);
  if (!v) return;
  const NetTcpKey key{v->src_port, v->dst_port, v->dst};
  auto it = s.tcp.find(key);
  // A SYN with the sequence number of the first one is a repeat and must keep its entry; only a
  // different number on a finished connection counts as a new start.
  if (it != s.tcp.end() && (v->flags & kTcpSyn) && v->seq + 1 != it->second->expected &&
      ((it->second->host_fin_sent && it->second->guest_fin_received) || !it->second->sock.is_open())) {
    // A new connection reusing the port of one that has closed.
    s.tcp.erase(it);
    it = s.tcp.end();
  }
  // Segments for an unknown connection are ignored unless they carry a SYN.
  if (it == s.tcp.end()) {
    if (v->flags & kTcpSyn) tcp_open(s, rt, *v);
    return;
  }
  NetTcpConn& c = *it->second;
  const std::size_t g = v->payload_size;
  if ((g > 0 || (v->flags & (kTcpSyn | kTcpFin | kTcpRst))) && c.log_guest++ < 32)
    net_log("[TCP DC-TX] " + std::to_string(c.key.guest_port) + " -> " + remote(c) + " flags=" +
            net_tcp_flags_text(v->flags) + " seq=" + std::to_string(v->seq) + " ack=" + std::to_string(v->ack) +
            " expected=" + std::to_string(c.expected) + " bytes=" + std::to_string(g) + dump(rt, v->payload, g));
  // The entry goes at once, along with whatever was still queued in either direction.
  if (v->flags & kTcpRst) {
    net_log("[TCP] guest RST " + std::to_string(c.key.guest_port) + " -> " + remote(c));
    s.tcp.erase(it);
    return;
  }
  // While the connect is pending even a repeated SYN is dropped here, since there is nothing to
  // confirm yet.
  if (!c.connected) return;
  // Once a payload byte or FIN has been accepted, expected has moved past seq + 1 and this no
  // longer matches.
  if ((v->flags & kTcpSyn) && !(v->flags & kTcpAck) && v->seq + 1 == c.expected) {
    // The guest sends its SYN again: our SYN+ACK was lost on the way. It is
    // answered again as it was first sent; what followed it stays as it is.
    const u32 next = c.own_seq;
    // send_to_guest raises own_seq to isn + 1; restoring it afterwards keeps the count of data
    // already in flight.
    c.own_seq = c.isn;
    send_to_guest(s, rt, c, kTcpSyn | kTcpAck, nullptr, 0);
    c.own_seq = next;
    return;
  }
  if (v->flags & kTcpAck) take_ack(c, v->ack, v->window, rt->sh4_cycles);
  const u32 seq = v->seq;
  bool in_order = true;
  if (g > 0) {
    const std::size_t free = kTcpQueueCap - std::min(kTcpQueueCap, c.to_host.size());
    std::size_t skip = 0;
    if (seq == c.expected) {
      skip = 0;
    } else if (before(seq, c.expected)) {
      // With expected 1000, a segment of 300 bytes at 900 overlaps by 100: those are skipped, 200
      // are queued and expected becomes 1200.
      const u32 b = c.expected - seq;
      if (b < g) {
        skip = b;
        if (c.log_overlap++ < 8)
          net_log("[TCP SEQ] overlap trimmed=" + std::to_string(b) + " new=" + std::to_string(g - b) +
                  " expected=" + std::to_string(c.expected + (g - b)));
      } else {
        skip = g;
        if (c.log_overlap++ < 8)
          net_log("[TCP SEQ] duplicate ignored bytes=" + std::to_string(g) + " seq=" + std::to_string(seq) +
                  " expected=" + std::to_string(c.expected));
      }
    } else {
      // Data after a hole is thrown away, not kept for later. The ACK below repeats expected, and
      // the guest has to send again from there.
      skip = g;
      in_order = false;
      if (c.log_gap++ < 8)
        net_log("[TCP SEQ] GAP seq=" + std::to_string(seq) + " expected=" + std::to_string(c.expected) +
                " bytes=" + std::to_string(g) + " -> ACK expected only");
    }
    // What does not fit the 64 KiB queue is not acknowledged: the guest sends it again.
    const std::size_t take = std::min(g - skip, free);
    c.to_host.insert(c.to_host.end(), v->payload + skip, v->payload + skip + take);
    c.expected += static_cast<u32>(take);
    c.guest_payload += take;
    // If the tail was left out, a FIN on this segment lies beyond expected and must not count yet.
    if (skip + take < g) in_order = false;
  }
  if ((v->flags & kTcpFin) && in_order && seq + g == c.expected && !c.guest_fin_received) {
    c.expected += 1;
    c.guest_fin_received = true;
    net_log("[TCP] guest FIN " + std::to_string(c.key.guest_port) + " -> " + remote(c));
  }
  // A segment without data or FIN gets no ACK of its own; answering bare ACKs could make both
  // sides answer each other endlessly.
  if (g > 0 || (v->flags & kTcpFin)) send_to_guest(s, rt, c, kTcpAck, nullptr, 0);
  send_pending(s, rt, c);
}

// Sends one guest datagram from the host socket that stands for its source port, creating that
// socket on first use. The DNS counter rises before any check, so refused queries count too.
void udp_from_guest(NetModemState& s, DCRuntime* rt, const u8* packet, std::size_t n) {
  const std::optional<mlv::net::UdpDatagram> d = mlv::net::parse_udp(packet, n);
  if (!d) return;
  if (d->dst_port == 53) rt->modem_counters[kCtrDns] += 1;
  NetUdpSocket& u = net_udp_socket_for_port(s, d->src_port, false);
  if (!u.valid) return;
  if (!destination_allowed(s, rt, d->dst, "UDP", d->dst_port)) return;
  if (u.loopback_bound && !is_loopback(d->dst)) {
    // The carrier port now talks to another host: it must hear its answers.
    if (u.sock.bind(0, u.guest_port) != 0 && u.sock.bind(0, 0) != 0) {
      u.valid = false;
      return;
    }
    u.loopback_bound = false;
  }
  // The peer is recorded before sending, because net_udp_receive drops answers from unknown
  // senders. Past 256 peers datagrams still go out, but a new peer is no longer remembered.
  if (u.peers.size() < 256) u.peers.insert({d->dst, d->dst_port});
  u.sock.send_to(d->dst, d->dst_port, d->payload, d->payload_size);
}

}  // namespace

std::string net_tcp_flags_text(u8 flags) {
  std::string t;
  if (flags & kTcpSyn) t += 'S';
  if (flags & kTcpAck) t += 'A';
  if (flags & kTcpPsh) t += 'P';
  if (flags & kTcpFin) t += 'F';
  if (flags & kTcpRst) t += 'R';
  return t.empty() ? "-" : t;
}

// The bytes 48 69 0a become "hex=48 69 0a | ascii=Hi."; beyond 64 bytes both parts end in dots.
std::string net_format_hex_ascii(const u8* data, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  const std::size_t shown = std::min<std::size_t>(n, 64);
  std::string out = "hex=";
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ' ';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  if (n > 64) out += " ...";
  out += " | ascii=";
  for (std::size_t i = 0; i < shown; ++i)
    out += (data[i] >= 0x20 && data[i] <= 0x7E) ? static_cast<char>(data[i]) : '.';
  if (n > 64) out += "...";
  return out;
}

void net_ipv4_from_guest(NetModemState& s, DCRuntime* rt, const u8* packet, std::size_t n) {
  if (n < 20 || (packet[0] >> 4) != 4) return;
  // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
  const std::size_t h = std::size_t{packet[0] & 0x0Fu} * 4;
  if (h < 20 || h > n) return;
  const std::size_t total = (std::size_t{packet[2]} << 8) | packet[3];
  if (total < h || total > n) {
    if (s.ip_length_warnings < 8) {
      s.ip_length_warnings += 1;
      net_log("[IPV4 LENGTH] invalid total=" + std::to_string(total) + " wire=" + std::to_string(n) +
              " ihl=" + std::to_string(h) + " -> drop");
    }
    return;
  }
  // Bytes after the packet's own length are padding. With 46 bytes on the wire and a total of 40,
  // the last 6 are cut so that they are not taken for payload. Both length messages share one
  // limit of 8.
  if (total < n) {
    if (s.ip_length_warnings < 8) {
      s.ip_length_warnings += 1;
      net_log("[IPV4 LENGTH] clamp wire=" + std::to_string(n) + " total=" + std::to_string(total) +
              " tail=" + std::to_string(n - total) + " proto=" + std::to_string(packet[9]));
    }
    n = total;
  }
  rt->modem_counters[kCtrIpv4] += 1;
  if (packet[9] == mlv::net::kIpProtoUdp) {
    rt->modem_counters[kCtrUdp] += 1;
    udp_from_guest(s, rt, packet, n);
  } else if (packet[9] == mlv::net::kIpProtoTcp) {
    rt->modem_counters[kCtrTcp] += 1;
    tcp_from_guest(s, rt, packet, n);
  }
}

// Finds or creates the socket of a guest port. The carrier flag counts only on creation, and a
// socket that failed to bind is kept as invalid, so the bind is not tried again for each datagram.
NetUdpSocket& net_udp_socket_for_port(NetModemState& s, u16 port, bool carrier) {
  std::unique_ptr<NetUdpSocket>& slot = s.udp[port];
  if (slot) return *slot;
  slot = std::make_unique<NetUdpSocket>();
  slot->guest_port = port;
  // The carrier port listens on loopback only until the guest sends from it
  // to another host; every other port binds all interfaces for its answers.
  const u32 local = carrier ? 0x7F000001u : 0;
  slot->loopback_bound = carrier;
  slot->valid = slot->sock.bind(local, port) == 0 || slot->sock.bind(local, 0) == 0;
  return *slot;
}

void net_udp_receive(NetModemState& s, DCRuntime* rt) {
  std::vector<u8> data;
  for (auto& [port, u] : s.udp) {
    if (!u->valid) continue;
    // At most 8 datagrams per port and call, so one busy port cannot hold up the others. Dropped
    // ones count as well.
    for (int i = 0; i < 8; ++i) {
      u32 from = 0;
      u16 from_port = 0;
      if (u->sock.receive_from(data, 2048, 0, from, from_port) != 0 || data.empty()) break;
      // Only the peers this port sent to answer it; the carrier port also
      // takes unsolicited datagrams from this host.
      const bool known = u->peers.count({from, from_port}) != 0;
      if (!known && !(port == kCarrierUdpPort && is_loopback(from))) continue;
      std::vector<u8> q = mlv::net::build_udp_packet(from, from_port, s.guest_addr, port, data.data(), data.size());
      mlv::net::write_ipv4_header(q.data(), q.size(), s.ip_id++, 0x4000, mlv::net::kIpProtoUdp, from, s.guest_addr);
      net_ppp_send_frame(s, rt, mlv::net::kProtoIpv4, q.data(), q.size());
    }
  }
}

// One pass over the connections: finish a pending connect, move data between queues and host
// socket, then send or resend to the guest. Entries that failed are erased at the end of their
// turn, since c refers into the entry until then.
void net_tcp_pump(NetModemState& s, DCRuntime* rt) {
  const u64 now = rt->sh4_cycles;
  std::vector<u8> data;
  for (auto it = s.tcp.begin(); it != s.tcp.end();) {
    NetTcpConn& c = *it->second;
    bool remove = false;
    if (c.connect_pending) {
      bool done = false;
      const int e = c.sock.connect_result(done);
      if (done || !platform::net_would_block(e)) {
        c.connect_pending = false;
        if (e != 0) {
          net_log("[TCP ERROR] async connect " + remote(c) + " err=" + std::to_string(e));
          remove = true;
        } else {
          c.connected = true;
          send_to_guest(s, rt, c, kTcpSyn | kTcpAck, nullptr, 0);
          net_log("[TCP] connected " + std::to_string(c.key.guest_port) + " -> " + remote(c));
        }
      }
    } else if (c.connected && c.sock.is_open()) {
      while (!c.to_host.empty()) {
        // The host may take only part of a piece, so just the sent bytes leave the queue; the rest
        // waits for the next pass.
        const std::size_t n = std::min<std::size_t>(1024, c.to_host.size());
        std::vector<u8> chunk(c.to_host.begin(), c.to_host.begin() + static_cast<std::ptrdiff_t>(n));
        std::size_t sent = 0;
        const int e = c.sock.send(chunk.data(), chunk.size(), sent);
        if (e != 0 && !platform::net_would_block(e)) {
          net_log("[TCP ERROR] host send " + remote(c) + " err=" + std::to_string(e));
          remove = true;
          break;
        }
        if (e != 0 || sent == 0) break;
        c.to_host.erase(c.to_host.begin(), c.to_host.begin() + static_cast<std::ptrdiff_t>(sent));
        c.sent_host += sent;
        if (c.log_host_tx++ < 24)
          net_log("[TCP HOST-TX] " + std::to_string(c.key.guest_port) + " -> " + remote(c) +
                  " bytes=" + std::to_string(sent) + " queued_after=" + std::to_string(c.to_host.size()) +
                  dump(rt, chunk.data(), sent));
      }
      // The guest's FIN reaches the host once everything before it has.
      if (!remove && c.guest_fin_received && c.to_host.empty()) c.sock.shutdown_send();
      // Read on only while less than 64 KiB wait for the guest.
      if (!remove && !c.host_closed && c.to_guest.size() < kTcpQueueCap) {
        // One read of at most 536 bytes per pass. When the guest is slow, to_guest fills up,
        // reading stops and the remote host is slowed by its own TCP window.
        const std::size_t room = std::min<std::size_t>(536, kTcpQueueCap - c.to_guest.size());
        const int e = c.sock.receive(data, room);
        if (e == 0 && !data.empty()) {
          c.received_host += data.size();
          if (c.log_host_rx++ < 24)
            net_log("[TCP HOST-RX] " + remote(c) + " -> " + std::to_string(c.key.guest_port) +
                    " bytes=" + std::to_string(data.size()) + dump(rt, data.data(), data.size()));
          c.to_guest.insert(c.to_guest.end(), data.begin(), data.end());
        } else if (e == 0) {
          // A successful read of nothing means that the remote host has finished sending. Queued
          // data still goes to the guest first; send_pending adds the FIN after it.
          c.host_closed = true;
          net_log("[TCP HOST-FIN] " + remote(c) + " totals tx=" + std::to_string(c.sent_host) +
                  " rx=" + std::to_string(c.received_host) + " guest_payload=" + std::to_string(c.guest_payload));
        } else if (!platform::net_would_block(e)) {
          net_log("[TCP ERROR] host recv " + remote(c) + " err=" + std::to_string(e) +
                  " totals tx=" + std::to_string(c.sent_host) + " rx=" + std::to_string(c.received_host));
          remove = true;
        }
      }
    }
    // This also runs when the host socket is closed, because the last data or FIN may still await
    // the guest's acknowledgement.
    if (!remove && c.connected) {
      if (c.own_seq != c.send_una && now - c.last_ack_progress > retransmit_cycles(s, c)) {
        // Nothing acknowledged for a while: send again from the oldest byte.
        c.own_seq = c.send_una;
        // With the flag still set, send_pending would skip both the data and the FIN. The bytes
        // themselves are still in to_guest, as only take_ack removes them.
        c.host_fin_sent = false;
        c.last_ack_progress = now;
      }
      send_pending(s, rt, c);
      close_if_done(c);
    }
    if (remove)
      it = s.tcp.erase(it);
    else
      ++it;
  }
}

void net_close_sockets(NetModemState& s) {
  for (auto& [port, u] : s.udp) u->sock.close();
  for (auto& [key, c] : s.tcp) c->sock.close();
  s.udp.clear();
  s.tcp.clear();
}

}  // namespace mlv::netplug
