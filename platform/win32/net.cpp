/*
 * Implements IPv4 UDP and TCP sockets over Winsock. Each socket object owns one handle: connect,
 * bind and listen close the old one first, and close puts kInvalid back, so a second close does
 * nothing. net_startup has to succeed before a socket can be opened. Addresses and ports are in
 * host byte order for callers and are swapped at the Winsock calls. UDP receives wait in WSAPoll
 * up to a timeout, while TCP sockets are non-blocking and pass would-block errors to the caller,
 * who tries again later.
 */
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex g_start_lock;
std::atomic<bool> g_started{false};

SOCKET sock_of(std::uintptr_t h) { return static_cast<SOCKET>(h); }

}  // namespace

// Returns 0 or WSAStartup's own error code. A failure leaves g_started false, so a later call
// tries again; a success is not repeated.
int net_startup() {
  if (g_started.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(g_start_lock);
  // A second look under the lock: another thread may have finished the startup while this one
  // waited.
  if (g_started.load(std::memory_order_relaxed)) return 0;
  WSADATA data;
  const int r = WSAStartup(MAKEWORD(2, 2), &data);
  if (r != 0) return r;
  g_started.store(true, std::memory_order_release);
  return 0;
}

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
  if (handle_ != kInvalid) closesocket(sock_of(handle_));
  handle_ = kInvalid;
}

int UdpSocket::connect(std::uint32_t addr, std::uint16_t port) {
  close();
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  handle_ = static_cast<std::uintptr_t>(s);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  // Connecting a datagram socket sends nothing. It fixes the peer, so send needs no address and
  // recv takes datagrams from that peer only.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Read before close, since closesocket can replace the thread's last error.
    const int e = WSAGetLastError();
    close();
    return e;
  }
  return 0;
}

int UdpSocket::send(const std::uint8_t* data, std::size_t size) {
  if (handle_ == kInvalid) return WSAENOTSOCK;
  if (::send(sock_of(handle_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0) == SOCKET_ERROR)
    return WSAGetLastError();
  return 0;
}

// Returns 0 with one datagram in out, kNetTimedOut when none came in time, or a Winsock error. A
// timeout of 0 only polls and a negative one waits without limit.
int UdpSocket::receive(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms) {
  out.clear();
  if (handle_ == kInvalid) return WSAENOTSOCK;
  WSAPOLLFD p{sock_of(handle_), POLLRDNORM, 0};
  const int r = WSAPoll(&p, 1, timeout_ms);
  if (r == SOCKET_ERROR) return WSAGetLastError();
  if (r == 0) return kNetTimedOut;
  out.resize(max);
  const int n = ::recv(sock_of(handle_), reinterpret_cast<char*>(out.data()), static_cast<int>(max), 0);
  if (n == SOCKET_ERROR) {
    // A longer datagram arrives cut to the buffer, as on BSD sockets.
    if (WSAGetLastError() == WSAEMSGSIZE) return 0;
    out.clear();
    return WSAGetLastError();
  }
  out.resize(static_cast<std::size_t>(n));
  return 0;
}

namespace {
sockaddr_in make_addr(std::uint32_t addr, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
}
}  // namespace

// Port 0 lets the system pick a free port, which local_port then reports.
int UdpSocket::bind(std::uint32_t addr, std::uint16_t port) {
  close();
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  handle_ = static_cast<std::uintptr_t>(s);
  const sockaddr_in sa = make_addr(addr, port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int e = WSAGetLastError();
    close();
    return e;
  }
  return 0;
}

int UdpSocket::local_port(std::uint16_t& port) const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return WSAGetLastError();
  port = ntohs(sa.sin_port);
  return 0;
}

int UdpSocket::local_address(std::uint32_t& addr) const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return WSAGetLastError();
  addr = ntohl(sa.sin_addr.s_addr);
  return 0;
}

