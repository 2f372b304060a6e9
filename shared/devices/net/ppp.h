// PPP over asynchronous HDLC-like framing, as the virtual ISP behind both
// modems speaks it: the frame check sequence, the line encoding of a frame,
// a receiver with a capped frame buffer, and control packets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mlv::net {

inline constexpr std::uint16_t kProtoIpv4 = 0x0021;
inline constexpr std::uint16_t kProtoIpcp = 0x8021;
inline constexpr std::uint16_t kProtoLcp = 0xC021;
inline constexpr std::uint16_t kProtoPap = 0xC023;

inline constexpr std::uint8_t kHdlcFlag = 0x7E;
inline constexpr std::uint8_t kHdlcEscape = 0x7D;
// The receiver keeps at most this many unescaped bytes of one frame.
inline constexpr std::size_t kHdlcFrameCap = 4096;

// Control packet codes (LCP, PAP and IPCP share the numbering of the first ones).
inline constexpr std::uint8_t kConfigureRequest = 1;
inline constexpr std::uint8_t kConfigureAck = 2;
inline constexpr std::uint8_t kConfigureNak = 3;
inline constexpr std::uint8_t kConfigureReject = 4;
inline constexpr std::uint8_t kTerminateRequest = 5;
inline constexpr std::uint8_t kTerminateAck = 6;
inline constexpr std::uint8_t kEchoRequest = 9;
inline constexpr std::uint8_t kEchoReply = 10;

// The 16-bit frame check sequence: initial 0xFFFF, reflected polynomial
// 0x8408, ones' complement of the remainder. Sent low byte first.
std::uint16_t ppp_fcs16(const std::uint8_t* data, std::size_t size);

// code, identifier, big-endian length (data + 4), data.
std::vector<std::uint8_t> ppp_control_packet(std::uint8_t code, std::uint8_t id, const std::uint8_t* data,
                                             std::size_t size);

// The line bytes of one frame: flag, the escaped bytes of FF 03, the
// two-byte protocol, the information and the FCS, flag. 0x7E, 0x7D and every
// byte below 0x20 go out as 0x7D and the byte XOR 0x20.
std::vector<std::uint8_t> hdlc_encode(std::uint16_t protocol, const std::uint8_t* info, std::size_t size);

// The receiver's state, held by its owner.
struct HdlcReceiver {
  std::vector<std::uint8_t>& frame;
  std::uint8_t& in_frame;
  std::uint8_t& escape;
  std::size_t cap = kHdlcFrameCap;  // unescaped bytes kept of one frame
};

// Feeds one line byte. True when the byte closed a non-empty frame, which is
// then moved into `out` (the receiver's buffer starts empty again).
bool hdlc_feed(HdlcReceiver rx, std::uint8_t byte, std::vector<std::uint8_t>& out);

// A received frame taken apart. `info` points into the frame handed in.
struct PppFrame {
  std::uint16_t protocol = 0;
  const std::uint8_t* info = nullptr;
  std::size_t info_size = 0;
};

enum class PppFrameError { None, TooShort, BadFcs };

// Checks the FCS (reporting both values on a mismatch), skips FF 03 when
// present and reads a one-byte (odd) or two-byte protocol.
struct PppParse {
  PppFrameError error = PppFrameError::None;
  std::uint16_t got_fcs = 0;
  std::uint16_t want_fcs = 0;
  PppFrame frame;
};
PppParse ppp_parse_frame(const std::vector<std::uint8_t>& frame);

// A control packet's header and data (the data ends at its length or at the
// end of the bytes, whichever comes first). Nothing for fewer than 4 bytes.
struct PppControl {
  std::uint8_t code = 0;
  std::uint8_t id = 0;
  std::uint16_t length = 0;
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
};
std::optional<PppControl> ppp_parse_control(const std::uint8_t* info, std::size_t size);

// The data of an LCP Echo-Reply to a request carrying `data`: magic number 0
// (none negotiated) and then the request's data after its magic number.
std::vector<std::uint8_t> lcp_echo_reply_data(const std::uint8_t* data, std::size_t size);

}  // namespace mlv::net
