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
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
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
