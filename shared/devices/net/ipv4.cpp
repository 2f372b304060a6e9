/*
 * Converts between raw big-endian packet bytes and host-order fields for IPv4 packets carrying UDP
 * or TCP. The parsers check lengths before reading what depends on them, and their payload
 * pointers lead into the caller's packet, which must outlive the result. The builders compute a
 * checksum only once the fields it covers are in place.
 */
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

// Carries gather in the upper half of the 32-bit sum and are folded back until none remain:
// 0x1FFFE folds to 0xFFFF, whose complement is 0. A header being built must hold zero in its
// checksum field while it is summed.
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
  // The low nibble counts 32-bit words: 0x45 gives 20 bytes, while 0x46 gives 24 and moves the UDP
  // header four bytes on.
  const std::size_t ihl = std::size_t{packet[0] & 0x0Fu} * 4;
  if (ihl < 20 || size < ihl + 8) return std::nullopt;
  const std::size_t udp_len = be16(packet + ihl + 4);
  // The UDP length includes its own 8-byte header; bytes beyond it are left out of the payload.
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
  // Bytes 10 and 11 are still zero from the vector's fill, and both addresses are already written,
  // as the sum needs.
  put16(&p[10], ipv4_checksum(p.data(), 20));
  put16(&p[20], src_port);
  put16(&p[22], dst_port);
  put16(&p[24], static_cast<std::uint32_t>(size + 8));
  for (std::size_t i = 0; i < size; ++i) p[28 + i] = payload[i];
  return p;
}

void write_ipv4_header(std::uint8_t* out, std::size_t total, std::uint16_t id, std::uint16_t flags_fragment,
                       std::uint8_t protocol, std::uint32_t src, std::uint32_t dst) {
  // Clears whatever the caller's buffer held, including the checksum bytes summed below.
  for (int i = 0; i < 20; ++i) out[i] = 0;
  out[0] = 0x45;
  put16(out + 2, static_cast<std::uint32_t>(total));
  put16(out + 4, id);
  put16(out + 6, flags_fragment);
  out[8] = 64;
  out[9] = protocol;
  put32(out + 12, src);
  put32(out + 16, dst);
  put16(out + 10, ipv4_checksum(out, 20));
}

std::vector<std::uint8_t> build_tcp_packet(const TcpSegmentFields& f, const std::uint8_t* data, std::size_t size) {
  const std::size_t tcp_len = 20 + size;
  std::vector<std::uint8_t> p(20 + tcp_len, 0);
  write_ipv4_header(p.data(), p.size(), f.ip_id, 0x4000, kIpProtoTcp, f.src, f.dst);
  std::uint8_t* t = p.data() + 20;
  put16(t, f.src_port);
  put16(t + 2, f.dst_port);
  put32(t + 4, f.seq);
  put32(t + 8, f.ack);
  // The high nibble is the header length in words: 5 x 4 = 20 bytes.
  t[12] = 0x50;
  t[13] = f.flags;
  put16(t + 14, f.window);
  for (std::size_t i = 0; i < size; ++i) t[20 + i] = data[i];
  // The pseudo-header, then the segment, summed as one run of words.
  std::vector<std::uint8_t> sum(12 + tcp_len);
  put32(sum.data(), f.src);
  put32(sum.data() + 4, f.dst);
  sum[8] = 0;
  sum[9] = kIpProtoTcp;
  put16(sum.data() + 10, static_cast<std::uint32_t>(tcp_len));
  for (std::size_t i = 0; i < tcp_len; ++i) sum[12 + i] = t[i];
  // The segment was copied into the sum while its checksum field was still zero.
  put16(t + 16, ipv4_checksum(sum.data(), sum.size()));
  return p;
}

std::optional<TcpSegmentView> parse_tcp(const std::uint8_t* packet, std::size_t size) {
  if (size < 40 || (packet[0] >> 4) != 4 || packet[9] != kIpProtoTcp) return std::nullopt;
  const std::size_t h = std::size_t{packet[0] & 0x0Fu} * 4;
  const std::size_t total = be16(packet + 2);
  // The IP total length, not the buffer size, bounds the segment: a total of 40 in a 60-byte
  // buffer leaves no payload when both headers are 20 bytes.
  if (h < 20 || size < h + 20 || total < h + 20 || total > size) return std::nullopt;
  const std::uint8_t* t = packet + h;
  if (t[12] < 0x50) return std::nullopt;
  const std::size_t th = static_cast<std::size_t>(t[12] >> 4) * 4;
  if (h + th > total) return std::nullopt;
  TcpSegmentView v;
  v.src = be32(packet + 12);
  v.dst = be32(packet + 16);
  v.src_port = be16(t);
  v.dst_port = be16(t + 2);
  v.seq = be32(t + 4);
  v.ack = be32(t + 8);
  v.flags = t[13];
  v.window = be16(t + 14);
  for (std::size_t o = 20; o < th;) {
    const std::uint8_t kind = t[o];
    if (kind == 0) break;
    // Kind 1 is a single padding byte with no length byte, so it must be handled before the length
    // is read.
    if (kind == 1) {
      ++o;
      continue;
    }
    // A length of 0 would never advance the loop. A malformed option ends the walk but keeps the
    // segment and what was read so far.
    if (o + 1 >= th || t[o + 1] < 2 || o + t[o + 1] > th) break;
    // The option bytes 02 04 05 B4 give 1460; a later one replaces an earlier one.
    if (kind == 2 && t[o + 1] == 4) v.mss = be16(t + o + 2);
    o += t[o + 1];
  }
  v.payload = t + th;
  v.payload_size = total - h - th;
  return v;
}

}  // namespace mlv::net
