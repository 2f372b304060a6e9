// libFuzzer target: what the modems' ISP takes from the guest line and the
// environment: the HDLC receiver, frame and control-packet checks, the IPCP
// walk (with and without the compression reject), the UDP and TCP views,
// and the allow list and DNS setting texts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/devices/net/ipcp.h"
#include "shared/devices/net/ipv4.h"
#include "shared/devices/net/policy.h"
#include "shared/devices/net/ppp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mlv::net;
  std::vector<std::uint8_t> buf;
  std::uint8_t in_frame = 0, escape = 0;
  const IpcpAddresses isp{0x0A00020F, {0x7F000001, 0x7F000002}};
  for (std::size_t i = 0; i < size; ++i) {
    std::vector<std::uint8_t> frame;
    if (!hdlc_feed({buf, in_frame, escape}, data[i], frame)) continue;
    ppp_parse_frame(frame);
    // The FCS gate would stop almost every input: the checks behind it see
    // every frame too.
    if (frame.size() < 2) continue;
    const std::uint8_t* info = frame.data() + 2;
    const std::size_t info_size = frame.size() - 2;
    if (const auto c = ppp_parse_control(info, info_size)) {
      ipcp_answer(info, info_size, isp);
      ipcp_answer(info, info_size, isp, true);
      lcp_echo_reply_data(c->data, c->data_size);
    }
    if (const auto d = parse_udp(info, info_size))
      build_udp_packet(d->dst, d->dst_port, d->src, d->src_port, d->payload, d->payload_size);
    if (const auto t = parse_tcp(info, info_size)) {
      TcpSegmentFields f;
      f.src = t->dst;
      f.dst = t->src;
      f.seq = t->ack;
      f.ack = t->seq + static_cast<std::uint32_t>(t->payload_size);
      f.flags = t->flags;
      build_tcp_packet(f, t->payload, t->payload_size);
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto a = parse_allow_list(text)) allow_list_permits(*a, 0x7F000001);
  parse_dns_servers(text);
  return 0;
}
