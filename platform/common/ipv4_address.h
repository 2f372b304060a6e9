// IPv4 socket addresses from and to host-order numbers, written once for
// both hosts' socket headers.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace platform::net_os {

inline sockaddr_in ipv4_address(std::uint32_t addr, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
}

inline void split_ipv4_address(const sockaddr_in& sa, std::uint32_t& addr, std::uint16_t& port) {
  addr = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
}

}  // namespace platform::net_os
