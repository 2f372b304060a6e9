/*
 * Wraps IPv4 UDP and TCP sockets so that calls return 0, a Winsock error number, kNetTimedOut or
 * kNetWouldBlock. Each object owns at most one descriptor in handle_; connect, bind and listen
 * close the old one first, and close the new one if setup fails after creating it. UDP receives
 * wait in poll up to a timeout. TCP descriptors are non-blocking and driven by repeated calls:
 * connect, then connect_result until done, then send and receive. Addresses and ports cross this
 * interface in host byte order.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The Winsock number of a BSD socket error.
int winsock_error(int e) {
  // clang-format off
  switch (e) {
    case EINTR:         return 10004;
    case EBADF:         return 10009;
    case EACCES:        return 10013;
    case EFAULT:        return 10014;
    case EINVAL:        return 10022;
    case EMFILE:        return 10024;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so this case serves both; a second label
    // would not compile.
    case EAGAIN:        return 10035;
    case EMSGSIZE:      return 10040;
    case EPROTOTYPE:    return 10041;
    case EAFNOSUPPORT:  return 10047;
    case EADDRINUSE:    return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN:      return 10050;
    case ENETUNREACH:   return 10051;
    case ECONNRESET:    return 10054;
    case ENOBUFS:       return 10055;
    case ENOTCONN:      return 10057;
    case ETIMEDOUT:     return 10060;
    case ECONNREFUSED:  return 10061;
    case EHOSTUNREACH:  return 10065;
    // Errors not listed share the number of EINVAL, so 10022 alone does not prove an invalid
    // argument.
    default:            return 10022;
  }
  // clang-format on
}

int fd_of(std::uintptr_t h) { return static_cast<int>(h); }

}  // namespace

// BSD sockets need no per-process start, so this succeeds at once.
int net_startup() { return 0; }

UdpSocket::~UdpSocket() { close(); }

// Resetting handle_ makes a repeated close harmless, which the setup calls and the destructor rely
// on.
void UdpSocket::close() {
  if (handle_ != kInvalid) ::close(fd_of(handle_));
  handle_ = kInvalid;
}

int UdpSocket::connect(std::uint32_t addr, std::uint16_t port) {
  close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return winsock_error(errno);
  handle_ = static_cast<std::uintptr_t>(fd);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  // On a datagram socket this sends nothing: it fixes the peer for send and limits receive to
  // datagrams from that peer.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // errno is translated before close(), which may overwrite it.
    const int e = winsock_error(errno);
    close();
    return e;
  }
  return 0;
}

int UdpSocket::send(const std::uint8_t* data, std::size_t size) {
  if (handle_ == kInvalid) return 10038;  // WSAENOTSOCK
  const ssize_t n = ::send(fd_of(handle_), data, size, MSG_NOSIGNAL);
  if (n < 0) return winsock_error(errno);
  return 0;
}

// Takes one datagram, waiting up to timeout_ms; a negative timeout waits without limit. A datagram
// longer than max is cut to max bytes and the rest is lost.
int UdpSocket::receive(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms) {
  out.clear();
  if (handle_ == kInvalid) return 10038;
  pollfd p{fd_of(handle_), POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r < 0) return winsock_error(errno);
  if (r == 0) return kNetTimedOut;
  out.resize(max);
  // A readable report from poll is no promise: the kernel may still drop the datagram, for a bad
  // checksum for example. MSG_DONTWAIT then returns an error instead of blocking past the timeout.
  const ssize_t n = ::recv(fd_of(handle_), out.data(), max, MSG_DONTWAIT);
  if (n < 0) {
    out.clear();
    return winsock_error(errno);
  }
  // With max 1500 and a 20-byte datagram, out ends at 20 bytes. An empty datagram is valid and
  // gives 0 with an empty out.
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

// Port 0 lets the system choose a free port, which local_port then reports.
int UdpSocket::bind(std::uint32_t addr, std::uint16_t port) {
  close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return winsock_error(errno);
  handle_ = static_cast<std::uintptr_t>(fd);
  const sockaddr_in sa = make_addr(addr, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int e = winsock_error(errno);
    close();
    return e;
  }
  return 0;
}

int UdpSocket::local_port(std::uint16_t& port) const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return winsock_error(errno);
  port = ntohs(sa.sin_port);
  return 0;
}

int UdpSocket::local_address(std::uint32_t& addr) const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return winsock_error(errno);
  addr = ntohl(sa.sin_addr.s_addr);
  return 0;
}

// The destination is given per call, so a socket from bind can answer many peers.
int UdpSocket::send_to(std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size) {
  if (handle_ == kInvalid) return 10038;
  const sockaddr_in sa = make_addr(addr, port);
  if (::sendto(fd_of(handle_), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0)
    return winsock_error(errno);
  return 0;
}

// Works as receive does, and also reports the sender. addr and port are written just on success;
// after an error or timeout they keep the caller's values.
int UdpSocket::receive_from(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms, std::uint32_t& addr,
                            std::uint16_t& port) {
  out.clear();
  if (handle_ == kInvalid) return 10038;
  pollfd p{fd_of(handle_), POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r < 0) return winsock_error(errno);
  if (r == 0) return kNetTimedOut;
  out.resize(max);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  const ssize_t n = ::recvfrom(fd_of(handle_), out.data(), max, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) {
    out.clear();
    return winsock_error(errno);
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
  if (handle_ != kInvalid) ::close(fd_of(handle_));
  handle_ = kInvalid;
}

namespace {
// Leaves handle untouched when no socket can be made, so the caller's object stays closed.
int open_tcp(std::uintptr_t& handle) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return winsock_error(errno);
  handle = static_cast<std::uintptr_t>(fd);
  // TCP_NODELAY sends small writes at once instead of holding them back to merge. The result is
  // ignored because the connection works without it.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}
}  // namespace

// no_socket separates a failure to create the socket from a failure to connect. kNetWouldBlock
// means the attempt is under way: the handle stays open and connect_result gives the outcome.
int TcpSocket::connect(std::uint32_t addr, std::uint16_t port, bool* no_socket) {
  close();
  if (no_socket) *no_socket = false;
  if (const int e = open_tcp(handle_)) {
    if (no_socket) *no_socket = true;
    return e;
  }
  const sockaddr_in sa = make_addr(addr, port);
  if (::connect(fd_of(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  if (errno == EINPROGRESS) return kNetWouldBlock;
  const int e = winsock_error(errno);
  close();
  return e;
}

// Checks a pending connect without waiting. While done is false and the result is kNetWouldBlock,
// call again; once done is true, the result is the outcome. A failed attempt leaves the handle
// open until close.
int TcpSocket::connect_result(bool& done) {
  done = false;
  if (handle_ == kInvalid) return 10038;
  pollfd p{fd_of(handle_), POLLOUT, 0};
  const int r = ::poll(&p, 1, 0);
  if (r < 0) return errno == EINTR ? kNetWouldBlock : winsock_error(errno);
  if (r == 0) return kNetWouldBlock;
  done = true;
  // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the verdict.
  // Reading it clears it, so the caller must keep the first answer.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_of(handle_), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return winsock_error(errno);
  return err == 0 ? 0 : winsock_error(err);
}

// May take just part of the data: if sent is 3000 of 8000, the caller must send again from data +
// 3000.
int TcpSocket::send(const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  if (handle_ == kInvalid) return 10038;
  // MSG_NOSIGNAL turns a write to a broken connection into an error return, where SIGPIPE would by
  // default end the process.
  const ssize_t n = ::send(fd_of(handle_), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return errno == EWOULDBLOCK ? kNetWouldBlock : winsock_error(errno);
  sent = static_cast<std::size_t>(n);
  return 0;
}

// For a nonzero max, 0 with an empty out means that the peer has finished sending; no data yet is
// kNetWouldBlock.
int TcpSocket::receive(std::vector<std::uint8_t>& out, std::size_t max) {
  out.clear();
  if (handle_ == kInvalid) return 10038;
  out.resize(max);
  const ssize_t n = ::recv(fd_of(handle_), out.data(), max, MSG_DONTWAIT);
  if (n < 0) {
    out.clear();
    return errno == EWOULDBLOCK ? kNetWouldBlock : winsock_error(errno);
  }
  out.resize(static_cast<std::size_t>(n));
  return 0;
}

// Closes the sending half alone: the peer sees the end of the stream after the data already
// queued, and receive keeps working.
int TcpSocket::shutdown_send() {
  if (handle_ == kInvalid) return 10038;
  return ::shutdown(fd_of(handle_), SHUT_WR) == 0 ? 0 : winsock_error(errno);
}

int TcpSocket::listen(std::uint32_t addr, std::uint16_t port) {
  close();
  if (const int e = open_tcp(handle_)) return e;
  // Must be set before bind: it lets a restarted listener take a port whose old connections are
  // still in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in sa = make_addr(addr, port);
  if (::bind(fd_of(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd_of(handle_), 8) != 0) {
    const int e = winsock_error(errno);
    close();
    return e;
  }
  return 0;
}

// out is closed first, even when no connection is waiting, so it must not hold a socket still in
// use.
int TcpSocket::accept(TcpSocket& out) {
  out.close();
  if (handle_ == kInvalid) return 10038;
  // On Linux an accepted descriptor does not inherit the listener's non-blocking flag, so the
  // flags are asked for again.
  const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return errno == EWOULDBLOCK ? kNetWouldBlock : winsock_error(errno);
  out.handle_ = static_cast<std::uintptr_t>(fd);
  return 0;
}

int TcpSocket::local_port(std::uint16_t& port) const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return winsock_error(errno);
  port = ntohs(sa.sin_port);
  return 0;
}

}  // namespace platform
