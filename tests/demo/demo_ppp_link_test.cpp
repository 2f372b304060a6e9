// The PPP framing, IPv4/UDP and DNS routines the demo and the modem programs
// share, built for the host: frames round-trip through the escapes, a bad
// FCS is dropped, the link answers and notes what it should, and answers
// cut short or malformed give no address.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "guest/common/ppp_link.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes g_wire;
void capture(std::uint8_t b) { g_wire.push_back(b); }

// Every frame the bytes close, as protocol and information field.
std::vector<std::pair<std::uint16_t, Bytes>> frames_of(const Bytes& wire) {
  static ppp_rx rx;
  ppp_rx_reset(&rx);
  std::vector<std::pair<std::uint16_t, Bytes>> out;
  ppp_frame f;
  for (std::uint8_t b : wire)
    if (ppp_rx_byte(&rx, b, &f)) out.emplace_back(f.proto, Bytes(f.info, f.info + f.n));
  return out;
}

TEST(PppLink, FcsOfTheCheckString) {
  const std::string s = "123456789";
  EXPECT_EQ(ppp_fcs16(reinterpret_cast<const std::uint8_t*>(s.data()), 9), 0x906Eu);
}

TEST(PppLink, FrameRoundTripsThroughTheEscapes) {
  const Bytes info = {0x7E, 0x7D, 0x00, 0x1F, 0x20, 0x41, 0xFF, 0x03, 0x7E};
  g_wire.clear();
  ppp_send_frame(capture, PPP_IP, info.data(), static_cast<std::uint32_t>(info.size()));
  ASSERT_GE(g_wire.size(), 2u);
  EXPECT_EQ(g_wire.front(), 0x7E);
  EXPECT_EQ(g_wire.back(), 0x7E);
  // between the flags no flag and no control character goes out as it is
  for (std::size_t i = 1; i + 1 < g_wire.size(); ++i) {
    EXPECT_NE(g_wire[i], 0x7E) << i;
    EXPECT_GE(g_wire[i], 0x20) << i;
  }
  const auto got = frames_of(g_wire);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, PPP_IP);
  EXPECT_EQ(got[0].second, info);
}

TEST(PppLink, BadFcsIsDroppedAndAddressControlMayBeLeftOut) {
  const Bytes info = {1, 2, 3, 4, 5};
  g_wire.clear();
  ppp_send_frame(capture, PPP_LCP, info.data(), 5);
  Bytes broken = g_wire;
  broken[4] ^= 0x01;  // the protocol's first byte
  EXPECT_TRUE(frames_of(broken).empty());

  // protocol, information and FCS without FF 03, nothing to escape
  Bytes bare = {0xC0, 0x21, 1, 2, 3, 4, 5};
  const std::uint16_t fcs = ppp_fcs16(bare.data(), static_cast<std::uint32_t>(bare.size()));
  bare.push_back(static_cast<std::uint8_t>(fcs));
  bare.push_back(static_cast<std::uint8_t>(fcs >> 8));
  Bytes wire = {0x7E};
  for (std::uint8_t b : bare) {
    if (b == 0x7E || b == 0x7D || b < 0x20) {
      wire.push_back(0x7D);
      wire.push_back(b ^ 0x20);
    } else {
      wire.push_back(b);
    }
  }
  wire.push_back(0x7E);
  const auto got = frames_of(wire);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, PPP_LCP);
  EXPECT_EQ(got[0].second, info);
}

// The link's answer to a control packet: what it sends and notes.
struct Sent {
  Bytes wire;
  ppp_link link;
};

Sent take(std::uint16_t proto, const Bytes& packet) {
  Sent s{};
  ppp_link_reset(&s.link);
  g_wire.clear();
  const ppp_frame f{proto, packet.data(), static_cast<std::uint32_t>(packet.size())};
  ppp_link_frame(&s.link, capture, &f);
  s.wire = g_wire;
  return s;
}

TEST(PppLink, RequestsAreAckedWithTheirOptionsAndAcksNoted) {
  const Bytes request = {PPP_CONF_REQUEST, 9, 0, 8, 0x01, 0x04, 0x05, 0xDC};
  const Sent s = take(PPP_LCP, request);
  const auto out = frames_of(s.wire);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, PPP_LCP);
  EXPECT_EQ(out[0].second, (Bytes{PPP_CONF_ACK, 9, 0, 8, 0x01, 0x04, 0x05, 0xDC}));
  EXPECT_EQ(s.link.lcp_acked_peer, 1u);
  EXPECT_EQ(s.link.lcp_acked_us, 0u);

  EXPECT_EQ(take(PPP_IPCP, {PPP_CONF_ACK, 3, 0, 4}).link.ipcp_acked_us, 1u);
  EXPECT_EQ(take(PPP_PAP, {2, 3, 0, 4}).link.pap_acked, 1u);
}