int UdpSocket::send_to(std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size) {
  if (handle_ == kInvalid) return WSAENOTSOCK;
  const sockaddr_in sa = make_addr(addr, port);
  if (::sendto(sock_of(handle_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR)
    return WSAGetLastError();
  return 0;
}

int UdpSocket::receive_from(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms, std::uint32_t& addr,
                            std::uint16_t& port) {
  out.clear();
  if (handle_ == kInvalid) return WSAENOTSOCK;
  WSAPOLLFD p{sock_of(handle_), POLLRDNORM, 0};
  const int r = WSAPoll(&p, 1, timeout_ms);
  if (r == SOCKET_ERROR) return WSAGetLastError();
  if (r == 0) return kNetTimedOut;
  out.resize(max);
  sockaddr_in sa{};
  int len = sizeof sa;
  const int n = ::recvfrom(sock_of(handle_), reinterpret_cast<char*>(out.data()), static_cast<int>(max), 0,
                           reinterpret_cast<sockaddr*>(&sa), &len);
  if (n == SOCKET_ERROR && WSAGetLastError() != WSAEMSGSIZE) {
    out.clear();
    return WSAGetLastError();
  }
  // The datagram was longer than max: out stays at max bytes with its beginning, and the sender is
  // still reported.
  if (n == SOCKET_ERROR) {
    addr = ntohl(sa.sin_addr.s_addr);
    port = ntohs(sa.sin_port);
    return 0;
  }
  out.resize(static_cast<std::size_t>(n));
  addr = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return 0;
}

}  // namespace platform

namespace platform {

TcpSocket::~TcpSocket() { close(); }

void TcpSocket::close() {
  if (handle_ != kInvalid) closesocket(sock_of(handle_));
  handle_ = kInvalid;
}

namespace {
// Stores the socket in the owner's handle at once, so the owner's close covers it. FIONBIO makes
// later calls return without waiting, and TCP_NODELAY sends small writes without holding them back
// to be joined.
int open_tcp(std::uintptr_t& handle) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  handle = static_cast<std::uintptr_t>(s);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return 0;
}
}  // namespace

int TcpSocket::connect(std::uint32_t addr, std::uint16_t port, bool* no_socket) {
  close();
  // Becomes true only when no socket could be created, which sets that case apart from a
  // connection that failed.
  if (no_socket) *no_socket = false;
  if (const int e = open_tcp(handle_)) {
    if (no_socket) *no_socket = true;
    return e;
  }
  const sockaddr_in sa = make_addr(addr, port);
  if (::connect(sock_of(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  const int e = WSAGetLastError();
  // A non-blocking connect normally leaves here, still in progress. The handle must stay open so
  // that connect_result can follow it.
  if (net_would_block(e)) return e;
  close();
  return e;
}

// While the attempt runs this returns WSAEWOULDBLOCK with done false. Once done is true, 0 means
// connected and any other value is an error code.
int TcpSocket::connect_result(bool& done) {
  done = false;
  if (handle_ == kInvalid) return WSAENOTSOCK;
  fd_set w, x;
  FD_ZERO(&w);
  FD_ZERO(&x);
  FD_SET(sock_of(handle_), &w);
  // Winsock reports a connection through the write set and a failed attempt through the except
  // set, so the write set alone would miss a refusal.
  FD_SET(sock_of(handle_), &x);
  timeval zero{0, 0};
  const int r = ::select(0, nullptr, &w, &x, &zero);
  if (r == SOCKET_ERROR) return WSAGetLastError();
  if (r == 0) return WSAEWOULDBLOCK;
  done = true;
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(sock_of(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return WSAGetLastError();
  return err;
}

// May take only part of the data: if 1000 bytes are offered and sent comes back as 400, the caller
// has to offer the other 600 again.
int TcpSocket::send(const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  if (handle_ == kInvalid) return WSAENOTSOCK;
  const int n = ::send(sock_of(handle_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) return WSAGetLastError();
  sent = static_cast<std::size_t>(n);
  return 0;
}

int TcpSocket::receive(std::vector<std::uint8_t>& out, std::size_t max) {
  out.clear();
  if (handle_ == kInvalid) return WSAENOTSOCK;
  out.resize(max);
  const int n = ::recv(sock_of(handle_), reinterpret_cast<char*>(out.data()), static_cast<int>(max), 0);
  if (n == SOCKET_ERROR) {
    out.clear();
    return WSAGetLastError();
  }
  // recv gives 0 once the peer has finished sending, so with max above 0 an empty out and a return
  // of 0 mark the end of the stream.
  out.resize(static_cast<std::size_t>(n));
  return 0;
}

int TcpSocket::shutdown_send() {
  if (handle_ == kInvalid) return WSAENOTSOCK;
  return ::shutdown(sock_of(handle_), SD_SEND) == 0 ? 0 : WSAGetLastError();
}

int TcpSocket::listen(std::uint32_t addr, std::uint16_t port) {
  close();
  if (const int e = open_tcp(handle_)) return e;
  const sockaddr_in sa = make_addr(addr, port);
  if (::bind(sock_of(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(sock_of(handle_), 8) != 0) {
    const int e = WSAGetLastError();
    close();
    return e;
  }
  return 0;
}

int TcpSocket::accept(TcpSocket& out) {
  // out must not be the listening socket itself, as this would close it before the accept.
  out.close();
  if (handle_ == kInvalid) return WSAENOTSOCK;
  // With no connection waiting this fails with WSAEWOULDBLOCK, because listen opened a
  // non-blocking socket.
  const SOCKET s = ::accept(sock_of(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  out.handle_ = static_cast<std::uintptr_t>(s);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return 0;
}

int TcpSocket::local_port(std::uint16_t& port) const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return WSAGetLastError();
  port = ntohs(sa.sin_port);
  return 0;
}

}  // namespace platform
