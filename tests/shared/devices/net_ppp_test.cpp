// Framing, the FCS, the capped receiver and control packets of the ISP link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/devices/net/ipcp.h"
#include "shared/devices/net/ppp.h"

namespace {

using namespace mlv::net;
using Bytes = std::vector<std::uint8_t>;

// Unescapes the line bytes between the first two flags.
Bytes unescape(const Bytes& line) {
  Bytes out;
  bool esc = false;
  // Starts after the opening flag and stops before the closing one. Writing the bound as i + 1 <
  // size avoids unsigned wraparound when the line is empty.
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    // The escape byte is dropped and the byte after it is XORed with 0x20, so 7D 5E becomes 7E.
    // The FCS stays at the end of the result, as it does in the frames the receiver delivers.
    if (line[i] == kHdlcEscape) {
      esc = true;
      continue;
    }
    out.push_back(esc ? static_cast<std::uint8_t>(line[i] ^ 0x20) : line[i]);
    esc = false;
  }
  return out;
}

// Owns the state that hdlc_feed works on, so a frame may be spread over several feed calls. The
// braces build a fresh view of the three members for each byte, and changes made through it stay
// in them. With no fourth value given, the default cap applies.
struct Receiver {
  Bytes buf;
  std::uint8_t in_frame = 0;
  std::uint8_t escape = 0;
  std::vector<Bytes> frames;
  void feed(const Bytes& line) {
    for (std::uint8_t b : line) {
      Bytes out;
      // True marks a byte that completed a frame, which is then in out.
      if (hdlc_feed({buf, in_frame, escape}, b, out)) frames.push_back(out);
    }
  }
};

TEST(NetPpp, FcsOfTheCheckString) {
  const char* s = "123456789";
  EXPECT_EQ(ppp_fcs16(reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)), 0x906E);
  // A frame with its FCS appended low byte first leaves the good remainder.
  Bytes f(s, s + 9);
  const std::uint16_t fcs = ppp_fcs16(f.data(), f.size());
  f.push_back(static_cast<std::uint8_t>(fcs));
  f.push_back(static_cast<std::uint8_t>(fcs >> 8));
  // ppp_fcs16 returns the complemented register, so the ~ undoes that before the comparison with
  // the good remainder. The cast trims the promoted int back to 16 bits.
  EXPECT_EQ(static_cast<std::uint16_t>(~ppp_fcs16(f.data(), f.size())), 0xF0B8);
}

TEST(NetPpp, EncodeEscapesFlagsEscapesAndControlBytes) {
  // The flag, the escape byte and both ends of the control range (0x00 and 0x1F) need escaping.
  // 0x20 is the first value past that range, and 0x41 is ordinary data.
  const Bytes info{0x7E, 0x7D, 0x00, 0x1F, 0x20, 0x41};
  const Bytes line = hdlc_encode(kProtoLcp, info.data(), info.size());
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.front(), kHdlcFlag);
  EXPECT_EQ(line.back(), kHdlcFlag);
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    EXPECT_NE(line[i], kHdlcFlag) << i;
    // An unescaped control byte would fail here; sent properly, 0x1F goes out as 7D 3F.
    if (line[i] != kHdlcEscape) EXPECT_GE(line[i], 0x20) << i;
  }
  // FF 03 is sent as FF 7D 23; the protocol is never compressed.
  EXPECT_EQ(Bytes(line.begin() + 1, line.begin() + 6), (Bytes{0xFF, 0x7D, 0x23, 0xC0, 0x21}));
  // Decoding uses the test's own unescape and not hdlc_feed, so a matching mistake in encoder and
  // receiver cannot hide here.
  const Bytes frame = unescape(line);
  const PppParse p = ppp_parse_frame(frame);
  ASSERT_EQ(p.error, PppFrameError::None);
  EXPECT_EQ(p.frame.protocol, kProtoLcp);
  EXPECT_EQ(Bytes(p.frame.info, p.frame.info + p.frame.info_size), info);
}

TEST(NetPpp, ReceiverRoundTripsEncodedFrames) {
  Receiver rx;
  const Bytes a{1, 2, 0x7E, 3}, b{0x7D, 0x7D};
  Bytes line = hdlc_encode(kProtoIpcp, a.data(), a.size());
  const Bytes second = hdlc_encode(kProtoPap, b.data(), b.size());
  // The second frame's opening flag is left out, so the first frame's closing flag has to open it.
  line.insert(line.end(), second.begin() + 1, second.end());  // frames share a flag
  rx.feed(Bytes{0x11, 0x22});                                 // outside a frame: ignored
  rx.feed(line);
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[0], unescape(hdlc_encode(kProtoIpcp, a.data(), a.size())));
  EXPECT_EQ(ppp_parse_frame(rx.frames[1]).frame.protocol, kProtoPap);
  // The last flag hands over the frame and empties the buffer, yet the receiver stays in a frame,
  // because that flag may also open the next one.
  EXPECT_TRUE(rx.buf.empty());
  EXPECT_EQ(rx.in_frame, 1);
}

