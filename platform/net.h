// Host sockets for the modems' relays. Errors are Winsock numbers on both
// hosts (10060 for a time-out, 10061 for a refused connection, ...), so the
// logs of both builds read alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr int kNetTimedOut = 10060;        // WSAETIMEDOUT
inline constexpr int kNetNotInitialised = 10093;  // WSANOTINITIALISED

// Starts the socket library once per process (Winsock 2.2). 0 on success;
// a failed start is tried again by the next call.
int net_startup();

// A UDP socket connected to one IPv4 address and port: it only ever receives
// datagrams from that peer. Closed by its destructor.
class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket and connects it; `addr` and `port` in host order.
  int connect(std::uint32_t addr, std::uint16_t port);
  int send(const std::uint8_t* data, std::size_t size);
  // Waits up to `timeout_ms` for one datagram of at most `max` bytes;
  // kNetTimedOut when none came.
  int receive(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms);
  void close();

  // A socket bound to a local address and port (0 = any port), for peers
  // that answer: the tests' servers. `local_port` tells the port taken.
  int bind(std::uint32_t addr, std::uint16_t port);
  int local_port(std::uint16_t& port) const;
  int send_to(std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size);
  int receive_from(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms, std::uint32_t& addr,
                   std::uint16_t& port);

  bool is_open() const { return handle_ != kInvalid; }

 private:
  static constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};
  std::uintptr_t handle_ = kInvalid;
};

}  // namespace platform
