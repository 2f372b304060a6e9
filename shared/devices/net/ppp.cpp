/*
 * Turns PPP packets into checksummed, escaped line bytes and line bytes back into packets. Going
 * out, hdlc_encode puts the header and FCS around the information and escapes the result. Coming
 * in, hdlc_feed gathers unescaped bytes up to a flag; the frame it hands over still ends in its
 * FCS, which ppp_parse_frame checks and cuts off before ppp_parse_control splits a control packet.
 * Parsed results point into the caller's bytes, which must outlive them.
 */
#include "shared/devices/net/ppp.h"

#include <array>

namespace mlv::net {

namespace {

constexpr std::array<std::uint16_t, 256> make_fcs_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint16_t v = static_cast<std::uint16_t>(b);
    // Eight shifts give the remainder for one byte, low bit first: b = 1 becomes 0x8408, then
    // 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312 and ends as 0x1189.
    for (int k = 0; k < 8; ++k) v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0x8408) : (v >> 1);
    t[b] = v;
  }
  return t;
}

constexpr std::array<std::uint16_t, 256> kFcsTable = make_fcs_table();

void put_escaped(std::vector<std::uint8_t>& out, std::uint8_t b) {
  if (b == kHdlcFlag || b == kHdlcEscape || b < 0x20) {
    out.push_back(kHdlcEscape);
    out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
  } else {
    out.push_back(b);
  }
}

}  // namespace

std::uint16_t ppp_fcs16(const std::uint8_t* data, std::size_t size) {
  std::uint16_t fcs = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i)
    fcs = static_cast<std::uint16_t>((fcs >> 8) ^ kFcsTable[(fcs ^ data[i]) & 0xFF]);
  return static_cast<std::uint16_t>(~fcs);
}

std::vector<std::uint8_t> ppp_control_packet(std::uint8_t code, std::uint8_t id, const std::uint8_t* data,
                                             std::size_t size) {
  const std::size_t len = size + 4;
  std::vector<std::uint8_t> p{code, id, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
  if (size) p.insert(p.end(), data, data + size);
  return p;
}

std::vector<std::uint8_t> hdlc_encode(std::uint16_t protocol, const std::uint8_t* info, std::size_t size) {
  std::vector<std::uint8_t> frame{0xFF, 0x03, static_cast<std::uint8_t>(protocol >> 8),
                                  static_cast<std::uint8_t>(protocol)};
  if (size) frame.insert(frame.end(), info, info + size);
  // The FCS covers the unescaped bytes, since the receiver checks it after unescaping.
  const std::uint16_t fcs = ppp_fcs16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(fcs));
  frame.push_back(static_cast<std::uint8_t>(fcs >> 8));
  std::vector<std::uint8_t> line;
  line.reserve(frame.size() * 2 + 2);
  line.push_back(kHdlcFlag);
  for (std::uint8_t b : frame) put_escaped(line, b);
  line.push_back(kHdlcFlag);
  return line;
}

// `rx` is a copy, but its buffer and flags are references, so the state lasts between calls.
bool hdlc_feed(HdlcReceiver rx, std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (byte == kHdlcFlag) {
    // One flag may close a frame and open the next; back-to-back flags yield nothing.
    const bool done = rx.in_frame && !rx.frame.empty();
    if (done) out.swap(rx.frame);
    // After the swap this holds the caller's old bytes, which must not lead the next frame.
    rx.frame.clear();
    rx.in_frame = 1;
    rx.escape = 0;
    return done;
  }
  if (!rx.in_frame) return false;
  if (byte == kHdlcEscape) {
    rx.escape = 1;
    return false;
  }
  if (rx.escape) {
    byte ^= 0x20;
    rx.escape = 0;
  }
  // Bytes past the cap are dropped, yet the shortened frame is still delivered at its closing
  // flag.
  if (rx.frame.size() < rx.cap) rx.frame.push_back(byte);
  return false;
}

PppParse ppp_parse_frame(const std::vector<std::uint8_t>& frame) {
  PppParse r;
  if (frame.size() <= 3) {
    r.error = PppFrameError::TooShort;
    return r;
  }
  const std::size_t body = frame.size() - 2;
  r.got_fcs = static_cast<std::uint16_t>(frame[body] | (frame[body + 1] << 8));
  r.want_fcs = ppp_fcs16(frame.data(), body);
  if (r.got_fcs != r.want_fcs) {
    r.error = PppFrameError::BadFcs;
    return r;
  }
  std::size_t pos = 0;
  if (body >= 2 && frame[0] == 0xFF && frame[1] == 0x03) pos = 2;
  if (pos >= body) {
    r.error = PppFrameError::TooShort;
    return r;
  }
  // An odd first byte is the whole protocol: 21 gives 0x0021, while C0 21 gives 0xC021.
  if (frame[pos] & 1) {
    r.frame.protocol = frame[pos];
    pos += 1;
  } else {
    if (pos + 2 > body) {
      r.error = PppFrameError::TooShort;
      return r;
    }
    r.frame.protocol = static_cast<std::uint16_t>((frame[pos] << 8) | frame[pos + 1]);
    pos += 2;
  }
  r.frame.info = frame.data() + pos;
  r.frame.info_size = body - pos;
  return r;
}

std::optional<PppControl> ppp_parse_control(const std::uint8_t* info, std::size_t size) {
  if (size < 4) return std::nullopt;
  PppControl c;
  c.code = info[0];
  c.id = info[1];
  c.length = static_cast<std::uint16_t>((info[2] << 8) | info[3]);
  c.data = info + 4;
  // Clamped both ways: of 8 bytes, a stated length of 10 leaves 4 data bytes and a length of 2
  // leaves none; `length` keeps the stated value.
  std::size_t end = c.length < 4 ? 4 : c.length;
  if (end > size) end = size;
  c.data_size = end - 4;
  return c;
}

std::vector<std::uint8_t> lcp_echo_reply_data(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out{0, 0, 0, 0};
  if (size > 4) out.insert(out.end(), data + 4, data + size);
  return out;
}

}  // namespace mlv::net
