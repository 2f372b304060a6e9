// IPv4 and UDP as the UDP relay needs them: the header checksum, a checked
// view of a guest datagram, and the reply packet built around a payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mlv::net {

inline constexpr std::uint8_t kIpProtoTcp = 6;
inline constexpr std::uint8_t kIpProtoUdp = 17;

// The ones' complement of the ones' complement sum of 16-bit big-endian words
// (an odd last byte is padded with zero).
std::uint16_t ipv4_checksum(const std::uint8_t* data, std::size_t size);

struct UdpDatagram {
  std::uint32_t src = 0;
  std::uint32_t dst = 0;
  std::uint16_t src_port = 0;
  std::uint16_t dst_port = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};

// Nothing unless the packet is IPv4 UDP of at least 28 bytes whose header
// (IHL x 4 >= 20) plus 8 bytes and whose UDP length (>= 8) fit the packet.
std::optional<UdpDatagram> parse_udp(const std::uint8_t* packet, std::size_t size);

// An IPv4 header (no options, TTL 64, checksummed) and a UDP header (checksum
// 0) in front of the payload, from `src`:`src_port` to `dst`:`dst_port`.
std::vector<std::uint8_t> build_udp_packet(std::uint32_t src, std::uint16_t src_port, std::uint32_t dst,
                                           std::uint16_t dst_port, const std::uint8_t* payload, std::size_t size);

}  // namespace mlv::net