// A length field below the header's own four bytes once made the answer
// copy far past the packet; such packets are now left alone, and a length
// past the frame is cut to it.
TEST(PppLink, ControlLengthsOutsideThePacketAreNotFollowed) {
  for (std::uint8_t len : {0, 1, 2, 3}) {
    const Sent s = take(PPP_LCP, {PPP_CONF_REQUEST, 1, 0, len, 0x01, 0x04, 0x05, 0xDC});
    EXPECT_TRUE(s.wire.empty()) << int{len};
    EXPECT_EQ(s.link.lcp_acked_peer, 0u) << int{len};
  }
  const Sent s = take(PPP_IPCP, {PPP_CONF_REQUEST, 2, 0x40, 0x00, 0x03, 0x06, 10, 0, 0, 1});
  const auto out = frames_of(s.wire);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second, (Bytes{PPP_CONF_ACK, 2, 0, 10, 0x03, 0x06, 10, 0, 0, 1}));
}

TEST(PppLink, NakGivesTheOfferedAddresses) {
  const Sent s = take(PPP_IPCP, {PPP_CONF_NAK, 4, 0, 16, 0x03, 6, 10, 0, 2, 15, 0x81, 6, 127, 0, 0, 53});
  EXPECT_EQ(s.link.my_ip, 0x0A00020Fu);
  EXPECT_EQ(s.link.dns_ip, 0x7F000035u);
  EXPECT_TRUE(s.wire.empty());
  // an option claiming more than the packet holds is not read
  const Sent cut = take(PPP_IPCP, {PPP_CONF_NAK, 4, 0, 8, 0x03, 6, 10, 0, 2, 15});
  EXPECT_EQ(cut.link.my_ip, 0u);
}

TEST(PppLink, UdpDatagramHeadersAndPayload) {
  Bytes d(28 + 5);
  const Bytes payload = {'h', 'e', 'l', 'l', 'o'};
  std::copy(payload.begin(), payload.end(), d.begin() + 28);
  EXPECT_EQ(ip_udp_datagram(d.data(), 0x0A00020Fu, 0x7F1B0107u, 40007, 7, 5), 33u);
  EXPECT_EQ(d[0], 0x45);
  EXPECT_EQ(d[9], 17);
  EXPECT_EQ((d[2] << 8) | d[3], 33);
  EXPECT_EQ(ip_sum(d.data(), 20), 0u);  // the header sums to all ones
  EXPECT_EQ((d[20] << 8) | d[21], 40007);
  EXPECT_EQ((d[22] << 8) | d[23], 7);
  EXPECT_EQ((d[24] << 8) | d[25], 13);
  const std::uint8_t* data = nullptr;
  ASSERT_EQ(ip_udp_payload(d.data(), 33, &data), 5);
  EXPECT_EQ(Bytes(data, data + 5), payload);
  EXPECT_EQ(ip_udp_payload(d.data(), 27, &data), -1);
  d[9] = 6;
  EXPECT_EQ(ip_udp_payload(d.data(), 33, &data), -1);
  // the UDP datagram reaches the link's reply
  d[9] = 17;
  const Sent s = take(PPP_IP, d);
  EXPECT_EQ(s.link.udp_got, 1u);
  EXPECT_EQ(Bytes(s.link.udp_reply, s.link.udp_reply + s.link.udp_reply_len), payload);
}