TEST(NetPpp, OverlongFrameKeepsItsCapAndFailsTheFcs) {
  Receiver rx;
  // Address, control and protocol take 4 bytes and the FCS takes 2, so the unescaped frame is
  // exactly 5000 bytes long.
  Bytes payload(5000 - 6, 0x41);
  Bytes line = hdlc_encode(kProtoIpv4, payload.data(), payload.size());
  rx.feed(line);
  ASSERT_EQ(rx.frames.size(), 1u);
  // Bytes past the cap are dropped, but the closing flag still delivers what was kept. The FCS
  // check is what rejects the cut frame.
  EXPECT_EQ(rx.frames[0].size(), kHdlcFrameCap);
  EXPECT_EQ(ppp_parse_frame(rx.frames[0]).error, PppFrameError::BadFcs);
}

TEST(NetPpp, ParseTable) {
  // Takes the frame by value and computes the FCS before appending it, low byte first as on the
  // line.
  auto with_fcs = [](Bytes f) {
    const std::uint16_t fcs = ppp_fcs16(f.data(), f.size());
    f.push_back(static_cast<std::uint8_t>(fcs));
    f.push_back(static_cast<std::uint8_t>(fcs >> 8));
    return f;
  };
  struct Case {
    const char* name;
    Bytes frame;
    PppFrameError error;
    std::uint16_t protocol;
    std::size_t info;
  };
  // The address and control bytes may be absent, and the protocol may be one byte: an odd byte
  // such as 0x21 ends it, while an even one such as 0xC0 needs a second. The last two cases carry
  // a valid FCS, so TooShort there comes from the missing protocol and not from a bad sum.
  const Case cases[] = {
      {"three bytes", Bytes{0xFF, 0x03, 0xC0}, PppFrameError::TooShort, 0, 0},
      {"bad fcs", Bytes{0xFF, 0x03, 0xC0, 0x21, 1, 1, 0, 4, 0x00, 0x00}, PppFrameError::BadFcs, 0, 0},
      {"full header", with_fcs({0xFF, 0x03, 0xC0, 0x21, 1, 1, 0, 4}), PppFrameError::None, 0xC021, 4},
      {"no address and control", with_fcs({0x80, 0x21, 1, 2, 0, 4}), PppFrameError::None, 0x8021, 4},
      {"one-byte protocol", with_fcs({0xFF, 0x03, 0x21, 0x45}), PppFrameError::None, 0x21, 1},
      {"protocol cut short", with_fcs({0xFF, 0x03, 0xC0}), PppFrameError::TooShort, 0, 0},
      {"header only", with_fcs({0xFF, 0x03}), PppFrameError::TooShort, 0, 0},
  };
  for (const Case& c : cases) {
    const PppParse p = ppp_parse_frame(c.frame);
    EXPECT_EQ(p.error, c.error) << c.name;
    if (c.error == PppFrameError::None) {
      EXPECT_EQ(p.frame.protocol, c.protocol) << c.name;
      EXPECT_EQ(p.frame.info_size, c.info) << c.name;
    }
  }
}

TEST(NetPpp, ControlPacketsAndEchoReply) {
  const Bytes data{9, 8, 7};
  // The length field counts the 4-byte header too: 4 + 3 = 7, high byte first.
  EXPECT_EQ(ppp_control_packet(2, 0x33, data.data(), data.size()), (Bytes{2, 0x33, 0, 7, 9, 8, 7}));
  // The data ends at the packet's length even when more bytes follow.
  const Bytes info{9, 5, 0, 6, 0xAA, 0xBB, 0xCC};
  // Length 6 less the 4-byte header leaves two data bytes, so 0xCC is padding.
  const auto c = ppp_parse_control(info.data(), info.size());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->code, 9);
  EXPECT_EQ(c->id, 5);
  EXPECT_EQ(Bytes(c->data, c->data + c->data_size), (Bytes{0xAA, 0xBB}));
  EXPECT_FALSE(ppp_parse_control(info.data(), 3));
  // Echo-Reply: magic 0, then the request's data after its magic number.
  const Bytes echo{0x12, 0x34, 0x56, 0x78, 'h', 'i'};
  EXPECT_EQ(lcp_echo_reply_data(echo.data(), echo.size()), (Bytes{0, 0, 0, 0, 'h', 'i'}));
  // A request too short to hold a magic number still gets the four zero bytes.
  EXPECT_EQ(lcp_echo_reply_data(echo.data(), 2), (Bytes{0, 0, 0, 0}));
}

