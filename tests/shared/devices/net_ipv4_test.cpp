// IPv4 checksum, the checked UDP view and the relay's reply packet.
#include <gtest/gtest.h>

#include <vector>

#include "shared/devices/net/ipv4.h"

namespace {

using namespace mlv::net;
using Bytes = std::vector<std::uint8_t>;

TEST(NetIpv4, ChecksumOfAKnownHeader) {
  // A header whose checksum field (0xB861) makes the sum all ones.
  Bytes h{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
          0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
  EXPECT_EQ(ipv4_checksum(h.data(), h.size()), 0xB861);
  h[10] = 0xB8;
  h[11] = 0x61;
  EXPECT_EQ(ipv4_checksum(h.data(), h.size()), 0);
  const Bytes odd{0x01, 0x02, 0x03};
  EXPECT_EQ(ipv4_checksum(odd.data(), odd.size()), static_cast<std::uint16_t>(~0x0402));
}

TEST(NetIpv4, BuildThenParseRoundTrips) {
  const Bytes payload{'p', 'i', 'n', 'g'};
  const Bytes p = build_udp_packet(0x7F000001, 7, 0x0A00020F, 40000, payload.data(), payload.size());
  ASSERT_EQ(p.size(), 32u);
  EXPECT_EQ(p[0], 0x45);
  EXPECT_EQ((p[2] << 8) | p[3], 32);
  EXPECT_EQ(p[8], 64);
  EXPECT_EQ(ipv4_checksum(p.data(), 20), 0);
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
  EXPECT_TRUE(parse_udp(good.data(), good.size()));
}

}  // namespace
