// BSD sockets behind the socket objects; errors become Winsock numbers.
#include "platform/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/ipv4_address.h"
#include "platform/common/net_os.h"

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
    default:            return 10022;
  }
  // clang-format on
}

// Setting a socket up cannot be "not yet": EAGAIN there means no local port
// was free.
int setup_error(int e) { return e == EAGAIN ? 10055 : winsock_error(e); }  // WSAENOBUFS

int fd_of(std::uintptr_t h) { return static_cast<int>(h); }

int open_socket(int type, std::uintptr_t& handle) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return winsock_error(errno);
  handle = static_cast<std::uintptr_t>(fd);
  return 0;
}

}  // namespace

int net_startup() { return 0; }

namespace net_os {

int open_udp(std::uintptr_t& handle) { return open_socket(SOCK_DGRAM, handle); }

int open_tcp(std::uintptr_t& handle) {
  if (const int e = open_socket(SOCK_STREAM | SOCK_NONBLOCK, handle)) return e;
  const int one = 1;
  ::setsockopt(fd_of(handle), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}

void close(std::uintptr_t handle) { ::close(fd_of(handle)); }

int connect(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port) {
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::connect(fd_of(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  return errno == EINPROGRESS ? kNetWouldBlock : setup_error(errno);
}

int bind(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port) {
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::bind(fd_of(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return setup_error(errno);
  return 0;
}

int listen(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port) {
  const int one = 1;
  ::setsockopt(fd_of(handle), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (const int e = bind(handle, addr, port)) return e;
  return ::listen(fd_of(handle), 8) == 0 ? 0 : setup_error(errno);
}

int accept(std::uintptr_t handle, std::uintptr_t& accepted) {
  const int fd = ::accept4(fd_of(handle), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return winsock_error(errno);
  accepted = static_cast<std::uintptr_t>(fd);
  return 0;
}

int connect_result(std::uintptr_t handle, bool& done) {
  pollfd p{fd_of(handle), POLLOUT, 0};
  const int r = ::poll(&p, 1, 0);
  if (r < 0) return errno == EINTR ? kNetWouldBlock : winsock_error(errno);
  if (r == 0) return kNetWouldBlock;
  done = true;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_of(handle), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return winsock_error(errno);
  return err == 0 ? 0 : winsock_error(err);
}

int local_name(std::uintptr_t handle, std::uint32_t& addr, std::uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_of(handle), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return winsock_error(errno);
  split_ipv4_address(sa, addr, port);
  return 0;
}

int shutdown_send(std::uintptr_t handle) { return ::shutdown(fd_of(handle), SHUT_WR) == 0 ? 0 : winsock_error(errno); }

int wait_readable(std::uintptr_t handle, int timeout_ms) {
  pollfd p{fd_of(handle), POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r < 0) return winsock_error(errno);
  return r == 0 ? kNetTimedOut : 0;
}

// UDP sockets block and TCP sockets do not, as they were opened.
int send(std::uintptr_t handle, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  const ssize_t n = ::send(fd_of(handle), data, size, MSG_NOSIGNAL);
  if (n < 0) return winsock_error(errno);
  sent = static_cast<std::size_t>(n);
  return 0;
}

int send_to(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size) {
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::sendto(fd_of(handle), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0)
    return winsock_error(errno);
  return 0;
}

int receive(std::uintptr_t handle, std::uint8_t* data, std::size_t max, std::size_t& got) {
  const ssize_t n = ::recv(fd_of(handle), data, max, MSG_DONTWAIT);
  if (n < 0) return winsock_error(errno);
  got = static_cast<std::size_t>(n);
  return 0;
}

int receive_from(std::uintptr_t handle, std::uint8_t* data, std::size_t max, std::size_t& got, std::uint32_t& addr,
                 std::uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  const ssize_t n = ::recvfrom(fd_of(handle), data, max, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return winsock_error(errno);
  got = static_cast<std::size_t>(n);
  split_ipv4_address(sa, addr, port);
  return 0;
}

}  // namespace net_os

}  // namespace platform
