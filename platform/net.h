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
inline constexpr int kNetWouldBlock = 10035;      // WSAEWOULDBLOCK
inline constexpr int kNetInProgress = 10036;      // WSAEINPROGRESS
inline constexpr int kNetAlready = 10037;         // WSAEALREADY
inline constexpr int kNetAddrInUse = 10048;       // WSAEADDRINUSE
inline constexpr int kNetRefused = 10061;         // WSAECONNREFUSED

// True for the three "not yet" numbers of a non-blocking socket.
inline bool net_would_block(int e) { return e >= kNetWouldBlock && e <= kNetAlready; }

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
  // The local address in host order: after `connect`, the one this host
  // sends from towards that peer.
  int local_address(std::uint32_t& addr) const;
  int send_to(std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size);
  int receive_from(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms, std::uint32_t& addr,
                   std::uint16_t& port);

  bool is_open() const { return handle_ != kInvalid; }

 private:
  static constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};
  std::uintptr_t handle_ = kInvalid;
};

// A non-blocking TCP socket: an outgoing connection, or (for the tests'
// servers) a listener and the connections it accepts. Every call returns at
// once; "not yet" is one of the net_would_block numbers.
class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Opens a non-blocking socket with TCP_NODELAY and starts connecting to
  // `addr`:`port` (host order). 0 when connected at once, a would-block
  // number while the connect runs, else the error (the socket is closed);
  // `*no_socket` (when given) tells whether the socket itself could not be made.
  int connect(std::uint32_t addr, std::uint16_t port, bool* no_socket = nullptr);
  // A running connect: `done` tells whether it has finished; the result is
  // then 0 or its error (SO_ERROR).
  int connect_result(bool& done);
  // Sends what the socket takes now; `sent` bytes were accepted.
  int send(const std::uint8_t* data, std::size_t size, std::size_t& sent);
  // One receive of at most `max` bytes; 0 with an empty `out` means the peer
  // closed its side.
  int receive(std::vector<std::uint8_t>& out, std::size_t max);
  // No more sending; receiving goes on.
  int shutdown_send();
  void close();

  int listen(std::uint32_t addr, std::uint16_t port);
  int accept(TcpSocket& out);
  int local_port(std::uint16_t& port) const;

  bool is_open() const { return handle_ != kInvalid; }

 private:
  static constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};
  std::uintptr_t handle_ = kInvalid;
};

}  // namespace platform
