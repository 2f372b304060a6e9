// Winsock behind the socket objects.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>

#include "platform/common/ipv4_address.h"
#include "platform/common/net_os.h"

namespace platform {

namespace {

std::mutex g_start_lock;
std::atomic<bool> g_started{false};

SOCKET sock_of(std::uintptr_t h) { return static_cast<SOCKET>(h); }

int open_socket(int type, int protocol, std::uintptr_t& handle) {
  const SOCKET s = ::socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  handle = static_cast<std::uintptr_t>(s);
  return 0;
}

void set_non_blocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

// A longer datagram arrives cut to the buffer, as on BSD sockets.
int received(int n, std::size_t max, std::size_t& got) {
  if (n != SOCKET_ERROR) {
    got = static_cast<std::size_t>(n);
    return 0;
  }
  const int e = WSAGetLastError();
  if (e != WSAEMSGSIZE) return e;
  got = max;
  return 0;
}

}  // namespace

int net_startup() {
  if (g_started.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(g_start_lock);
  if (g_started.load(std::memory_order_relaxed)) return 0;
  WSADATA data;
  const int r = WSAStartup(MAKEWORD(2, 2), &data);
  if (r != 0) return r;
  g_started.store(true, std::memory_order_release);
  return 0;
}

namespace net_os {

int open_udp(std::uintptr_t& handle) { return open_socket(SOCK_DGRAM, IPPROTO_UDP, handle); }

int open_tcp(std::uintptr_t& handle) {
  if (const int e = open_socket(SOCK_STREAM, IPPROTO_TCP, handle)) return e;
  set_non_blocking(sock_of(handle));
  const BOOL one = TRUE;
  ::setsockopt(sock_of(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return 0;
}

void close(std::uintptr_t handle) { closesocket(sock_of(handle)); }

int connect(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port) {
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::connect(sock_of(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return WSAGetLastError();
  return 0;
}

int bind(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port) {
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::bind(sock_of(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return WSAGetLastError();
  return 0;
}

int listen(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port) {
  if (const int e = bind(handle, addr, port)) return e;
  return ::listen(sock_of(handle), 8) == 0 ? 0 : WSAGetLastError();
}

int accept(std::uintptr_t handle, std::uintptr_t& accepted) {
  const SOCKET s = ::accept(sock_of(handle), nullptr, nullptr);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  set_non_blocking(s);
  accepted = static_cast<std::uintptr_t>(s);
  return 0;
}

int connect_result(std::uintptr_t handle, bool& done) {
  fd_set w, x;
  FD_ZERO(&w);
  FD_ZERO(&x);
  FD_SET(sock_of(handle), &w);
  FD_SET(sock_of(handle), &x);
  timeval zero{0, 0};
  const int r = ::select(0, nullptr, &w, &x, &zero);
  if (r == SOCKET_ERROR) return WSAGetLastError();
  if (r == 0) return WSAEWOULDBLOCK;
  done = true;
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(sock_of(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return WSAGetLastError();
  return err;
}

int local_name(std::uintptr_t handle, std::uint32_t& addr, std::uint16_t& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(sock_of(handle), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return WSAGetLastError();
  split_ipv4_address(sa, addr, port);
  return 0;
}

int shutdown_send(std::uintptr_t handle) { return ::shutdown(sock_of(handle), SD_SEND) == 0 ? 0 : WSAGetLastError(); }

int wait_readable(std::uintptr_t handle, int timeout_ms) {
  WSAPOLLFD p{sock_of(handle), POLLRDNORM, 0};
  const int r = WSAPoll(&p, 1, timeout_ms);
  if (r == SOCKET_ERROR) return WSAGetLastError();
  return r == 0 ? kNetTimedOut : 0;
}

int send(std::uintptr_t handle, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  const int n = ::send(sock_of(handle), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) return WSAGetLastError();
  sent = static_cast<std::size_t>(n);
  return 0;
}

int send_to(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size) {
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::sendto(sock_of(handle), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR)
    return WSAGetLastError();
  return 0;
}

int receive(std::uintptr_t handle, std::uint8_t* data, std::size_t max, std::size_t& got) {
  return received(::recv(sock_of(handle), reinterpret_cast<char*>(data), static_cast<int>(max), 0), max, got);
}

int receive_from(std::uintptr_t handle, std::uint8_t* data, std::size_t max, std::size_t& got, std::uint32_t& addr,
                 std::uint16_t& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  const int n = ::recvfrom(sock_of(handle), reinterpret_cast<char*>(data), static_cast<int>(max), 0,
                           reinterpret_cast<sockaddr*>(&sa), &len);
  if (const int e = received(n, max, got)) return e;
  split_ipv4_address(sa, addr, port);
  return 0;
}

}  // namespace net_os

}  // namespace platform
