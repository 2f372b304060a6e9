// IPv4 checksum, the checked UDP view and the relay's reply packet.
#include <gtest/gtest.h>

#include <vector>

#include "shared/devices/net/ipv4.h"

namespace {

using namespace mlv::net;
using Bytes = std::vector<std::uint8_t>;

// The checksum field (bytes 10 and 11) starts at zero, so the function returns the value to store
// there. With that value in place the words sum to 0xFFFF, whose complement is 0, the same zero
// test that the packet tests below use.
TEST(NetIpv4, ChecksumOfAKnownHeader) {
  // A header whose checksum field (0xB861) makes the sum all ones.
  Bytes h{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
          0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
  EXPECT_EQ(ipv4_checksum(h.data(), h.size()), 0xB861);
  h[10] = 0xB8;
  h[11] = 0x61;
  EXPECT_EQ(ipv4_checksum(h.data(), h.size()), 0);
  // An odd length pads the last byte as the high half of a word: 0x0102 + 0x0300 = 0x0402. The
  // cast is needed because ~ works on a promoted int and would give a negative number.
  const Bytes odd{0x01, 0x02, 0x03};
  EXPECT_EQ(ipv4_checksum(odd.data(), odd.size()), static_cast<std::uint16_t>(~0x0402));
}

TEST(NetIpv4, BuildThenParseRoundTrips) {
  const Bytes payload{'p', 'i', 'n', 'g'};
  // Addresses are plain integers with the first octet on top, so 0x0A00020F is 10.0.2.15. The size
  // of 32 below is 20 bytes of IP header, 8 of UDP header and 4 of payload.
  const Bytes p = build_udp_packet(0x7F000001, 7, 0x0A00020F, 40000, payload.data(), payload.size());
  ASSERT_EQ(p.size(), 32u);
  EXPECT_EQ(p[0], 0x45);
  EXPECT_EQ((p[2] << 8) | p[3], 32);
  EXPECT_EQ(p[8], 64);
  EXPECT_EQ(ipv4_checksum(p.data(), 20), 0);
  // In UDP over IPv4 a zero checksum means that none was computed.
  EXPECT_EQ(p[26] | p[27], 0);  // UDP checksum 0
  const auto d = parse_udp(p.data(), p.size());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->src, 0x7F000001u);
  EXPECT_EQ(d->dst, 0x0A00020Fu);
  EXPECT_EQ(d->src_port, 7);
  EXPECT_EQ(d->dst_port, 40000);
  EXPECT_EQ(Bytes(d->payload, d->payload + d->payload_size), payload);
}

TEST(NetIpv4, ParseRefusesBadPackets) {
  const Bytes payload{1, 2, 3, 4};
  const Bytes good = build_udp_packet(1, 2, 3, 4, payload.data(), payload.size());
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    std::size_t size;
  };
  // Each case overwrites one byte of a valid 32-byte packet or shortens the size passed. Byte 25
  // is the low half of the UDP length, 12 when valid: 7 is less than the 8-byte UDP header, 13 is
  // more than the 12 bytes after the IP header. The last case rewrites 0x45 with itself, so only
  // the size of 27, one short of both headers, is wrong.
  const Case cases[] = {
      {"version 6", 0, 0x65, good.size()},
      {"TCP", 9, 6, good.size()},
      {"header length 16", 0, 0x44, good.size()},
      {"header beyond the packet", 0, 0x4F, good.size()},
      {"UDP length 7", 25, 7, good.size()},
      {"UDP length beyond the packet", 25, 13, good.size()},
      {"27 bytes", 0, 0x45, 27},
  };
  for (const Case& c : cases) {
    Bytes p = good;
    p[c.at] = c.value;
    EXPECT_FALSE(parse_udp(p.data(), c.size)) << c.name;
  }
  // The untouched packet must parse, or the refusals above would prove nothing.
  EXPECT_TRUE(parse_udp(good.data(), good.size()));
}

}  // namespace

namespace {

using namespace mlv::net;

TEST(NetTcp, BuiltSegmentChecksAndParsesBack) {
  TcpSegmentFields f;
  f.src = 0x7F000005;
  f.dst = 0xC0A8A702;
  f.src_port = 7;
  f.dst_port = 40000;
  f.seq = 0x01020304;
  f.ack = 0xA0B0C0D0;
  f.flags = kTcpPsh | kTcpAck;
  f.window = 1234;
  f.ip_id = 9;
  const std::vector<std::uint8_t> data{'a', 'b', 'c'};
  const std::vector<std::uint8_t> p = build_tcp_packet(f, data.data(), data.size());
  ASSERT_EQ(p.size(), 43u);
  EXPECT_EQ(ipv4_checksum(p.data(), 20), 0);
  // 0x40 sets Don't Fragment and leaves the upper bits of the fragment offset zero.
  EXPECT_EQ(p[6], 0x40);
  EXPECT_EQ(p[4] << 8 | p[5], 9);
  // The pseudo-header and the segment sum to all ones.
  std::vector<std::uint8_t> sum(p.begin() + 12, p.begin() + 20);
  // After the two addresses, the pseudo-header has a zero byte, protocol 6 and the TCP length, 20
  // + 3 = 23. Its 12 bytes keep the segment's words aligned, so only the final data byte gets
  // padded.
  sum.insert(sum.end(), {0, 6, 0, 23});
  sum.insert(sum.end(), p.begin() + 20, p.end());
  EXPECT_EQ(ipv4_checksum(sum.data(), sum.size()), 0);
  const std::optional<TcpSegmentView> v = parse_tcp(p.data(), p.size());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->src, f.src);
  EXPECT_EQ(v->dst_port, 40000);
  EXPECT_EQ(v->seq, f.seq);
  EXPECT_EQ(v->ack, f.ack);
  EXPECT_EQ(v->flags, f.flags);
  EXPECT_EQ(v->window, 1234);
  EXPECT_EQ(v->payload_size, 3u);
  // 0 stands for a segment without an MSS option.
  EXPECT_EQ(v->mss, 0);
}

TEST(NetTcp, ParseRejectsShortOrInconsistentHeadersAndReadsTheMss) {
  TcpSegmentFields f;
  f.flags = kTcpSyn;
  std::vector<std::uint8_t> p = build_tcp_packet(f, nullptr, 0);
  // Option kind 2, length 4, value 0x05B4 = 1460. The next two edits must agree with it: data
  // offset 6 words (24 bytes) and total length 20 + 24 = 44. The checksums stay as built, so the
  // parse must succeed without relying on them.
  p.insert(p.end(), {2, 4, 0x05, 0xB4});
  p[32] = 0x60;
  p[3] = 44;
  const std::optional<TcpSegmentView> v = parse_tcp(p.data(), p.size());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->mss, 1460);
  EXPECT_EQ(v->payload_size, 0u);
  std::vector<std::uint8_t> bad = p;
  bad[32] = 0x40;  // data offset below 5
  EXPECT_FALSE(parse_tcp(bad.data(), bad.size()));
  bad = p;
  bad[3] = 39;  // total length shorter than the headers
  EXPECT_FALSE(parse_tcp(bad.data(), bad.size()));
  bad = p;
  // 15 words are 60 bytes, and 20 + 60 exceeds the total length of 44.
  bad[32] = 0xF0;  // TCP header past the total length
  EXPECT_FALSE(parse_tcp(bad.data(), bad.size()));
  EXPECT_FALSE(parse_tcp(p.data(), 39));
}

}  // namespace
