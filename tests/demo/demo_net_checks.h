// The demo's modem exchange, checked from a run's output and from what the
// road's servers saw: a name server on port 53 and an echo server on the
// demo's echo port, each on a loopback address of its own, recording the
// names asked and the bytes that came.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_road.h"
#include "guest/demo/demo_net.h"
#include "platform/net.h"
#include "platform/random.h"
#include "test_loopback.h"

namespace demo_road {

inline std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) + "." +
         std::to_string(a & 0xFF);
}

inline const std::string kNetMessage = DEMO_NET_MESSAGE;

class DemoNetServers {
 public:
  // What the name server answers: the echo server's address, an answer
  // without one, or nothing. What the echo server does with a datagram:
  // sends it back, sends it back reversed, or keeps it.
  enum class Dns { Answer, NoAddress, Silent };
  enum class Echo { Same, Reversed, Silent };

  explicit DemoNetServers(Dns dns = Dns::Answer, Echo echo = Echo::Same) : dns_mode_(dns), echo_mode_(echo) {
    if (platform::net_startup() != 0) {
      error_ = "no sockets";
      return;
    }
    // 127.27.t.53 and 127.27.t.7 natively, in the test's own network
    // namespace (tests/netns-run); under Wine a reply reaches only a socket
    // connected to 127.0.0.1, whose port 53 the Windows demo tests, which
    // run alone, take in turn.
    for (int attempt = 0; attempt < 8 && !started(); ++attempt) {
      std::uint8_t t = 0;
      platform::random_bytes(&t, 1);
      dns_addr_ = test_loopback(0x7F1B0035u | (std::uint32_t{t} << 8));
      echo_addr_ = test_loopback(0x7F1B0007u | (std::uint32_t{t} << 8));
      dns_.close();
      echo_.close();
      const int d = dns_.bind(dns_addr_, 53);
      const int e = d == 0 ? echo_.bind(echo_addr_, DEMO_NET_ECHO_PORT) : d;
      if (d == 0 && e == 0) {
        error_.clear();
        break;
      }
      error_ = "cannot bind " + dotted(dns_addr_) + ":53 and " + dotted(echo_addr_) + ":" +
               std::to_string(DEMO_NET_ECHO_PORT) + " (error " + std::to_string(d ? d : e) +
               "; outside the network namespace ctest gives each test, tests/netns-run, ports below 1024 "
               "need root)";
    }
    if (!started()) return;
    dns_thread_ = std::thread([this] { serve_dns(); });
    echo_thread_ = std::thread([this] { serve_echo(); });
  }

  ~DemoNetServers() {
    stop_ = true;
    if (dns_thread_.joinable()) dns_thread_.join();
    if (echo_thread_.joinable()) echo_thread_.join();
  }

  DemoNetServers(const DemoNetServers&) = delete;
  DemoNetServers& operator=(const DemoNetServers&) = delete;

  bool started() const { return dns_.is_open() && echo_.is_open() && error_.empty(); }
  const std::string& error() const { return error_; }
  std::uint32_t dns_address() const { return dns_addr_; }
  std::uint32_t echo_address() const { return echo_addr_; }

  // The names asked, in order.
  std::vector<std::string> queries() const {
    std::lock_guard<std::mutex> lock(m_);
    return queries_;
  }
  // The datagrams the echo server took, in order.
  std::vector<std::string> echoed() const {
    std::lock_guard<std::mutex> lock(m_);
    return echoed_;
  }

 private:
  void serve_dns() {
    while (!stop_) {
      std::vector<std::uint8_t> q;
      std::uint32_t from = 0;
      std::uint16_t port = 0;
      if (dns_.receive_from(q, 1500, 20, from, port) != 0 || q.size() < 17) continue;
      // the first question's name, and where the question ends
      std::string name;
      std::size_t p = 12;
      while (p < q.size() && q[p] != 0 && p + 1 + q[p] <= q.size()) {
        if (!name.empty()) name += '.';
        name.append(q.begin() + static_cast<std::ptrdiff_t>(p + 1),
                    q.begin() + static_cast<std::ptrdiff_t>(p + 1 + q[p]));
        p += 1 + q[p];
      }
      const std::size_t question_end = p + 5;
      {
        std::lock_guard<std::mutex> lock(m_);
        queries_.push_back(name);
      }
      if (dns_mode_ == Dns::Silent || question_end > q.size()) continue;
      const bool answer = dns_mode_ == Dns::Answer;
      std::vector<std::uint8_t> r(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(question_end));
      r[2] = 0x81;
      r[3] = answer ? 0x80 : 0x83;  // no such name without an answer
      r[4] = 0;
      r[5] = 1;
      r[6] = 0;
      r[7] = answer ? 1 : 0;
      for (std::size_t i = 8; i < 12; ++i) r[i] = 0;
      if (answer) {
        const std::uint32_t a = echo_addr_;
        const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
        // a pointer to the question's name, A, IN, a minute, four bytes
        const std::uint8_t rr[] = {0xC0,          0x0C,         0,      1, 0, 1, 0, 0, 0, 60, 0, 4, byte(a >> 24),
                                   byte(a >> 16), byte(a >> 8), byte(a)};
        r.insert(r.end(), rr, rr + sizeof rr);
      }
      dns_.send_to(from, port, r.data(), r.size());
    }
  }

  void serve_echo() {
    while (!stop_) {
      std::vector<std::uint8_t> d;
      std::uint32_t from = 0;
      std::uint16_t port = 0;
      if (echo_.receive_from(d, 1500, 20, from, port) != 0) continue;
      {
        std::lock_guard<std::mutex> lock(m_);
        echoed_.emplace_back(d.begin(), d.end());
      }
      if (echo_mode_ == Echo::Silent) continue;
      if (echo_mode_ == Echo::Reversed) std::reverse(d.begin(), d.end());
      echo_.send_to(from, port, d.data(), d.size());
    }
  }

  Dns dns_mode_;
  Echo echo_mode_;
  std::string error_ = "not started";
  std::uint32_t dns_addr_ = 0, echo_addr_ = 0;
  platform::UdpSocket dns_, echo_;
  std::atomic<bool> stop_{false};
  std::thread dns_thread_, echo_thread_;
  mutable std::mutex m_;
  std::vector<std::string> queries_, echoed_;
};

// The demo's modem and net lines of a run, in order.
inline std::vector<std::string> net_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& l : lines_of(strip_cr(out)))
    if (l.rfind("[DEMO] modem: ", 0) == 0 || l.rfind("[DEMO] net: ", 0) == 0) lines.push_back(l);
  return lines;
}

// The lines a whole exchange with `s` prints.
inline std::vector<std::string> exchanged_lines(const DemoNetServers& s) {
  const std::string to = dotted(s.echo_address()) + " port " + std::to_string(DEMO_NET_ECHO_PORT);
  return {"[DEMO] modem: connected, PPP up",
          "[DEMO] net: " + std::string(DEMO_NET_NAME) + " is " + dotted(s.echo_address()),
          "[DEMO] net: " + std::to_string(kNetMessage.size()) + " bytes to " + to + " came back unchanged"};
}

// The run looked the demo's name up once, through the servers' name server,
// reached the address it answered and had its bytes echoed.
inline void expect_net_exchange(const Road& r, const DemoNetServers& s) {
  EXPECT_EQ(net_lines(r.run.output), exchanged_lines(s)) << r.run.output;
  EXPECT_EQ(s.queries(), std::vector<std::string>{DEMO_NET_NAME});
  EXPECT_EQ(s.echoed(), std::vector<std::string>{kNetMessage});
}

}  // namespace demo_road
