// The guest's PPP peer in the role of the access provider: deframing, the
// answers to LCP, PAP, CHAP and IPCP, and framing towards the guest.
#include "net_state.h"
#include "shared/devices/net/ipcp.h"
#include "shared/devices/net/policy.h"
#include "shared/devices/net/ppp.h"

namespace mlv::netplug {

namespace {

constexpr u16 kProtoChap = 0xC223;
constexpr std::size_t kFrameCap = 8192;

// Control replies share the guest queue with data, so net_ppp_send_frame may drop them when it is
// full.
void send_control(NetModemState& s, DCRuntime* rt, u16 protocol, u8 code, u8 id, const u8* data, std::size_t n) {
  const std::vector<u8> p = mlv::net::ppp_control_packet(code, id, data, n);
  net_ppp_send_frame(s, rt, protocol, p.data(), p.size());
}

// Network order to host value: C0 A8 A7 02 becomes 0xC0A8A702. The bytes are widened before the
// shift so the top one cannot run into an int's sign bit.
u32 be32(const u8* p) { return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]; }

// The MRU the guest asks for: what the bridge may put in one frame to it.
void note_guest_mru(NetModemState& s, const mlv::net::PppControl& c) {
  std::size_t pos = 0;
  while (pos + 2 <= c.data_size) {
    const u8 type = c.data[pos];
    const u8 len = c.data[pos + 1];
    // The length counts its own two header bytes. Anything below 2 would stall or misalign the
    // walk, and one past the end would read outside the packet; both stop it, keeping what was
    // noted so far.
    if (len < 2 || pos + len > c.data_size) break;
    if (type == 1 && len == 4) {
      const u16 mru = static_cast<u16>((c.data[pos + 2] << 8) | c.data[pos + 3]);
      // A smaller value is ignored and the earlier MRU stays, though handle_lcp still acknowledges
      // the request. The bytes 01 04 05 DC give 0x05DC, or 1500.
      if (mru >= 68) s.guest_mru = mru;
    }
    pos += len;
  }
}

// The address the guest's acknowledged request names: packets to the guest go there.
void note_guest_address(NetModemState& s, const u8* packet, std::size_t end) {
  // Options start after the four-byte header of code, identifier and length. The caller's end
  // comes from the parsed data size, so bytes trailing the packet are not read as options.
  std::size_t pos = 4;
  while (pos + 2 <= end) {
    const u8 type = packet[pos];
    const u8 len = packet[pos + 1];
    if (len < 2 || pos + len > end) break;
    if (type == mlv::net::kIpcpIpAddress && len == 6) s.guest_addr = be32(packet + pos + 2);
    pos += len;
  }
}

// Answers the guest first, then sends this side's own request. A packet that does not parse is
// counted but gets no answer.
void handle_lcp(NetModemState& s, DCRuntime* rt, const u8* info, std::size_t n) {
  rt->modem_counters[kCtrLcp] += 1;
  if (std::optional<mlv::net::PppControl> c = mlv::net::ppp_parse_control(info, n)) {
    if (c->code == mlv::net::kConfigureRequest) {
      note_guest_mru(s, *c);
      // The options go back exactly as they came, so each parsed request is accepted whole; none
      // is refused or countered.
      send_control(s, rt, mlv::net::kProtoLcp, mlv::net::kConfigureAck, c->id, c->data, c->data_size);
    } else if (c->code == mlv::net::kEchoRequest) {
      const std::vector<u8> reply = mlv::net::lcp_echo_reply_data(c->data, c->data_size);
      send_control(s, rt, mlv::net::kProtoLcp, mlv::net::kEchoReply, c->id, reply.data(), reply.size());
    } else if (c->code == mlv::net::kTerminateRequest) {
      send_control(s, rt, mlv::net::kProtoLcp, mlv::net::kTerminateAck, c->id, c->data, c->data_size);
    }
    // The first packet that parses, whatever its code, triggers our request. The flag holds it to
    // one until net_ppp_reset clears it; there is no resend timer here.
    if (!s.lcp_request_sent) {
      s.lcp_request_sent = true;
      static constexpr u8 kMru[] = {0x01, 0x04, 0x05, 0xDC};
      // LCP and IPCP requests draw identifiers from one counter, so they differ between the two
      // protocols until the u8 wraps.
      send_control(s, rt, mlv::net::kProtoLcp, mlv::net::kConfigureRequest, s.ppp_id++, kMru, sizeof kMru);
    }
  }
}

void handle_ipcp(NetModemState& s, DCRuntime* rt, const u8* info, std::size_t n) {
  rt->modem_counters[kCtrIpcp] += 1;
  std::optional<mlv::net::PppControl> c = mlv::net::ppp_parse_control(info, n);
  if (c && c->code == mlv::net::kConfigureRequest) {
    // What the answer is worked out from: the address meant for the guest and the runtime's two
    // DNS servers.
    const mlv::net::IpcpAddresses isp{kGuestAddress, {rt->net_dns[0], rt->net_dns[1]}};
    const mlv::net::IpcpAnswer a = mlv::net::ipcp_answer(info, n, isp, true);
    // Only an Ack settles the address. After any other answer the guest has to ask again, and
    // guest_addr keeps its earlier value until then.
    if (a.code == mlv::net::kConfigureAck) note_guest_address(s, info, 4 + c->data_size);
    send_control(s, rt, mlv::net::kProtoIpcp, a.code, c->id, a.options.data(), a.options.size());
    if (!s.ipcp_request_sent) {
      s.ipcp_request_sent = true;
      // An address option, six bytes long with its header. The four address bytes must match
      // kPeerAddress, which is written out separately.
      const u8 own[] = {mlv::net::kIpcpIpAddress, 6, 192, 168, 167, 1};
      send_control(s, rt, mlv::net::kProtoIpcp, mlv::net::kConfigureRequest, s.ppp_id++, own, sizeof own);
    }
  }
  if (rt->modem_counters[kCtrIpcp] <= 8)
    net_log("[PPP] IPCP | dc=192.168.167.2 peer=192.168.167.1 dns=" + mlv::net::format_ipv4(rt->net_dns[0]));
}

}  // namespace

