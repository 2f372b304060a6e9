// Helpers of the built-in modem tests: register addresses, a machine with a
// fresh modem, and the PPP frames a guest sends through register 0x10.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "runtime/devices/builtin_devices.h"
#include "runtime/orsomar.h"
#include "shared/devices/net/ppp.h"
#include "test_env.h"

namespace modemtest {

using namespace maltavane_generated;
using Bytes = std::vector<u8>;

constexpr u32 reg_addr(u32 reg) { return 0x00600400u + reg * 4; }

inline std::unique_ptr<DCRuntime> make_runtime() {
  testing::internal::CaptureStdout();
  auto rt = std::make_unique<DCRuntime>();
  testing::internal::GetCapturedStdout();
  return rt;
}

inline u8 rd(DCRuntime& rt, u32 reg) { return dc_builtin_modem_read8(rt, reg_addr(reg)); }
inline void wr(DCRuntime& rt, u32 reg, u8 v) { dc_builtin_modem_write8(rt, reg_addr(reg), v); }

// Dials and runs the clock to carrier.
inline void connect(DCRuntime& rt) {
  wr(rt, 0x10, 0x7E);
  rt.sh4_cycles = rt.modem_deadline;
  dc_builtin_modem_tick(rt);
  ASSERT_EQ(rt.modem_substate, 2u);
}

inline void send_line(DCRuntime& rt, const Bytes& line) {
  for (u8 b : line) wr(rt, 0x10, b);
}
inline void send_frame(DCRuntime& rt, u16 protocol, const Bytes& info) {
  send_line(rt, mlv::net::hdlc_encode(protocol, info.data(), info.size()));
}

// Everything waiting for the guest, read through register 0x00.
inline Bytes drain(DCRuntime& rt) {
  Bytes out;
  while (!rt.modem_rx.empty()) out.push_back(rd(rt, 0x00));
  return out;
}

// The frames of a line, unescaped, FCS checked and taken apart.
struct Frame {
  u16 protocol;
  Bytes info;
};
inline std::vector<Frame> frames_of(const Bytes& line) {
  std::vector<Frame> out;
  Bytes buf;
  u8 in = 0, esc = 0;
  for (u8 b : line) {
    Bytes f;
    if (!mlv::net::hdlc_feed({buf, in, esc}, b, f)) continue;
    const mlv::net::PppParse p = mlv::net::ppp_parse_frame(f);
    EXPECT_EQ(p.error, mlv::net::PppFrameError::None);
    if (p.error == mlv::net::PppFrameError::None)
      out.push_back({p.frame.protocol, Bytes(p.frame.info, p.frame.info + p.frame.info_size)});
  }
  return out;
}

// A loopback server answering each datagram once, from its own port or
// from a second socket.
class EchoServer {
 public:
  EchoServer(u32 addr, bool reply_from_other_port) : addr_(addr) {
    EXPECT_EQ(platform::net_startup(), 0);
    EXPECT_EQ(sock_.bind(addr, 0), 0);
    EXPECT_EQ(sock_.local_port(port_), 0);
    if (reply_from_other_port) {
      EXPECT_EQ(other_.bind(addr, 0), 0);
    }
    thread_ = std::thread([this] {
      std::vector<u8> in;
      u32 from = 0;
      u16 from_port = 0;
      while (!stop_) {
        if (sock_.receive_from(in, 2048, 20, from, from_port) != 0) continue;
        ++received_;
        Bytes out{'r', 'e', ':'};
        out.insert(out.end(), in.begin(), in.end());
        platform::UdpSocket& s = other_.is_open() ? other_ : sock_;
        s.send_to(from, from_port, out.data(), out.size());
      }
    });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
  }
  u16 port() const { return port_; }
  int received() const { return received_; }

 private:
  u32 addr_;
  u16 port_ = 0;
  platform::UdpSocket sock_, other_;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace modemtest
