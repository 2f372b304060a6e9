#include "shared/devices/net/ipv4.h"

namespace mlv::net {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v);
}

}  // namespace

std::uint16_t ipv4_checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < size; i += 2) sum += be16(data + i);
  if (i < size) sum += std::uint32_t{data[i]} << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::optional<UdpDatagram> parse_udp(const std::uint8_t* packet, std::size_t size) {
  if (size < 28 || (packet[0] >> 4) != 4 || packet[9] != kIpProtoUdp) return std::nullopt;
  const std::size_t ihl = std::size_t{packet[0] & 0x0Fu} * 4;
  if (ihl < 20 || size < ihl + 8) return std::nullopt;
  const std::size_t udp_len = be16(packet + ihl + 4);
  if (udp_len < 8 || size < ihl + udp_len) return std::nullopt;
  UdpDatagram d;
  d.src = be32(packet + 12);
  d.dst = be32(packet + 16);
  d.src_port = be16(packet + ihl);
  d.dst_port = be16(packet + ihl + 2);
  d.payload = packet + ihl + 8;
  d.payload_size = udp_len - 8;
  return d;
}

std::vector<std::uint8_t> build_udp_packet(std::uint32_t src, std::uint16_t src_port, std::uint32_t dst,
                                           std::uint16_t dst_port, const std::uint8_t* payload, std::size_t size) {
  std::vector<std::uint8_t> p(28 + size, 0);
  p[0] = 0x45;
  put16(&p[2], static_cast<std::uint32_t>(size + 28));
  p[8] = 64;
  p[9] = kIpProtoUdp;
  put32(&p[12], src);
  put32(&p[16], dst);
  put16(&p[10], ipv4_checksum(p.data(), 20));
  put16(&p[20], src_port);
  put16(&p[22], dst_port);
  put16(&p[24], static_cast<std::uint32_t>(size + 8));
  for (std::size_t i = 0; i < size; ++i) p[28 + i] = payload[i];
  return p;
}

}  // namespace mlv::net
