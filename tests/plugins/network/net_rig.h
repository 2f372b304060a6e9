// The network plug-in as the host loads it: the real library copied into a
// folder of its own, a runtime, and the guest's side of the chip (register
// reads and writes, time, the receive FIFO).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/devices/device_test_util.h"
#include "shared/devices/net/ppp.h"

namespace nettest {

using namespace devtest;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline constexpr u32 kReg = 0xA0600400u;  // chip register 0 through the uncached mirror

struct NetRig {
  TempFolder dir;
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  std::string load_log;

  NetRig() {
    const fs::path from = fs::path(MLV_NETWORK_PLUGIN);
    fs::copy_file(from, dir.path() / from.filename(), fs::copy_options::overwrite_existing);
    load_log = capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
  }
  ~NetRig() { dc_plugins_shutdown(*rt); }

  u8 rd(u8 reg) { return dc_modem_read8(*rt, kReg + 4u * reg); }
  void wr(u8 reg, u8 v) { dc_modem_write8(*rt, kReg + 4u * reg, v); }
  void reset_control(u8 v) { dc_modem_write8(*rt, 0x00600480u, v); }
  // Time moves on by `cycles`, then one tick.
  void tick(u64 cycles) {
    rt->sh4_cycles += cycles;
    dc_modem_tick(*rt);
  }
  // Reset, self-test and the normal state: hardware state 6.
  void normal() {
    reset_control(0);
    reset_control(1);
    tick(10000000);
    tick(10000000);
  }
  // Dial and answer up to CONNECTED, in FIFO mode; async selects PPP framing
  // without V.42. A rate code other than 0 is written to register 0x12 first
  // (0x52: 1,200 bps).
  void connect(bool async, u8 rate_code = 0) {
    normal();
    if (rate_code) wr(0x12, rate_code);
    wr(0x04, 0x10);
    wr(0x08, async ? 0x81 : 0x01);
    wr(0x10, 0x00);
    tick(200000000);
    wr(0x09, 0x25);
    tick(200000);
    tick(100000000);
  }
  // Bytes the guest reads while time runs on for `periods` byte periods.
  std::vector<u8> receive(int periods = 4000) {
    std::vector<u8> out;
    const u64 step = 111111;
    for (int i = 0; i < periods; ++i) {
      tick(step);
      while (rd(0x0C) & 0x02) out.push_back(rd(0x00));
    }
    return out;
  }
  void send(const std::vector<u8>& bytes) {
    for (u8 b : bytes) wr(0x10, b);
  }
};

// The PPP frames in a byte stream from the chip (FCS still attached).
inline std::vector<std::vector<u8>> frames_of(const std::vector<u8>& line) {
  std::vector<u8> buf;
  u8 in = 0, esc = 0;
  std::vector<std::vector<u8>> out;
  for (u8 b : line) {
    std::vector<u8> f;
    if (mlv::net::hdlc_feed({buf, in, esc, 65536}, b, f)) out.push_back(f);
  }
  return out;
}

}  // namespace nettest