TEST(NetIpcp, AnswerTable) {
  const IpcpAddresses isp{0x0A00020F, {0x7F000001, 0x7F000002}};
  struct Case {
    const char* name;
    Bytes request;
    std::uint8_t code;
    Bytes options;
  };
  // A Configure-Request of 4 + 3 * 6 = 22 bytes: option 3 asks for the IP address, 0x81 and 0x83
  // for the primary and secondary DNS server. Zero asks the other side to supply a value.
  const Bytes zeros{1, 1, 0, 22, 0x03, 6, 0, 0, 0, 0, 0x81, 6, 0, 0, 0, 0, 0x83, 6, 0, 0, 0, 0};
  const Bytes nak{0x03, 6, 10, 0, 2, 15, 0x81, 6, 127, 0, 0, 1, 0x83, 6, 127, 0, 0, 2};
  // Keeps the request's header and swaps in the offered options, as a peer does when it accepts
  // the Nak.
  Bytes filled(zeros.begin(), zeros.begin() + 4);
  filled.insert(filled.end(), nak.begin(), nak.end());
  // A Nak lists the corrected options, an Ack repeats the request's. When the walk stops early,
  // the rest is still echoed: after the option of length 1, the zero address comes back in an Ack.
  // In the next case the request's length of 9 leaves 5 option bytes, so the sixth is cut off.
  const Case cases[] = {
      {"three zero addresses: all three Nak'ed, the last one too", zeros, kConfigureNak, nak},
      {"the Nak'ed values: acknowledged", filled, kConfigureAck, nak},
      {"only the IP address asked", {1, 2, 0, 10, 0x03, 6, 0, 0, 0, 0}, kConfigureNak, {0x03, 6, 10, 0, 2, 15}},
      {"other options acknowledged unchanged", {1, 3, 0, 8, 0x02, 4, 0x00, 0x2D}, kConfigureAck, {0x02, 4, 0, 0x2D}},
      {"length below 2 stops the walk",
       {1, 4, 0, 12, 0x02, 1, 0x03, 6, 0, 0, 0, 0},
       kConfigureAck,
       {0x02, 1, 0x03, 6, 0, 0, 0, 0}},
      {"option beyond the request's length is not walked",
       {1, 5, 0, 9, 0x03, 6, 0, 0, 0, 0},
       kConfigureAck,
       {0x03, 6, 0, 0, 0}},
      {"no options", {1, 6, 0, 4}, kConfigureAck, {}},
  };
  for (const Case& c : cases) {
    const IpcpAnswer a = ipcp_answer(c.request.data(), c.request.size(), isp);
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_EQ(a.options, c.options) << c.name;
  }
}

}  // namespace

namespace {

using namespace mlv::net;

TEST(NetIpcp, CompressionIsRejectedBeforeAnyNakWhenAsked) {
  const IpcpAddresses isp{0x0A00020F, {0x01010101, 0x08080808}};
  // Option 2 asks for header compression and option 3 for an address. Without the last argument
  // the zero address alone decides the answer, a Nak.
  const std::vector<std::uint8_t> req{1, 7, 0, 16, 0x02, 6, 0x00, 0x2D, 0x0F, 0x01, 0x03, 6, 0, 0, 0, 0};
  const IpcpAnswer plain = ipcp_answer(req.data(), req.size(), isp);
  EXPECT_EQ(plain.code, kConfigureNak);
  const IpcpAnswer rej = ipcp_answer(req.data(), req.size(), isp, true);
  EXPECT_EQ(rej.code, kConfigureReject);
  // The Reject carries just the refused option. The address has to wait for a later request that
  // no longer has option 2.
  EXPECT_EQ(rej.options, (std::vector<std::uint8_t>{0x02, 6, 0x00, 0x2D, 0x0F, 0x01}));
}

TEST(NetHdlc, TheReceiverKeepsAtMostItsCap) {
  std::vector<std::uint8_t> buf, out;
  std::uint8_t in = 0, esc = 0;
  // The fourth field lowers the cap to 5, so of the seven bytes fed below, 6 and 7 are dropped and
  // the closing flag still yields a frame.
  HdlcReceiver rx{buf, in, esc, 5};
  hdlc_feed(rx, 0x7E, out);
  for (std::uint8_t b : {1, 2, 3, 4, 5, 6, 7}) hdlc_feed(rx, b, out);
  ASSERT_TRUE(hdlc_feed(rx, 0x7E, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

}  // namespace
