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

// An IPv4 header of 20 bytes at `out` (no options, TTL 64, checksummed) for a
// packet of `total` bytes; `flags_fragment` is the 16-bit flags and offset
// word (0x4000: don't fragment).
void write_ipv4_header(std::uint8_t* out, std::size_t total, std::uint16_t id, std::uint16_t flags_fragment,
                       std::uint8_t protocol, std::uint32_t src, std::uint32_t dst);

// TCP flag bits.
inline constexpr std::uint8_t kTcpFin = 0x01;
inline constexpr std::uint8_t kTcpSyn = 0x02;
inline constexpr std::uint8_t kTcpRst = 0x04;
inline constexpr std::uint8_t kTcpPsh = 0x08;
inline constexpr std::uint8_t kTcpAck = 0x10;

struct TcpSegmentFields {
  std::uint32_t src = 0, dst = 0;
  std::uint16_t src_port = 0, dst_port = 0;
  std::uint32_t seq = 0, ack = 0;
  std::uint8_t flags = 0;
  std::uint16_t window = 0;
  std::uint16_t ip_id = 0;
};

// A whole IPv4 packet carrying one TCP segment without options: the IPv4
// header (don't fragment) and the TCP header, checksummed over the
// pseudo-header, then the data.
std::vector<std::uint8_t> build_tcp_packet(const TcpSegmentFields& f, const std::uint8_t* data, std::size_t size);

// A guest TCP segment taken apart; nothing unless the packet is IPv4 TCP
// whose headers fit its total length (which must fit the bytes).
struct TcpSegmentView {
  std::uint32_t src = 0, dst = 0;
  std::uint16_t src_port = 0, dst_port = 0;
  std::uint32_t seq = 0, ack = 0;
  std::uint8_t flags = 0;
  std::uint16_t window = 0;
  std::uint16_t mss = 0;  // the SYN's maximum segment size option, 0 when absent
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};
std::optional<TcpSegmentView> parse_tcp(const std::uint8_t* packet, std::size_t size);

}  // namespace mlv::net