// Drops a half-received frame and lets both of our requests go out again for the next session.
// ppp_id is left alone, so its numbering carries on across sessions.
void net_ppp_reset(NetModemState& s) {
  s.ppp_frame.clear();
  s.ppp_in_frame = 0;
  s.ppp_escape = 0;
  s.lcp_request_sent = false;
  s.ipcp_request_sent = false;
  s.guest_mru = 1500;
  s.guest_addr = kGuestAddress;
}

void net_ppp_async_input(NetModemState& s, DCRuntime* rt, u8 byte) {
  std::vector<u8> frame;
  // The partial frame and the escape state live in the modem state, so a frame may be spread over
  // many calls; it is handled on the byte that completes it.
  if (mlv::net::hdlc_feed({s.ppp_frame, s.ppp_in_frame, s.ppp_escape, kFrameCap}, byte, frame))
    net_ppp_handle_frame(s, rt, frame);
}

void net_ppp_handle_frame(NetModemState& s, DCRuntime* rt, const std::vector<u8>& frame) {
  const mlv::net::PppParse p = mlv::net::ppp_parse_frame(frame);
  // Damaged frames end here without an answer and before the count, so kCtrPppIn holds only frames
  // that parsed.
  if (p.error != mlv::net::PppFrameError::None) return;
  rt->modem_counters[kCtrPppIn] += 1;
  const u8* info = p.frame.info;
  const std::size_t n = p.frame.info_size;
  switch (p.frame.protocol) {
    case mlv::net::kProtoLcp: handle_lcp(s, rt, info, n); break;
    case mlv::net::kProtoPap:
      rt->modem_counters[kCtrPap] += 1;
      // Code 1 is the authenticate request. The name and password are not read, so any user gets
      // the Ack, under the request's own identifier.
      if (n >= 4 && info[0] == 1) {
        // The first byte is the length of the message after it. The CHAP reply below carries its
        // message without one.
        static constexpr u8 kOk[] = {0x02, 0x4F, 0x4B};
        send_control(s, rt, mlv::net::kProtoPap, 2, info[1], kOk, sizeof kOk);
        net_log("[PPP] PAP accepted");
      }
      break;
    case kProtoChap:
      // Any CHAP packet with a full header is answered with code 3, success, under the same
      // identifier; no challenge is sent from here.
      if (n >= 4) {
        static constexpr u8 kOk[] = {0x4F, 0x4B};
        send_control(s, rt, kProtoChap, 3, info[1], kOk, sizeof kOk);
        net_log("[PPP] CHAP success compatibility response");
      }
      break;
    case mlv::net::kProtoIpcp: handle_ipcp(s, rt, info, n); break;
    case mlv::net::kProtoIpv4: net_ipv4_from_guest(s, rt, info, n); break;
    default:
      // The limit is on all parsed frames, not on unknown ones: an unknown protocol first seen in
      // the tenth frame is not logged.
      if (rt->modem_counters[kCtrPppIn] <= 9) net_log("[PPP] protocol 0x" + hex(p.frame.protocol) + " observed");
      break;
  }
}

void net_ppp_send_frame(NetModemState& s, DCRuntime* rt, u16 protocol, const u8* info, std::size_t size) {
  const std::vector<u8> line = mlv::net::hdlc_encode(protocol, info, size);
  // Frames go through the LAPM queue only when the line is connected and bit 0x80 of register 8 is
  // clear; otherwise they wait as plain bytes in rx_pending. The choice is made afresh for each
  // frame.
  std::deque<u8>& q = (s.line_state == kLineConnected && !(s.regs[0x08] & 0x80)) ? s.lapm_tx_queue : s.rx_pending;
  // The encoded size is tested before anything is queued, so the guest never gets part of a frame.
  // With 65000 bytes waiting, a line of 536 just fits and one of 537 is dropped.
  if (q.size() + line.size() > kGuestQueueCap) {
    // The line's rate, not the host, limits what reaches the guest: what the
    // host sends faster is dropped a whole frame at a time (TCP sends its
    // part again; datagrams may be lost on any path).
    s.frames_dropped += 1;
    // Only the first eight drops are logged one by one; the plug-in's shutdown reports the total.
    if (s.frames_dropped <= 8)
      net_log("[NET] queue towards the guest full (" + std::to_string(kGuestQueueCap) + " bytes): frame of " +
              std::to_string(line.size()) + " bytes dropped, dropped=" + std::to_string(s.frames_dropped));
    return;
  }
  // Reached only by queued frames, so drops are not in these counts. The byte count is of the
  // encoded line, not of the payload.
  rt->modem_counters[kCtrPppOut] += 1;
  rt->modem_counters[kCtrFramedBytes] += line.size();
  q.insert(q.end(), line.begin(), line.end());
}

}  // namespace mlv::netplug