// A datagram sent from the link goes out as one IP frame from its address,
// the earlier reply forgotten; one that does not fit sends nothing. The
// reply it waits for matches only the same bytes.
TEST(PppLink, UdpSentFromTheLinkAndItsReplyCompared) {
  ppp_link link;
  ppp_link_reset(&link);
  link.my_ip = 0x0A00020Fu;
  const Bytes payload = {'p', 'i', 'n', 'g'};
  link.udp_got = 1;
  link.udp_reply_len = 4;
  std::uint8_t buf[64] = {};
  g_wire.clear();
  ASSERT_EQ(ppp_link_send_udp(&link, capture, buf, sizeof buf, 0x7F1B0107u, 40000, 7, payload.data(), 4), 1);
  EXPECT_EQ(link.udp_got, 0u);
  EXPECT_EQ(link.udp_reply_len, 0u);
  const auto out = frames_of(g_wire);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, PPP_IP);
  const Bytes& d = out[0].second;
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(ppp_be32(d.data() + 12), 0x0A00020Fu);
  EXPECT_EQ(ppp_be32(d.data() + 16), 0x7F1B0107u);
  EXPECT_EQ((d[20] << 8) | d[21], 40000);
  EXPECT_EQ((d[22] << 8) | d[23], 7);
  EXPECT_EQ(Bytes(d.begin() + 28, d.end()), payload);

  // the reply: only after one came, only the same length and bytes
  EXPECT_EQ(ppp_link_reply_is(&link, payload.data(), 4), 0) << "nothing came yet";
  const Sent back = take(PPP_IP, d);
  EXPECT_EQ(ppp_link_reply_is(&back.link, payload.data(), 4), 1);
  EXPECT_EQ(ppp_link_reply_is(&back.link, payload.data(), 3), 0);
  const Bytes other = {'p', 'o', 'n', 'g'};
  EXPECT_EQ(ppp_link_reply_is(&back.link, other.data(), 4), 0);

  // 37 bytes do not fit after the 28 of the headers in 64
  const Bytes big(37, 0x55);
  link.udp_got = 1;
  g_wire.clear();
  EXPECT_EQ(ppp_link_send_udp(&link, capture, buf, sizeof buf, 0x7F1B0107u, 40000, 7, big.data(), 37), 0);
  EXPECT_TRUE(g_wire.empty());
  EXPECT_EQ(link.udp_got, 0u) << "a refused datagram leaves no old reply to read";
  EXPECT_EQ(buf[28], 'p') << "nothing written for it";
  EXPECT_EQ(ppp_link_send_udp(&link, capture, buf, sizeof buf, 0x7F1B0107u, 40000, 7, big.data(), 36), 1);
}

Bytes query_for(const char* name, std::uint16_t id) {
  Bytes q(300);
  q.resize(dns_query(q.data(), id, name));
  return q;
}

TEST(PppLink, DnsQueryForAName) {
  const Bytes q = query_for("echo.demo.x", 0x4D44);
  const Bytes want = {0x4D, 0x44, 0x01, 0x00, 0,   1,   0,   0, 0,   0, 0, 0, 4, 'e', 'c',
                      'h',  'o',  4,    'd',  'e', 'm', 'o', 1, 'x', 0, 0, 1, 0, 1};
  EXPECT_EQ(q, want);
}

// An answer as a name server gives it: the question, then `answers` records.
Bytes answer_to(const Bytes& q, const std::vector<Bytes>& records) {
  Bytes r = q;
  r[2] = 0x81;
  r[3] = 0x80;
  r[7] = static_cast<std::uint8_t>(records.size());
  for (const Bytes& rec : records) r.insert(r.end(), rec.begin(), rec.end());
  return r;
}

TEST(PppLink, DnsAnswerGivesTheFirstAddressAndNothingFromBrokenOnes) {
  const Bytes q = query_for("echo.demo.x", 0x4D44);
  // a CNAME by pointer first, then the address under a name written out
  const Bytes cname = {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C};
  const Bytes a = {1, 'y', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 27, 1, 7};
  const Bytes r = answer_to(q, {cname, a});
  EXPECT_EQ(dns_answer_address(r.data(), static_cast<std::uint32_t>(r.size()), 0x4D44), 0x7F1B0107u);
  EXPECT_EQ(dns_answer_address(r.data(), static_cast<std::uint32_t>(r.size()), 0x4D45), 0u);
  // cut anywhere before its last byte: no address, and nothing read past the cut
  for (std::size_t n = 0; n < r.size(); ++n) {
    const Bytes cut(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(dns_answer_address(cut.data(), static_cast<std::uint32_t>(cut.size()), 0x4D44), 0u) << n;
  }
  // an address of another length, and a label running past the end
  const Bytes six = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 6, 127, 27, 1, 7, 0, 0};
  const Bytes r6 = answer_to(q, {six});
  EXPECT_EQ(dns_answer_address(r6.data(), static_cast<std::uint32_t>(r6.size()), 0x4D44), 0u);
  const Bytes runaway = answer_to(q, {{63, 'z', 'z'}});
  EXPECT_EQ(dns_answer_address(runaway.data(), static_cast<std::uint32_t>(runaway.size()), 0x4D44), 0u);
}

}  // namespace
