// The virtual ISP behind the built-in modem's line: the HDLC receiver, LCP,
// PAP and IPCP answers, and the UDP relay through host sockets.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/net.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/log.h"
#include "runtime/core/runtime_registry.h"
#include "runtime/devices/builtin_modem.h"
#include "shared/devices/net/ipcp.h"
#include "shared/devices/net/ipv4.h"
#include "shared/devices/net/policy.h"
#include "shared/devices/net/ppp.h"

namespace maltavane_generated {

namespace {

// Plays the far end of the modem line. Guest bytes are gathered in the machine's transmit buffer
// until a frame is complete, which is then checked and handed to a handler by protocol number. The
// negotiation handlers answer at once, and UDP packets go out through a host socket. Answers and
// relayed replies all pass through modem_queue_hdlc into the receive queue, which the register
// file drains byte by byte. Negotiation flags, counters and network settings live in DCRuntime, so
// the settings must be read before traffic is relayed.
constexpr int kRelayWaitMs = 150;
// Largest reply payload taken from the host, in bytes.
constexpr std::size_t kRelayMaxReply = 2048;
// Distinct refused destinations reported; beyond them refusals are silent.
constexpr std::size_t kRefusedLogCap = 256;

// Shared by all machines in the process, so the log limit below covers them together.
std::atomic<u32> g_fcs_mismatches_logged{0};

// Frames dropped at the full receive queue, per machine object.
struct DroppedTable {
  std::mutex lock;
  std::map<const DCRuntime*, u64> of;
};

// A function-local static is built on first use, so the table exists whichever caller comes first.
DroppedTable& dropped_table() {
  static DroppedTable t;
  return t;
}

// The table is keyed by address. Without this removal at detach, a later machine allocated at the
// same address would inherit the old count.
void forget_dropped(const DCRuntime* rt) {
  DroppedTable& t = dropped_table();
  std::lock_guard<std::mutex> g(t.lock);
  t.of.erase(rt);
}

void log_line(const std::string& s) { dc_log_out((s + "\n").c_str()); }

// Acknowledges the guest's options exactly as sent, and answers echo and terminate requests under
// the identifier they came with. Other codes get no answer.
void handle_lcp(DCRuntime& rt, const mlv::net::PppFrame& f) {
  const u64 n = ++rt.modem_counters[kModemCtrLcp];
  if (n <= 8) log_line("[PPP] LCP frame #" + std::to_string(n));
  std::optional<mlv::net::PppControl> c = mlv::net::ppp_parse_control(f.info, f.info_size);
  if (c) {
    if (c->code == mlv::net::kConfigureRequest) {
      modem_send_ppp(rt, mlv::net::kProtoLcp, mlv::net::kConfigureAck, c->id, c->data, c->data_size);
    } else if (c->code == mlv::net::kEchoRequest) {
      const std::vector<u8> data = mlv::net::lcp_echo_reply_data(c->data, c->data_size);
      modem_send_ppp(rt, mlv::net::kProtoLcp, mlv::net::kEchoReply, c->id, data.data(), data.size());
    } else if (c->code == mlv::net::kTerminateRequest) {
      modem_send_ppp(rt, mlv::net::kProtoLcp, mlv::net::kTerminateAck, c->id, c->data, c->data_size);
    }
  }
  // The ISP's own request goes out once per connection, after the first LCP frame of whatever
  // code, even one that did not parse. modem_reset clears the flag; modem_flags[0] supplies the
  // next identifier and is shared with IPCP.
  if (!rt.modem_flags[1]) {
    rt.modem_flags[1] = 1;
    modem_send_ppp(rt, mlv::net::kProtoLcp, mlv::net::kConfigureRequest, rt.modem_flags[0]++, nullptr, 0);
  }
}

// Replies only to code 1, the authenticate request, and does not examine the name or password in
// it.
void handle_pap(DCRuntime& rt, const mlv::net::PppFrame& f) {
  ++rt.modem_counters[kModemCtrPap];
  std::optional<mlv::net::PppControl> c = mlv::net::ppp_parse_control(f.info, f.info_size);
  if (!c || c->code != 1) return;
  // The first byte is the length of the message after it: 2 for "OK".
  static constexpr u8 kOk[] = {0x02, 'O', 'K'};
  modem_send_ppp(rt, mlv::net::kProtoPap, 2, c->id, kOk, sizeof kOk);
  log_line("[PPP] PAP accepted by virtual ISP");
}

// ipcp_answer picks both the reply code and its options by comparing the request with the guest
// address and the two name servers. The reply must repeat the request's identifier for the guest
// to match it.
void handle_ipcp(DCRuntime& rt, const mlv::net::PppFrame& f) {
  const u64 n = ++rt.modem_counters[kModemCtrIpcp];
  if (n <= 8) log_line("[PPP] IPCP frame #" + std::to_string(n) + " | guest-ip=10.0.2.15");
  std::optional<mlv::net::PppControl> c = mlv::net::ppp_parse_control(f.info, f.info_size);
  if (!c || c->code != mlv::net::kConfigureRequest) return;
  const mlv::net::IpcpAddresses isp{kIspGuestAddress, {rt.net_dns[0], rt.net_dns[1]}};
  const mlv::net::IpcpAnswer a = mlv::net::ipcp_answer(f.info, f.info_size, isp);
  modem_send_ppp(rt, mlv::net::kProtoIpcp, a.code, c->id, a.options.data(), a.options.size());
  if (!rt.modem_flags[2]) {
    rt.modem_flags[2] = 1;
    // Option 3, total length 6, then the address 10.0.2.2. These bytes must stay in step with
    // kIspPeerAddress.
    static constexpr u8 kIpAddressOption[] = {0x03, 0x06, 0x0A, 0x00, 0x02, 0x02};
    modem_send_ppp(rt, mlv::net::kProtoIpcp, mlv::net::kConfigureRequest, rt.modem_flags[0]++, kIpAddressOption,
                   sizeof kIpAddressOption);
  }
}

void handle_ipv4(DCRuntime& rt, const mlv::net::PppFrame& f) {
  ++rt.modem_counters[kModemCtrIpv4];
  // 20 bytes is the smallest IPv4 header; the check must come before the protocol byte at offset 9
  // is read.
  if (f.info_size < 20) return;
  const u8* p = f.info;
  if (p[9] == mlv::net::kIpProtoUdp) {
    ++rt.modem_counters[kModemCtrUdp];
    // The low four bits give the header length in 32-bit words. A first byte of 0x45 gives 5 * 4 =
    // 20, so the destination port is read from bytes 22 and 23, which needs at least 24 bytes.
    // Port 53 only raises the DNS counter; the packet is relayed like other UDP.
    const std::size_t ihl = std::size_t{p[0] & 0x0Fu} * 4;
    if (f.info_size >= ihl + 4 && ((p[ihl + 2] << 8) | p[ihl + 3]) == 53) ++rt.modem_counters[kModemCtrDns];
    modem_forward_udp(rt, p, f.info_size);
  } else if (p[9] == mlv::net::kIpProtoTcp) {
    if (++rt.modem_counters[kModemCtrTcp] <= 4)
      log_line("[NET] TCP outbound observed; TCP/NAT is a network-plugin follow-up");
  }
}

std::string hex16(u32 v) {
  char b[8];
  std::snprintf(b, sizeof b, "%X", v & 0xFFFFu);
  return b;
}

}  // namespace

// The partial frame and escape state stay in the machine between calls, since each call brings one
// byte. A frame is handled within the call that completes it.
void modem_hdlc_receive(DCRuntime& rt, u8 byte) {
  std::vector<u8> frame;
  if (mlv::net::hdlc_feed({rt.modem_tx, rt.modem_tx_in_frame, rt.modem_tx_escape}, byte, frame))
    modem_handle_ppp_frame(rt, frame);
}

void modem_handle_ppp_frame(DCRuntime& rt, const std::vector<u8>& frame) {
  const mlv::net::PppParse p = mlv::net::ppp_parse_frame(frame);
  if (p.error == mlv::net::PppFrameError::BadFcs) {
    // fetch_add returns the value before the addition, so mismatches 0 to 3 are logged, four lines
    // in all.
    if (g_fcs_mismatches_logged.fetch_add(1) < 4)
      log_line("[PPP] FCS mismatch got=0x" + hex16(p.got_fcs) + " want=0x" + hex16(p.want_fcs));
    return;
  }
  if (p.error != mlv::net::PppFrameError::None) return;
  // Counts only frames that passed the checks. The default case uses this number, so an unknown
  // protocol is logged only when it falls among the first 12 good frames.
  const u64 good = ++rt.modem_counters[kModemCtrGoodFrames];
  switch (p.frame.protocol) {
    case mlv::net::kProtoLcp: handle_lcp(rt, p.frame); break;
    case mlv::net::kProtoPap: handle_pap(rt, p.frame); break;
    case mlv::net::kProtoIpcp: handle_ipcp(rt, p.frame); break;
    case mlv::net::kProtoIpv4: handle_ipv4(rt, p.frame); break;
    default:
      if (good <= 12) log_line("[PPP] protocol 0x" + hex16(p.frame.protocol) + " observed");
      break;
  }
}

// Wraps data in a control packet with its code and identifier. A request without options passes a
// null pointer with size 0.
void modem_send_ppp(DCRuntime& rt, u16 protocol, u8 code, u8 id, const u8* data, std::size_t size) {
  const std::vector<u8> packet = mlv::net::ppp_control_packet(code, id, data, size);
  modem_queue_hdlc(rt, protocol, packet.data(), packet.size());
}

void modem_queue_hdlc(DCRuntime& rt, u16 protocol, const u8* info, std::size_t size) {
  const std::vector<u8> line = mlv::net::hdlc_encode(protocol, info, size);
  // The test uses the encoded size, not the payload size. With 65,500 bytes waiting, a 36-byte
  // line still fits at exactly 65,536, while a 37-byte line is dropped.
  if (rt.modem_rx.size() + line.size() > kModemRxQueueCap) {
    // A guest that does not read would grow the queue without end: whole
    // frames beyond the cap are dropped (PPP and the guest's protocols above
    // it resend what matters).
    const u64 dropped = modem_rx_frames_dropped(rt, 1);
    if (dropped <= 8)
      log_line("[MODEM] receive queue full (" + std::to_string(kModemRxQueueCap) + " bytes): frame of " +
               std::to_string(line.size()) + " bytes dropped, dropped=" + std::to_string(dropped));
    return;
  }
  ++rt.modem_counters[kModemCtrFramesOut];
  rt.modem_rx.insert(rt.modem_rx.end(), line.begin(), line.end());
  rt.modem_counters[kModemCtrRxBytes] += line.size();
  // Puts the first waiting byte into register 0 and raises the interrupt if the guest has enabled
  // it; without this call the guest would not learn of the frame until another status update.
  modem_update_status(rt);
}

// The detach hook is registered once, on the first call, before an entry can be made. Adding 0 is
// a pure query and creates no entry.
u64 modem_rx_frames_dropped(const DCRuntime& rt, u64 add) {
  static const bool registered = (dc_register_runtime_detach(forget_dropped), true);
  (void)registered;
  DroppedTable& t = dropped_table();
  std::lock_guard<std::mutex> g(t.lock);
  if (add == 0) {
    auto it = t.of.find(&rt);
    return it == t.of.end() ? 0 : it->second;
  }
  return t.of[&rt] += add;
}

// Permits an address through either the public switch or the packed ranges that
// dc_net_read_settings fills.
bool dc_net_destination_allowed(const DCRuntime& rt, u32 addr) {
  return mlv::net::packed_allow_permits(rt.net_allow_public != 0, rt.net_allow, addr);
}

// Runs one whole exchange inside the guest's register write: a fresh socket, one datagram out and
// at most one reply back, with a wait limit of 150. Further replies to the same datagram are not
// relayed. False means nothing was queued, which the guest sees as a lost packet.
bool modem_forward_udp(DCRuntime& rt, const u8* packet, std::size_t size) {
  const std::optional<mlv::net::UdpDatagram> d = mlv::net::parse_udp(packet, size);
  if (!d) return false;
  // Must stay ahead of the socket calls so that a refused destination causes no host traffic.
  if (!dc_net_destination_allowed(rt, d->dst)) {
    std::vector<u32>& seen = rt.net_refused_logged;
    // Refusals are remembered by address alone, so a second port on the same host is not reported
    // again.
    if (seen.size() < kRefusedLogCap && std::find(seen.begin(), seen.end(), d->dst) == seen.end()) {
      seen.push_back(d->dst);
      log_line("[NET] UDP to " + mlv::net::format_ipv4(d->dst) + ":" + std::to_string(d->dst_port) +
               " refused (MLV_NETWORK_ALLOW)");
    }
    return false;
  }
  if (platform::net_startup() != 0) return false;
  platform::UdpSocket sock;
  if (sock.connect(d->dst, d->dst_port) != 0) return false;
  if (sock.send(d->payload, d->payload_size) != 0) return false;
  std::vector<u8> reply;
  if (sock.receive(reply, kRelayMaxReply, kRelayWaitMs) != 0) return false;
  sock.close();
  const std::vector<u8> out =
      mlv::net::build_udp_packet(d->dst, d->dst_port, d->src, d->src_port, reply.data(), reply.size());
  modem_queue_hdlc(rt, mlv::net::kProtoIpv4, out.data(), out.size());
  return true;
}

// A variable that is not set leaves its fields as they were. One that is set but malformed turns
// the feature off instead of keeping the earlier values.
void dc_net_read_settings(DCRuntime& rt) {
  rt.net_trace = dc_env_flag("MLV_NETWORK_TRACE", kEnvOnOne) ? 1 : 0;
  if (std::optional<std::string> v = platform::get_env("MLV_NETWORK_DNS")) {
    if (std::optional<mlv::net::DnsServers> d = mlv::net::parse_dns_servers(*v)) {
      rt.net_dns[0] = d->primary;
      rt.net_dns[1] = d->secondary;
    } else {
      // Never the default public resolvers for a setting the player got
      // wrong: the ISP hands out no name server, 0.0.0.0, which the relays
      // refuse unless the allow list names it.
      rt.net_dns[0] = rt.net_dns[1] = 0;
      log_line("[NET] MLV_NETWORK_DNS=\"" + *v +
               "\" is not primary[,secondary] IPv4; the ISP hands out no name server (0.0.0.0) and name lookups "
               "are refused");
    }
  }
  if (std::optional<std::string> v = platform::get_env("MLV_NETWORK_ALLOW")) {
    // Cleared before parsing, so a malformed list leaves no ranges behind and, with the public
    // switch off, refuses everything.
    rt.net_allow.clear();
    if (std::optional<mlv::net::AllowList> a = mlv::net::parse_allow_list(*v)) {
      rt.net_allow_public = a->any_public ? 1 : 0;
      // The network goes in the high 32 bits and the mask in the low 32: 0x0A000000 with mask
      // 0xFF000000 becomes 0x0A000000FF000000. Widening to u64 must come before the shift.
      for (const mlv::net::Cidr& c : a->ranges) rt.net_allow.push_back((u64{c.network} << 32) | c.mask);
    } else {
      rt.net_allow_public = 0;
      log_line("[NET] MLV_NETWORK_ALLOW=\"" + *v +
               "\" is not a list of \"public\" and address[/bits] entries; all relayed traffic is refused");
    }
  }
}

}  // namespace maltavane_generated
